#pragma once

#include "WindowActivation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// One copy of the program per user. The first copy holds a lock that the kernel releases
// when the copy dies, and listens on a socket that only the same user can reach; a second
// start finds the lock taken, asks the running copy to come forward, and ends.
//
// tryLock() and askRunningCopyToShow() need no application object, so a second start ends
// without loading the widget toolkit.
class SingleInstance
{
public:
    // folder empty: the user's runtime folder (see runtimeFolder()).
    explicit SingleInstance(QString folder = QString());
    ~SingleInstance();

    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when no private folder could be had: then no copy can tell whether another runs,
    // and none may start (noPrivateFolderText() says why).
    bool hasPrivateFolder() const;
    static QString noPrivateFolderText();

    // True when this is the only copy; the lock is then held until this object goes away.
    bool tryLock();
    // Sends the running copy the request to come forward, with this start's right to take
    // the focus. Waits a little for a copy that is still starting; false when no copy answered.
    bool askRunningCopyToShow(const ActivationRight &right = {}, int waitMs = 3000);
    // In the running copy: calls show for each request from a copy of the same user, with the
    // right that came along (values that are not plain tokens are dropped). Connections that
    // send nothing are dropped after a short while, only a few are held at once, and a socket
    // that someone removes is put back while the lock is held.
    bool listen(QObject *parent, std::function<void(const ActivationRight &)> show);

    // The request as it goes over the socket: "show", then a line for each part of the right,
    // then an empty line.
    static QByteArray showRequest(const ActivationRight &right);
    // Reads a request; nullopt while it is incomplete, or for anything but a show request.
    // A request cut short after its first line (as older copies send it) still counts once
    // the sender has gone: pass complete = true then.
    static std::optional<ActivationRight> parseShowRequest(const QByteArray &data, bool complete);
    static constexpr int MaxRequestSize = 4096;

    QString lockPath() const;
    QString socketPath() const;

    // The per-user private folder the lock and socket live in: $XDG_RUNTIME_DIR, else a folder
    // in the user's cache, else one in the temporary folder; each only when it is a folder of
    // this user's own with mode 0700 and not a link. Empty when none can be had.
    static QString runtimeFolder();

private:
    class Server;
    // Takes the lock anew when its file was removed or replaced; false if another copy has it.
    bool keepLock();

    QString m_folder;
    int m_lockFd = -1;
    QPointer<QObject> m_server;
};
