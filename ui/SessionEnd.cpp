#include "SessionEnd.h"

#include "Logging.h"
#include "SessionProtocol.h"
#include "TKikrikForm.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>

namespace {

class ManagerRequest : public SessionEnd::Request
{
public:
    ManagerRequest(QSessionManager &manager, const SessionProtocol &protocol)
        : m_manager(manager), m_protocol(protocol)
    {
    }
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void cancel() override { m_manager.cancel(); }
    void release() override { m_manager.release(); }
    bool sessionGoesOn() override
    {
        return m_protocol.currentSaveRequest() == SessionProtocol::SaveRequest::Checkpoint;
    }
    bool savesSettings() override { return m_protocol.savesAtSessionEnd(); }

private:
    QSessionManager &m_manager;
    const SessionProtocol &m_protocol;
};

} // namespace

void SessionEnd::answer(TKikrikForm &form, Request &request)
{
    // A checkpoint asks programs to save their state while the session goes on: nothing ends,
    // so there is nothing to ask, and the settings are saved when the session does end.
    if (request.sessionGoesOn()) {
        qCDebug(lcSession) << "a checkpoint: the session goes on, nothing to ask or save";
        return;
    }
    // Talking to the user holds the whole logout up: asked for only when there is a question
    // to put.
    const bool mayAsk = form.sessionQuestionDue() && request.allowsInteraction();
    if (!form.sessionCommit(mayAsk, request.savesSettings())) {
        // Handed back together with the end of the interaction, which cancels the logout; a
        // release first would let it go on.
        request.cancel();
        return;
    }
    if (mayAsk)
        request.release();
}

void SessionEnd::logoutCancelled(TKikrikForm &form)
{
    form.sessionResumed();
}

void SessionEnd::connect(QGuiApplication &app, TKikrikForm &form)
{
    QPointer<TKikrikForm> window(&form);
    const std::shared_ptr<SessionProtocol> protocol = createSessionProtocol();
    protocol->onLogoutCancelled([window] {
        if (window)
            logoutCancelled(*window);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form, protocol](QSessionManager &manager) {
                         ManagerRequest request(manager, *protocol);
                         answer(form, request);
                     });
}
