#include "UnixSocketSingleInstance.h"

#include "LinuxActivationTokens.h"
#include "Logging.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray ShowLine = "show";
// A line per token: its kind, '=', the token.
const QList<QByteArray> TokenKinds = {LinuxActivationTokens::StartupId,
                                      LinuxActivationTokens::ActivationToken};

// Held at once: connections accepted that have not sent their request yet. A second start
// sends it together with its connect, so it is read on the spot and never waits among these;
// what sits here is slow or idle, and the oldest goes when a new one comes.
constexpr int MaxWaitingConnections = 16;
// Queued in the kernel before they are accepted.
constexpr int Backlog = 16;
// How long a connection may stay silent.
constexpr int IdleMs = 2000;

// A folder that only this user can enter, checked as ssh-agent checks its own: anything else
// (another owner, a link, open permissions) could let another user take the lock or pose as
// the running copy.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0777) == 0700;
}

// Makes the folder if it is not there; true when it is then private.
bool privateFolderAt(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(path);
}

bool fitsSocketAddress(const QByteArray &folder)
{
    return folder.size() + int(sizeof("/kikrik.socket")) <= int(sizeof(sockaddr_un::sun_path));
}

// The candidates after $XDG_RUNTIME_DIR, in order. The cache folder comes first: it lies in
// the user's own home, where no other user can set up a folder beforehand or remove one to
// steer a later start elsewhere. Its name carries the host, for a home shared between
// machines.
QList<QByteArray> fallbackFolders()
{
    QList<QByteArray> folders;
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (!cache.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        cache = home.startsWith('/') ? home + "/.cache" : QByteArray();
    }
    if (!cache.isEmpty()) {
        QString host = QSysInfo::machineHostName();
        host.replace(QLatin1Char('/'), QLatin1Char('_'));
        folders.append(cache + "/kikrik/run-" +
                       QFile::encodeName(host.isEmpty() ? QStringLiteral("localhost") : host));
    }
    folders.append(
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/kikrik-%1").arg(::getuid())));
    return folders;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// The running copy's end of the socket: a plain Unix socket on the event loop, so that the
// program needs no network library for it.
class UnixSocketSingleInstance::Server : public QObject
{
public:
    Server(UnixSocketSingleInstance &instance, std::function<void(const ActivationRight &)> show,
           QObject *parent);
    ~Server() override;
    bool listen();

private:
    struct Connection
    {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
        QByteArray received;
        QDeadlineTimer deadline;
    };

    void closeListener();
    void acceptPending();
    void read(std::list<Connection>::iterator connection);
    void drop(std::list<Connection>::iterator connection);
    void dropIdle();
    void watch();
    void checkSocket();

    UnixSocketSingleInstance &m_instance;
    std::function<void(const ActivationRight &)> m_show;
    int m_listenFd = -1;
    struct stat m_socketFile = {};
    QSocketNotifier *m_accept = nullptr;
    std::list<Connection> m_connections; // oldest first
    QTimer m_idle;
    QTimer m_retryAccept;
    bool m_outOfDescriptors = false;
    int m_inotifyFd = -1;
    QSocketNotifier *m_changes = nullptr;
};

std::unique_ptr<SingleInstance> createSingleInstance()
{
    return std::make_unique<UnixSocketSingleInstance>();
}

UnixSocketSingleInstance::UnixSocketSingleInstance(QString folder)
    : m_folder(folder.isEmpty() ? runtimeFolder() : std::move(folder))
{
}

UnixSocketSingleInstance::~UnixSocketSingleInstance()
{
    delete m_server.data();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString UnixSocketSingleInstance::runtimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime) && fitsSocketAddress(runtime))
        return QFile::decodeName(runtime);
    for (const QByteArray &folder : fallbackFolders()) {
        // The cache's own folder must not let others swap the private one inside it.
        const int slash = folder.lastIndexOf('/');
        const QByteArray parent = folder.left(slash);
        if (parent.endsWith("/kikrik")) {
            // A new home may not have its cache folder yet.
            QDir().mkpath(QFile::decodeName(parent.left(parent.lastIndexOf('/'))));
            struct stat st;
            if ((::mkdir(parent.constData(), 0700) != 0 && errno != EEXIST) ||
                ::lstat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                st.st_uid != ::getuid() || (st.st_mode & 0022) != 0)
                continue;
        }
        if (fitsSocketAddress(folder) && privateFolderAt(folder))
            return QFile::decodeName(folder);
    }
    return QString();
}

