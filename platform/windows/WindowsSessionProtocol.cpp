#include "SessionProtocol.h"

#include "Logging.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace {

// Windows asks every program with WM_QUERYENDSESSION only when the session is to end, and
// says with WM_ENDSESSION whether it really does. Qt answers the question through its session
// manager; an end that did not come after all is heard here.
class WindowsSessionProtocol : public SessionProtocol, public QAbstractNativeEventFilter
{
public:
    WindowsSessionProtocol()
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowsSessionProtocol() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    SaveRequest currentSaveRequest() const override { return SaveRequest::Logout; }
    bool savesAtSessionEnd() const override { return false; }
    void onLogoutCancelled(std::function<void()> handler) override
    {
        m_cancelled = std::move(handler);
    }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            m_endAsked = true;
        } else if (msg->message == WM_ENDSESSION && !msg->wParam && m_endAsked) {
            // Sent to each top-level window: the end is called off once.
            m_endAsked = false;
            qCInfo(lcSession) << "the end of the session was called off";
            if (m_cancelled)
                m_cancelled();
        }
        return false;
    }

private:
    std::function<void()> m_cancelled;
    bool m_endAsked = false;
};

} // namespace

std::unique_ptr<SessionProtocol> createSessionProtocol()
{
    return std::make_unique<WindowsSessionProtocol>();
}
