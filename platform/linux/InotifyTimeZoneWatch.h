#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when the system's time zone changes (a laptop that travels, timedatectl set-timezone),
// through inotify on the zone file's folder and on the file it leads to: timedatectl and
// editors replace /etc/localtime (a new link or file renamed over it), a tzdata update
// rewrites the file the link leads to. Before it tells, the C library has read the zone again,
// so that local times already follow the new one. createWallClockTimer() attaches one to the
// timer it makes.
class InotifyTimeZoneWatch : public QObject
{
    Q_OBJECT
public:
    // The watch of the file the C library reads the zone from; null when the zone names no
    // file (an empty TZ, or a rule such as "CET-1CEST"): such a zone never changes.
    static InotifyTimeZoneWatch *watchSystemZone(QObject *parent);
    ~InotifyTimeZoneWatch() override;

Q_SIGNALS:
    void changed();

private:
    InotifyTimeZoneWatch(const QString &file, QObject *parent);
    // The file itself, through every link; a new link leads elsewhere, so this follows it.
    void watchTarget();
    void onReadable();

    QString m_file;
    QByteArray m_name;
    int m_fd = -1;
    int m_folderWatch = -1;
    int m_targetWatch = -1;
    QSocketNotifier *m_notifier = nullptr;
};