QString UnixSocketSingleInstance::noPrivateFolderText() const
{
    QStringList tried;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    tried.append(runtime.isEmpty() ? QStringLiteral("$XDG_RUNTIME_DIR (not set)")
                                   : QFile::decodeName(runtime));
    for (const QByteArray &folder : fallbackFolders())
        tried.append(QFile::decodeName(folder));
    return QStringLiteral("no private folder for the lock that keeps to one copy per user. "
                          "Tried %1; each must be a folder of this user (not a link) with mode "
                          "0700 that no other user can change. Remove the one that is not, or "
                          "set XDG_RUNTIME_DIR to a private folder.")
        .arg(tried.join(QStringLiteral(", ")));
}

bool UnixSocketSingleInstance::hasPrivateFolder() const
{
    return !m_folder.isEmpty();
}

QString UnixSocketSingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/kikrik.lock");
}

QString UnixSocketSingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/kikrik.socket");
}

bool UnixSocketSingleInstance::tryLock()
{
    if (m_lockFd >= 0)
        return true;
    // Without a private folder any lock could be another user's: the caller refuses to start.
    if (m_folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcInstance) << "cannot open" << lockPath() << ":" << qt_error_string(errno)
                              << "- more than one copy may run";
        return true;
    }
    // flock, not a lock file with a process id: the kernel drops it the moment the holder
    // dies, however it dies, so a killed copy never blocks the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

QByteArray UnixSocketSingleInstance::showRequest(const ActivationRight &right)
{
    QByteArray request = ShowLine + '\n';
    for (const QByteArray &kind : TokenKinds) {
        const QByteArray token = right.token(kind);
        if (ActivationRight::isAcceptableToken(token))
            request += kind + '=' + token + '\n';
    }
    return request + '\n';
}

std::optional<ActivationRight> UnixSocketSingleInstance::parseShowRequest(const QByteArray &data,
                                                                          bool complete)
{
    QList<QByteArray> lines = data.split('\n');
    // What follows the last line break is an unfinished line.
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != ShowLine)
        return std::nullopt;
    const bool ended = lines.size() > 1 && lines.last().isEmpty();
    if (!ended && !complete)
        return std::nullopt;
    ActivationRight right;
    for (const QByteArray &line : lines.mid(1)) {
        // Only well-formed parts are kept; the request itself stands either way.
        const qsizetype equals = line.indexOf('=');
        const QByteArray kind = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (equals > 0 && TokenKinds.contains(kind) && ActivationRight::isAcceptableToken(value))
            right.setToken(kind, value);
    }
    return right;
}

