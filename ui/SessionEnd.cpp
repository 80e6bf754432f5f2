#include "SessionEnd.h"

#include "TKikrikForm.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace {

class ManagerRequest : public SessionEnd::Request
{
public:
    explicit ManagerRequest(QSessionManager &manager) : m_manager(manager) {}
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void cancel() override { m_manager.cancel(); }
    void release() override { m_manager.release(); }

private:
    QSessionManager &m_manager;
};

} // namespace

void SessionEnd::answer(TKikrikForm &form, Request &request)
{
    // Talking to the user holds the whole logout up: asked for only when there is a question
    // to put.
    const bool mayAsk = form.sessionQuestionDue() && request.allowsInteraction();
    if (!form.sessionCommit(mayAsk)) {
        // Handed back together with the end of the interaction, which cancels the logout; a
        // release first would let it go on.
        request.cancel();
        return;
    }
    if (mayAsk)
        request.release();
}

void SessionEnd::connect(QGuiApplication &app, TKikrikForm &form)
{
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager &manager) {
                         ManagerRequest request(manager);
                         answer(form, request);
                     });
}
