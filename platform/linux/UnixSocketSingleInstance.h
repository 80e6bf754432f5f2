#pragma once

#include "SingleInstance.h"

#include <QPointer>

#include <optional>

// One copy per user through the user's private runtime folder: the first copy holds a lock
// that the kernel releases when the copy dies, and listens on a Unix socket that only the
// same user can reach; a second start finds the lock taken and asks over the socket.
class UnixSocketSingleInstance : public SingleInstance
{
public:
    // folder empty: the user's runtime folder (see runtimeFolder()).
    explicit UnixSocketSingleInstance(QString folder = QString());
    ~UnixSocketSingleInstance() override;

    UnixSocketSingleInstance(const UnixSocketSingleInstance &) = delete;
    UnixSocketSingleInstance &operator=(const UnixSocketSingleInstance &) = delete;

    bool hasPrivateFolder() const override;
    QString noPrivateFolderText() const override;
    bool tryLock() override;
    bool askRunningCopyToShow(const ActivationRight &right, int waitMs = 3000) override;
    // Values that are not plain tokens are dropped. Connections that send nothing are dropped
    // after a short while, only a few are held at once, and a socket that someone removes is
    // put back while the lock is held.
    bool listen(QObject *parent, std::function<void(const ActivationRight &)> show) override;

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
