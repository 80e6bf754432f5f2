#include "SessionProtocol.h"

#include "Logging.h"

#include <X11/SM/SMlib.h>

#include <dlfcn.h>

#include <cstring>

// X11 sessions speak XSMP through libSM, whose save request carries a shutdown flag and whose
// ShutdownCancelled message ends a logout that goes no further. Qt's xcb platform plugin opens
// the one XSMP connection of the process with SmcOpenConnection and keeps both to itself. This
// program exports a SmcOpenConnection of its own (linked with --export-dynamic-symbol), which
// the plugin's call binds to before libSM's: it passes the call on to libSM with Qt's callbacks
// wrapped, so that the program hears the flag and the cancellation first, and Qt everything
// as before. Without a session manager, or on Wayland, nothing calls it and every save request
// stays Unknown.

namespace {

struct State
{
    SmcCallbacks qt{};
    bool saving = false;
    bool shutdown = false;
    std::function<void()> logoutCancelled;
};

State &state()
{
    static State s;
    return s;
}

void saveYourself(SmcConn connection, SmPointer data, int saveType, Bool shutdown,
                  int interactStyle, Bool fast)
{
    State &s = state();
    qCDebug(lcSession) << "save request:" << (shutdown ? "logout" : "checkpoint");
    s.saving = true;
    s.shutdown = shutdown;
    // Qt answers inside this call (commitDataRequest, and the question's event loop).
    s.qt.save_yourself.callback(connection, data, saveType, shutdown, interactStyle, fast);
    s.saving = false;
}

void shutdownCancelled(SmcConn connection, SmPointer data)
{
    State &s = state();
    s.qt.shutdown_cancelled.callback(connection, data);
    qCDebug(lcSession) << "the logout was cancelled: the session goes on";
    if (s.logoutCancelled)
        s.logoutCancelled();
}

using OpenConnection = SmcConn (*)(char *, SmPointer, int, int, unsigned long, SmcCallbacks *,
                                   const char *, char **, int, char *);

// libSM as the plugin loaded it (a dependency of a plugin is not in the program's own scope,
// so dlsym(RTLD_NEXT) would not find it).
OpenConnection libSmOpenConnection()
{
    void *libSm = dlopen("libSM.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!libSm)
        libSm = dlopen("libSM.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!libSm)
        return nullptr;
    return reinterpret_cast<OpenConnection>(dlsym(libSm, "SmcOpenConnection"));
}

} // namespace

extern "C" __attribute__((visibility("default"))) SmcConn
SmcOpenConnection(char *networkIdsList, SmPointer context, int xsmpMajorRev, int xsmpMinorRev,
                  unsigned long mask, SmcCallbacks *callbacks, const char *previousId,
                  char **clientIdRet, int errorLength, char *errorStringRet)
{
    static const OpenConnection real = libSmOpenConnection();
    if (!real) {
        if (errorStringRet && errorLength > 0) {
            std::strncpy(errorStringRet, "libSM not found", size_t(errorLength) - 1);
            errorStringRet[errorLength - 1] = '\0';
        }
        return nullptr;
    }
    State &s = state();
    SmcCallbacks wrapped = *callbacks;
    if ((mask & SmcSaveYourselfProcMask) && callbacks->save_yourself.callback) {
        s.qt.save_yourself = callbacks->save_yourself;
        wrapped.save_yourself.callback = saveYourself;
    }
    if ((mask & SmcShutdownCancelledProcMask) && callbacks->shutdown_cancelled.callback) {
        s.qt.shutdown_cancelled = callbacks->shutdown_cancelled;
        wrapped.shutdown_cancelled.callback = shutdownCancelled;
    }
    return real(networkIdsList, context, xsmpMajorRev, xsmpMinorRev, mask, &wrapped, previousId,
                clientIdRet, errorLength, errorStringRet);
}

namespace {

// A view of what the SmcOpenConnection above heard; the state itself is the process's one
// XSMP connection.
class XsmpSessionProtocol : public SessionProtocol
{
public:
    SaveRequest currentSaveRequest() const override
    {
        const State &s = state();
        if (!s.saving)
            return SaveRequest::Unknown;
        return s.shutdown ? SaveRequest::Logout : SaveRequest::Checkpoint;
    }

    void onLogoutCancelled(std::function<void()> handler) override
    {
        state().logoutCancelled = std::move(handler);
    }
};

} // namespace

std::unique_ptr<SessionProtocol> createSessionProtocol()
{
    return std::make_unique<XsmpSessionProtocol>();
}
