#include "TrayPresence.h"

#include "Logging.h"

#include <QTimer>

bool TrayPresence::isApplicationMinimized() const
{
    return m_state == State::Minimized || m_state == State::StartingIconic ||
           m_state == State::MinimizedWhileRestoring;
}

bool TrayPresence::isRestoring() const
{
    return m_state == State::Restoring || m_state == State::MinimizedWhileRestoring;
}

void TrayPresence::enter(State next)
{
    if (next == m_state)
        return;
    qCDebug(lcDesktop) << "presence:" << m_state << "->" << next;
    m_state = next;
}

void TrayPresence::defer(std::function<void()> step)
{
    QTimer::singleShot(0, &m_deferrals, std::move(step));
}

void TrayPresence::minimize()
{
    if (isApplicationMinimized())
        return;
    const bool restoring = m_state == State::Restoring;
    // Without a tray host the window stays a normal minimized window with its taskbar entry,
    // so the user can always get it back.
    if (m_window.trayAvailable()) {
        qCDebug(lcDesktop) << "hiding into the tray";
        enter(restoring ? State::MinimizedWhileRestoring : State::Minimized);
        m_window.hideIntoTray();
        return;
    }
    qCDebug(lcDesktop) << "no tray host: minimizing to the taskbar instead";
    const bool neverMapped = !m_window.isShown() && m_window.reportsIconicState();
    m_iconicRetries = 0;
    enter(restoring     ? State::MinimizedWhileRestoring
          : neverMapped ? State::StartingIconic
                        : State::Minimized);
    m_window.minimizeToTaskbar();
}

void TrayPresence::restore()
{
    if (!isApplicationMinimized())
        return;
    enter(!m_window.isShown() || m_window.isIconic() ? State::Restoring : State::Shown);
    m_window.showFromTray();
}

void TrayPresence::activated()
{
    if (m_state == State::Restoring)
        enter(State::Shown);
    else if (m_state == State::MinimizedWhileRestoring)
        enter(State::Minimized);
}

void TrayPresence::windowStateChanged(bool spontaneous)
{
    const bool iconic = m_window.isIconic();
    const bool onScreen = m_window.isShown() && !iconic;
    if (iconic && isRestoring()) {
        // A window minimized before it went into the tray keeps that state in the window
        // system; un-minimizing it while hidden maps it with its old iconic hints, and a busy
        // window manager may apply them after the restore asked for a normal window. The
        // restore goes on rather than hiding the window into the tray again.
        qCDebug(lcDesktop) << "the window manager iconified the window being restored: restoring";
        defer([this] {
            if (m_window.isIconic() && isRestoring())
                m_window.showNormalWindow();
        });
        return;
    }
    if (onScreen && isRestoring())
        enter(m_state == State::Restoring ? State::Shown : State::Minimized);
    if (m_state == State::StartingIconic && spontaneous && iconic) {
        enter(State::Minimized);
    } else if (m_state == State::StartingIconic && spontaneous && !iconic &&
               m_iconicRetries < MaxIconicRetries) {
        ++m_iconicRetries;
        // Mutter may map a window asked to start iconic in the normal state first, and may
        // leave it there: the window stays minimized, as asked.
        qCDebug(lcDesktop) << "the window manager mapped the window asked to start iconic as a "
                              "normal window: minimizing it again";
        defer([this] {
            if (m_state == State::StartingIconic && m_window.isShown() && !m_window.isIconic())
                m_window.minimizeToTaskbar();
        });
        return;
    }
    if (iconic && !isApplicationMinimized()) {
        // The title bar's minimize hides the program into the tray, as Esc does. Hiding from
        // inside the state change confuses some window managers, so it waits a turn.
        defer([this] {
            if (m_window.isIconic())
                minimize();
        });
    } else if (onScreen && isApplicationMinimized()) {
        // Restored from the taskbar where there is no tray.
        enter(State::Shown);
    }
}

void TrayPresence::trayAvailabilityChanged()
{
    if (!isApplicationMinimized())
        return;
    const bool tray = m_window.trayAvailable();
    if (!tray && !m_window.isShown()) {
        // A running alarm clock must never be out of reach.
        qCWarning(lcTray) << "the tray went away with the window in it: showing the window";
        m_window.bringBack();
    } else if (tray && m_window.isShown() && m_window.isIconic()) {
        qCDebug(lcTray) << "a tray appeared: the minimized window moves into it";
        m_window.hideIntoTray();
    }
}

TrayPresence::Forward TrayPresence::comeForward()
{
    if (isApplicationMinimized() && !m_window.trayAvailable()) {
        // Hidden into a tray that has gone away since (its host crashed or was removed): the
        // second start is then the user's only way back to the window.
        if (!m_window.isShown())
            return Forward::BringBack;
        // A desktop without minimize (sway) leaves the window on screen when asked to
        // minimize it; then it is on screen, and comes forward like any window on screen.
        if (m_window.isExposed()) {
            enter(m_state == State::MinimizedWhileRestoring ? State::Restoring : State::Shown);
            m_window.clearIconic();
        }
    }
    if (isApplicationMinimized() || !m_window.isShown())
        return Forward::Stay;
    return Forward::BringForward;
}
