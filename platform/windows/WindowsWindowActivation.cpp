#include "WindowActivation.h"

#include "Logging.h"

#include <QWidget>

#include <windows.h>

namespace {

// Windows has no token to pass on: a program may take the foreground when the one that has
// it allows it (AllowSetForegroundWindow, which a second start calls for the running copy).
class WindowsWindowActivation : public WindowActivation
{
public:
    ActivationRight fromEnvironment() const override { return ActivationRight(); }
    void bringForward(QWidget *window, const ActivationRight &) override
    {
        window->raise();
        window->activateWindow();
        const HWND handle = reinterpret_cast<HWND>(window->winId());
        if (GetForegroundWindow() != handle && !SetForegroundWindow(handle))
            qCDebug(lcDesktop) << "Windows kept the foreground with another program";
    }
    void forgetIconicState(QWidget *) override {}
    bool reportsIconicState() const override { return false; }
};

} // namespace

std::unique_ptr<WindowActivation> createWindowActivation()
{
    return std::make_unique<WindowsWindowActivation>();
}
