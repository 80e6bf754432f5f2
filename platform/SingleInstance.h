#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

// One copy of the program per user. The first copy holds a lock that the kernel releases
// when the copy dies, and listens on a socket that only the same user can reach; a second
// start finds the lock taken, asks the running copy to come forward, and ends.
//
// tryLock() and askRunningCopyToShow() need no application object, so a second start ends
// without loading the widget toolkit.
class SingleInstance
{
public:
    // folder empty: the user's runtime folder ($XDG_RUNTIME_DIR, or a private folder in /tmp).
    explicit SingleInstance(QString folder = QString());
    ~SingleInstance();

    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this is the only copy; the lock is then held until this object goes away.
    bool tryLock();
    // Sends the running copy the request to come forward. Waits a little for a copy that is
    // still starting; false when no copy answered.
    bool askRunningCopyToShow(int waitMs = 3000);
    // In the running copy: calls show for each request from a copy of the same user.
    bool listen(QObject *parent, std::function<void()> show);

    QString folder() const { return m_folder; }
    QString lockPath() const;
    QString socketPath() const;

    // The per-user private folder the lock and socket live in; empty when none can be had.
    static QString runtimeFolder();

private:
    QString m_folder;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};
