#include "SessionEnd.h"

#include "AlarmLogic.h"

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

void SessionEnd::answer(AlarmLogic &logic, Request &request)
{
    // allowsInteraction() is the manager's permission to ask, and it must be released again
    // once asked, whatever the answer.
    const bool mayAsk = request.allowsInteraction();
    if (!logic.sessionEnd(mayAsk))
        request.cancel();
    if (mayAsk)
        request.release();
}

void SessionEnd::connect(QGuiApplication &app, AlarmLogic &logic, QObject *context)
{
    QObject::connect(&app, &QGuiApplication::commitDataRequest, context,
                     [&logic](QSessionManager &manager) {
                         ManagerRequest request(manager);
                         answer(logic, request);
                     });
}
