// The window's side of minimizing the application (hiding it into the tray, or minimizing the
// window where there is no tray) and of restoring it, which TrayPresence decides, and bringing
// the window forward.

#include "TKikrikForm.h"

#include "Logging.h"
#include "TTrayIcon.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int AttentionDelayMs = 1000;

} // namespace

void TKikrikForm::AppMinimize()
{
    // A start into the tray asks about the tray before the window was ever shown: the icon goes
    // into the trays first. Later minimizes find it there already.
    TrayIcon->attachToDesktop();
    m_presence.minimize();
}

void TKikrikForm::showAtStart()
{
    show();
    Active->setFocus();
    raise();
    activateWindow();
    // The window manager maps the window meanwhile.
    TrayIcon->attachToDesktop();
}

void TKikrikForm::comeForward(const ActivationRight &right)
{
    if (QApplication::activeModalWidget())
        return;
    switch (m_presence.comeForward()) {
    case TrayPresence::Forward::Stay:
        return;
    case TrayPresence::Forward::BringBack:
        // What "Zobraziť kikrik" does, with the right that came along.
        restoreApplication();
        show();
        bringToFront(right);
        return;
    case TrayPresence::Forward::BringForward:
        if (isEnabled())
            bringToFront(right);
        return;
    }
}

void TKikrikForm::bringToFront(const ActivationRight &right)
{
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = this;
    if (target->isVisible() && target->isEnabled()) {
        m_activation->bringForward(target, right);
        demandAttentionIfRefused(target);
    }
}

void TKikrikForm::demandAttentionIfRefused(QWidget *target)
{
    // The desktop answers an activation request when it likes; a window that has not had the
    // focus a moment later has been refused. One that had it and lost it again (the user went
    // on to another window) was not, and asks for nothing.
    QTimer::singleShot(AttentionDelayMs, target, [this, target] {
        if (!target->isVisible())
            return;
        if (m_activation->cameForwardSinceRequest(target)) {
            qCDebug(lcDesktop) << "the window came forward";
            return;
        }
        qCDebug(lcDesktop) << "the desktop kept the window in the background; asking for attention";
        m_activation->demandAttention(target);
    });
}

void TKikrikForm::minimizeApplication()
{
    AppMinimize();
}

void TKikrikForm::restoreApplication()
{
    m_presence.restore();
}

bool TKikrikForm::isShown() const
{
    return isVisible();
}

bool TKikrikForm::isIconic() const
{
    return isMinimized();
}

bool TKikrikForm::isExposed() const
{
    return windowHandle() && windowHandle()->isExposed();
}

bool TKikrikForm::trayAvailable() const
{
    return TrayIcon->isTrayAvailable();
}

bool TKikrikForm::reportsIconicState() const
{
    return m_activation->reportsIconicState();
}

void TKikrikForm::hideIntoTray()
{
    hide();
}

void TKikrikForm::minimizeToTaskbar()
{
    // A window never shown yet (a start with --minimized) must reach the window system before
    // it is mapped, or it maps in the Normal state and stays on screen.
    winId();
    showMinimized();
}

void TKikrikForm::showFromTray()
{
    m_activation->forgetIconicState(this);
    // Shows the window again; Qt gives the focus back to the control that had it.
    TrayIcon->ShowOnRestore();
}

void TKikrikForm::showNormalWindow()
{
    showNormal();
}

void TKikrikForm::clearIconic()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void TKikrikForm::bringBack()
{
    Polozka1Click();
}

void TKikrikForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    wentOffScreen();
}

void TKikrikForm::wentOffScreen()
{
    m_logic->setOnScreen(false);
    m_pixmapCache.wentOffScreen();
}

void TKikrikForm::cameOnScreen()
{
    m_logic->setOnScreen(true);
    m_pixmapCache.cameOnScreen();
}

void TKikrikForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_presence.activated();
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isVisible() && !isMinimized())
        cameOnScreen();
    else
        wentOffScreen();
    m_presence.windowStateChanged(event->spontaneous());
}
