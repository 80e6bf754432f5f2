// Minimizing the application (hiding it into the tray, or minimizing the window where there
// is no tray), restoring it, and bringing the window forward.

#include "TKikrikForm.h"

#include "Logging.h"
#include "TTrayIcon.h"

#include <QApplication>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

constexpr int AttentionDelayMs = 1000;

} // namespace

void TKikrikForm::AppMinimize()
{
    // Without a tray host the window stays a normal minimized window with its taskbar entry,
    // so the user can always get it back.
    if (TrayIcon->isTrayAvailable()) {
        qCDebug(lcDesktop) << "hiding into the tray";
        hide();
    } else {
        qCDebug(lcDesktop) << "no tray host: minimizing to the taskbar instead";
        // A window never shown yet (a start with --minimized) must reach the window system
        // before it is mapped, or it maps in the Normal state and stays on screen.
        m_iconicPending = !isVisible() && m_activation->reportsIconicState();
        m_iconicRetries = 0;
        winId();
        showMinimized();
    }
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
    // Hidden into a tray that has gone away since (its host crashed or was removed): the
    // second start is then the user's only way back to the window.
    if (m_applicationMinimized && !isVisible() && !TrayIcon->isTrayAvailable()) {
        // What "Zobraziť kikrik" does, with the right that came along.
        restoreApplication();
        show();
        bringToFront(right);
        return;
    }
    // A desktop without minimize (sway) leaves the window on screen when asked to minimize
    // it; then it is on screen, and comes forward like any window on screen.
    if (m_applicationMinimized && isVisible() && !TrayIcon->isTrayAvailable() && windowHandle() &&
        windowHandle()->isExposed()) {
        m_applicationMinimized = false;
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    if (m_applicationMinimized || !isVisible() || !isEnabled())
        return;
    bringToFront(right);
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
    if (m_applicationMinimized)
        return;
    m_applicationMinimized = true;
    AppMinimize();
}

void TKikrikForm::restoreApplication()
{
    if (!m_applicationMinimized)
        return;
    m_applicationMinimized = false;
    m_iconicPending = false;
    m_restoringFromTray = !isVisible() || isMinimized();
    m_activation->forgetIconicState(this);
    // Shows the window again; Qt gives the focus back to the control that had it.
    TrayIcon->ShowOnRestore();
}

void TKikrikForm::trayAvailabilityChanged()
{
    if (!m_applicationMinimized)
        return;
    const bool tray = TrayIcon->isTrayAvailable();
    if (!tray && !isVisible()) {
        // A running alarm clock must never be out of reach.
        qCWarning(lcTray) << "the tray went away with the window in it: showing the window";
        Polozka1Click();
    } else if (tray && isVisible() && isMinimized()) {
        qCDebug(lcTray) << "a tray appeared: the minimized window moves into it";
        hide();
    }
}

void TKikrikForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    wentOffScreen();
}

void TKikrikForm::wentOffScreen()
{
    m_logic->setOnScreen(false);
    // Qt keeps the pixmaps of recent paints (the style's) and looks at them again 30 s later
    // to let the unused ones go: one wake-up of a program that should sleep in the tray for
    // hours. Off screen the window needs none of them, and a last paint that the window
    // system still asks for while the window goes (a minimize) keeps none.
    if (m_pixmapCacheLimit == 0)
        m_pixmapCacheLimit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(0);
    QPixmapCache::clear();
}

void TKikrikForm::cameOnScreen()
{
    m_logic->setOnScreen(true);
    if (m_pixmapCacheLimit != 0)
        QPixmapCache::setCacheLimit(m_pixmapCacheLimit);
}

void TKikrikForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_restoringFromTray = false;
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isVisible() && !isMinimized())
        cameOnScreen();
    else
        wentOffScreen();
    if (isMinimized() && m_restoringFromTray) {
        // A window minimized before it went into the tray keeps that state in the window
        // system; un-minimizing it while hidden maps it with its old iconic hints, and a busy
        // window manager may apply them after the restore asked for a normal window. The
        // restore goes on rather than hiding the window into the tray again.
        qCDebug(lcDesktop) << "the window manager iconified the window being restored: restoring";
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && m_restoringFromTray)
                showNormal();
        });
        return;
    }
    if (isVisible() && !isMinimized())
        m_restoringFromTray = false;
    if (event->spontaneous() && isMinimized())
        m_iconicPending = false;
    if (m_iconicPending && m_applicationMinimized && !isMinimized() && event->spontaneous() &&
        m_iconicRetries < MaxIconicRetries) {
        ++m_iconicRetries;
        // Mutter may map a window asked to start iconic in the normal state first, and may
        // leave it there: the window stays minimized, as asked.
        qCDebug(lcDesktop) << "the window manager mapped the window asked to start iconic as a "
                              "normal window: minimizing it again";
        QTimer::singleShot(0, this, [this] {
            if (m_iconicPending && m_applicationMinimized && isVisible() && !isMinimized())
                showMinimized();
        });
        return;
    }
    if (isMinimized() && !m_applicationMinimized) {
        // The title bar's minimize hides the program into the tray, as Esc does. Hiding from
        // inside the state change confuses some window managers, so it waits a turn.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                minimizeApplication();
        });
    } else if (!isMinimized() && isVisible() && m_applicationMinimized) {
        // Restored from the taskbar where there is no tray.
        m_applicationMinimized = false;
    }
}
