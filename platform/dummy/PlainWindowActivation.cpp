#include "WindowActivation.h"

#include <QWidget>

namespace {

// No right to take the focus is known here: the window asks the toolkit, and the desktop
// decides.
class PlainWindowActivation : public WindowActivation
{
public:
    ActivationRight fromEnvironment() const override { return ActivationRight(); }
    void bringForward(QWidget *window, const ActivationRight &) override
    {
        window->raise();
        window->activateWindow();
    }
    void forgetIconicState(QWidget *) override {}
    bool reportsIconicState() const override { return false; }
};

} // namespace

std::unique_ptr<WindowActivation> createWindowActivation()
{
    return std::make_unique<PlainWindowActivation>();
}
