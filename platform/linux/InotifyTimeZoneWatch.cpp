#include "InotifyTimeZoneWatch.h"

#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace {

// The file the C library reads the zone from: the one TZ names (":Europe/Bratislava", a path,
// or a name under TZDIR), /etc/localtime without TZ. An empty TZ (UTC) or a rule such as
// "CET-1CEST" names no file, and such a zone never changes.
QString zoneFile()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        return QStringLiteral("/etc/localtime");
    QByteArray name = qgetenv("TZ");
    if (name.startsWith(':'))
        name.remove(0, 1);
    if (name.isEmpty())
        return {};
    if (name.startsWith('/'))
        return QFile::decodeName(name);
    QString folder = qEnvironmentVariable("TZDIR");
    if (folder.isEmpty())
        folder = QStringLiteral("/usr/share/zoneinfo");
    const QString path = folder + u'/' + QFile::decodeName(name);
    return QFileInfo(path).isFile() ? path : QString();
}

// Without TZ, tzset() reads /etc/localtime again when the file changed. With TZ it keeps what
// it read as long as TZ holds the same text, however the file changed; a passing other value
// makes it read the file again.
void rereadZone()
{
    if (qEnvironmentVariableIsSet("TZ")) {
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "UTC0");
        tzset();
        qputenv("TZ", zone);
    }
    tzset();
}

} // namespace

InotifyTimeZoneWatch *InotifyTimeZoneWatch::watchSystemZone(QObject *parent)
{
    const QString file = zoneFile();
    if (file.isEmpty()) {
        qCDebug(lcTimer) << "TZ names no zone file: the time zone never changes";
        return nullptr;
    }
    return new InotifyTimeZoneWatch(file, parent);
}

InotifyTimeZoneWatch::InotifyTimeZoneWatch(const QString &file, QObject *parent)
    : QObject(parent), m_file(file)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcTimer) << "no inotify: a change of the time zone shows from the next start"
                           << qt_error_string(errno);
        return;
    }
    const QFileInfo info(m_file);
    m_name = QFile::encodeName(info.fileName());
    m_folderWatch = inotify_add_watch(m_fd, QFile::encodeName(info.absolutePath()).constData(),
                                      IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE |
                                          IN_ATTRIB | IN_ONLYDIR);
    if (m_folderWatch < 0)
        qCWarning(lcTimer) << "cannot watch" << info.absolutePath()
                           << "for a change of the time zone:" << qt_error_string(errno);
    watchTarget();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyTimeZoneWatch::onReadable);
    qCDebug(lcTimer) << "watching the time zone in" << m_file;
}

InotifyTimeZoneWatch::~InotifyTimeZoneWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void InotifyTimeZoneWatch::watchTarget()
{
    if (m_targetWatch >= 0)
        inotify_rm_watch(m_fd, m_targetWatch);
    m_targetWatch = inotify_add_watch(m_fd, QFile::encodeName(m_file).constData(),
                                      IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB);
}

void InotifyTimeZoneWatch::onReadable()
{
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_IGNORED)
                continue;
            if (event->wd == m_targetWatch)
                changed = true;
            else if (event->wd == m_folderWatch && event->len > 0 &&
                     m_name == QByteArray(event->name))
                changed = true;
        }
    }
    if (!changed)
        return;
    rereadZone();
    watchTarget();
    qCDebug(lcTimer) << "the time zone in" << m_file << "changed";
    Q_EMIT this->changed();
}