bool UnixSocketSingleInstance::askRunningCopyToShow(const ActivationRight &right, int waitMs)
{
    const QByteArray request = showRequest(right);
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    if (m_folder.isEmpty() || path.size() >= int(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());

    // A copy started at the same moment may hold the lock without listening yet.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // A copy that is stopped, or a full queue, must not hold this start for longer.
        const qint64 left = qMax<qint64>(waitMs - waited.elapsed(), 100);
        const timeval timeout{time_t(left / 1000), suseconds_t(left % 1000 * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
            const bool sent = ::write(fd, request.constData(), request.size()) == request.size();
            ::close(fd);
            return sent;
        }
        ::close(fd);
        if (waited.elapsed() >= waitMs)
            return false;
        QThread::msleep(50);
    }
}

bool UnixSocketSingleInstance::keepLock()
{
    const QByteArray path = QFile::encodeName(lockPath());
    struct stat held;
    struct stat named;
    if (m_lockFd >= 0 && ::fstat(m_lockFd, &held) == 0 && ::stat(path.constData(), &named) == 0 &&
        sameFile(held, named))
        return true;
    // The lock file was removed or replaced: a later start would find a free lock there.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        qCWarning(lcInstance) << "the lock" << lockPath()
                              << "was removed and cannot be taken again: another copy may run";
        return false;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = fd;
    qCDebug(lcInstance) << "the lock was removed; took it again";
    return true;
}

bool UnixSocketSingleInstance::listen(QObject *parent,
                                      std::function<void(const ActivationRight &)> show)
{
    if (m_folder.isEmpty() || m_lockFd < 0)
        return false;
    auto *server = new Server(*this, std::move(show), parent);
    if (!server->listen()) {
        delete server;
        return false;
    }
    m_server = server;
    return true;
}

UnixSocketSingleInstance::Server::Server(UnixSocketSingleInstance &instance,
                                         std::function<void(const ActivationRight &)> show,
                                         QObject *parent)
    : QObject(parent), m_instance(instance), m_show(std::move(show))
{
    m_idle.setSingleShot(true);
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] { dropIdle(); });
    m_retryAccept.setSingleShot(true);
    QObject::connect(&m_retryAccept, &QTimer::timeout, this, [this] {
        if (m_accept)
            m_accept->setEnabled(true);
    });
    watch();
}

UnixSocketSingleInstance::Server::~Server()
{
    while (!m_connections.empty())
        drop(m_connections.begin());
    // The socket goes with the copy, unless it is no longer this copy's.
    struct stat named;
    const QByteArray path = QFile::encodeName(m_instance.socketPath());
    if (m_listenFd >= 0 && ::stat(path.constData(), &named) == 0 && sameFile(named, m_socketFile))
        ::unlink(path.constData());
    closeListener();
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
}

