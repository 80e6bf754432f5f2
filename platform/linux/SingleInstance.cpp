#include "SingleInstance.h"

#include "Logging.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray ShowLine = "show";
const QByteArray StartupIdKey = "startup-id=";
const QByteArray ActivationTokenKey = "activation-token=";

// A folder that only this user can enter: anything else (another owner, a link, open
// permissions) could let another user take the lock or pose as the running copy.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString folder)
    : m_folder(folder.isEmpty() ? runtimeFolder() : std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::runtimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QByteArray fallback =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/kikrik-%1").arg(::getuid()));
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return isPrivateFolder(fallback) ? QFile::decodeName(fallback) : QString();
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/kikrik.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/kikrik.socket");
}

bool SingleInstance::tryLock()
{
    if (m_lockFd >= 0)
        return true;
    if (m_folder.isEmpty())
        return true; // no private folder: run rather than refuse to start at all
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    // flock, not a lock file with a process id: the kernel drops it the moment the holder
    // dies, however it dies, so a killed copy never blocks the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

QByteArray SingleInstance::showRequest(const ActivationRight &right)
{
    QByteArray request = ShowLine + '\n';
    if (WindowActivation::isAcceptableToken(right.startupId))
        request += StartupIdKey + right.startupId + '\n';
    if (WindowActivation::isAcceptableToken(right.activationToken))
        request += ActivationTokenKey + right.activationToken + '\n';
    return request + '\n';
}

std::optional<ActivationRight> SingleInstance::parseShowRequest(const QByteArray &data,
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
        if (line.startsWith(StartupIdKey)) {
            const QByteArray value = line.mid(StartupIdKey.size());
            if (WindowActivation::isAcceptableToken(value))
                right.startupId = value;
        } else if (line.startsWith(ActivationTokenKey)) {
            const QByteArray value = line.mid(ActivationTokenKey.size());
            if (WindowActivation::isAcceptableToken(value))
                right.activationToken = value;
        }
    }
    return right;
}

bool SingleInstance::askRunningCopyToShow(const ActivationRight &right, int waitMs)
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

bool SingleInstance::listen(QObject *parent, std::function<void(const ActivationRight &)> show)
{
    if (m_folder.isEmpty() || m_lockFd < 0)
        return false;
    // Holding the lock, any socket left in the folder is a dead copy's.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(parent);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return false;
    QObject::connect(m_server, &QLocalServer::newConnection, m_server, [server = m_server, show] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            // Only a copy of the same user may ask; the private folder already keeps others
            // out, and the peer's credentials make sure.
            ucred peer{};
            socklen_t length = sizeof(peer);
            if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                             &length) != 0 ||
                peer.uid != ::getuid()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // The right that comes along is another process's data: it is only ever checked
            // and handed to the window system, never run or stored.
            auto received = std::make_shared<QByteArray>();
            auto handled = std::make_shared<bool>(false);
            auto take = [socket, show, received, handled](bool complete) {
                if (*handled)
                    return;
                *received += socket->read(MaxRequestSize - received->size() + 1);
                std::optional<ActivationRight> right = received->size() > MaxRequestSize
                                                           ? std::nullopt
                                                           : parseShowRequest(*received, complete);
                if (!right && !complete && received->size() <= MaxRequestSize)
                    return;
                *handled = true;
                socket->disconnectFromServer();
                if (right) {
                    qCDebug(lcInstance)
                        << "another start asks to show the window; startup id" << right->startupId
                        << "activation token" << right->activationToken;
                    show(*right);
                }
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [take] { take(false); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, take] {
                take(true);
                socket->deleteLater();
            });
        }
    });
    return true;
}