void UnixSocketSingleInstance::Server::closeListener()
{
    delete m_accept;
    m_accept = nullptr;
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

bool UnixSocketSingleInstance::Server::listen()
{
    closeListener();
    const QByteArray folder = QFile::encodeName(m_instance.m_folder);
    // Removed with everything in it: make it again, as private as before.
    if (!privateFolderAt(folder)) {
        qCWarning(lcInstance) << m_instance.m_folder << "is no longer a private folder";
        return false;
    }
    if (!m_instance.keepLock())
        return false;
    const QByteArray path = QFile::encodeName(m_instance.socketPath());
    sockaddr_un address{};
    if (path.size() >= int(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Holding the lock, anything left at the socket's name is a dead copy's.
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(fd, Backlog) != 0 ||
        ::stat(path.constData(), &m_socketFile) != 0) {
        qCWarning(lcInstance) << "cannot listen on" << m_instance.socketPath() << ":"
                              << qt_error_string(errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_accept = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(m_accept, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    if (m_inotifyFd >= 0) {
        // Removing, renaming or replacing the socket file changes its link count or moves it;
        // removing the folder removes the file first.
        if (::inotify_add_watch(m_inotifyFd, path.constData(),
                                IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW) < 0 ||
            ::inotify_add_watch(m_inotifyFd, QFile::encodeName(m_instance.lockPath()).constData(),
                                IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW) < 0)
            qCWarning(lcInstance) << "cannot watch" << m_instance.socketPath() << ":"
                                  << qt_error_string(errno);
    }
    return true;
}

void UnixSocketSingleInstance::Server::watch()
{
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0) {
        qCWarning(lcInstance) << "cannot watch the socket (" << qt_error_string(errno)
                              << "): if it is removed, later starts cannot reach this copy";
        return;
    }
    m_changes = new QSocketNotifier(m_inotifyFd, QSocketNotifier::Read, this);
    QObject::connect(m_changes, &QSocketNotifier::activated, this, [this] {
        alignas(inotify_event) char events[4096];
        while (::read(m_inotifyFd, events, sizeof(events)) > 0) {
        }
        checkSocket();
    });
}

void UnixSocketSingleInstance::Server::checkSocket()
{
    struct stat named;
    const QByteArray path = QFile::encodeName(m_instance.socketPath());
    const bool socketInPlace =
        m_listenFd >= 0 && ::stat(path.constData(), &named) == 0 && sameFile(named, m_socketFile);
    if (socketInPlace) {
        m_instance.keepLock();
        return;
    }
    qCWarning(lcInstance) << m_instance.socketPath() << "was removed or replaced; listening anew";
    listen();
}

void UnixSocketSingleInstance::Server::acceptPending()
{
    // A bounded batch per wake-up, so that a crowd cannot hold the event loop.
    for (int batch = 0; batch < 64; ++batch) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if ((errno == EMFILE || errno == ENFILE) && !m_connections.empty()) {
                drop(m_connections.begin());
                continue;
            }
            // Out of descriptors or memory for reasons of the program's own: the connection
            // stays queued and the socket stays open; try again shortly rather than spin.
            if (!m_outOfDescriptors)
                qCWarning(lcInstance) << "cannot accept a connection:" << qt_error_string(errno);
            m_outOfDescriptors = true;
            m_accept->setEnabled(false);
            m_retryAccept.start(250);
            return;
        }
        m_outOfDescriptors = false;
        // Only a copy of the same user may ask; the private folder already keeps others out,
        // and the peer's credentials make sure.
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        if (int(m_connections.size()) >= MaxWaitingConnections)
            drop(m_connections.begin());
        m_connections.push_back({fd, nullptr, {}, QDeadlineTimer(IdleMs)});
        const auto connection = std::prev(m_connections.end());
        connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(connection->notifier, &QSocketNotifier::activated, this,
                         [this, connection] { read(connection); });
        read(connection);
    }
}

void UnixSocketSingleInstance::Server::read(std::list<Connection>::iterator connection)
{
    // The right that comes along is another process's data: it is only ever checked and
    // handed to the window system, never run or stored.
    bool complete = false;
    for (;;) {
        char buffer[1024];
        const qsizetype room = MaxRequestSize + 1 - connection->received.size();
        const ssize_t n =
            ::read(connection->fd, buffer, size_t(qMin<qsizetype>(sizeof(buffer), room)));
        if (n > 0) {
            connection->received.append(buffer, n);
            if (connection->received.size() > MaxRequestSize) {
                drop(connection);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            drop(connection);
            return;
        }
        complete = n == 0;
        break;
    }
    const std::optional<ActivationRight> right = parseShowRequest(connection->received, complete);
    if (!right && !complete) {
        if (!m_idle.isActive())
            m_idle.start(int(qMax<qint64>(m_connections.front().deadline.remainingTime(), 0)));
        return;
    }
    drop(connection);
    if (right) {
        qCDebug(lcInstance) << "another start asks to show the window; startup id"
                            << right->token(LinuxActivationTokens::StartupId) << "activation token"
                            << right->token(LinuxActivationTokens::ActivationToken);
        m_show(*right);
    }
}

void UnixSocketSingleInstance::Server::drop(std::list<Connection>::iterator connection)
{
    if (connection->notifier) {
        connection->notifier->setEnabled(false);
        connection->notifier->deleteLater();
    }
    ::close(connection->fd);
    m_connections.erase(connection);
}

void UnixSocketSingleInstance::Server::dropIdle()
{
    while (!m_connections.empty() && m_connections.front().deadline.hasExpired())
        drop(m_connections.begin());
    if (!m_connections.empty())
        m_idle.start(int(qMax<qint64>(m_connections.front().deadline.remainingTime(), 0)));
}
