#pragma once

#include <QObject>

#include <functional>

// Where the program is for its user: on screen, hidden into the tray, or minimized to the
// taskbar where there is no tray; and what the window manager's reports of the window's
// iconic state mean on the way between them. Needs no widgets: the window answers what it
// is showing and does what it is told through Window.
//
// The states and what moves between them. "Iconic" and "normal" are the window's state as the
// window system has it; "reported" is the window manager's own report; "a turn later" is the
// event loop's next turn, when the step is taken only if its reason still holds.
//
//   Shown      --minimize, a tray-->        Minimized, hidden into the tray
//   Shown      --minimize, no tray-->       Minimized, to the taskbar; StartingIconic where the
//                                           window was never shown and iconic states are
//                                           reported
//   Shown      --iconic (the title bar)-->  a turn later, minimize
//   Restoring  --minimize-->                MinimizedWhileRestoring
//   Restoring, MinimizedWhileRestoring --iconic-->  a turn later, shown normal
//   Restoring  --activated, normal on screen-->     Shown
//   MinimizedWhileRestoring --activated-->          Minimized
//   MinimizedWhileRestoring, Minimized --normal on screen-->  Shown (restored from the taskbar)
//   StartingIconic --reported iconic-->     Minimized
//   StartingIconic --reported normal, fewer than MaxIconicRetries times before-->
//                                           a turn later, minimized again
//   StartingIconic --normal on screen otherwise-->  Shown
//   any minimized  --restore-->             Restoring; Shown where the window is on screen
//                                           and not iconic
//   any minimized  --another start, no tray, the window left on screen-->  Shown
//                                           (MinimizedWhileRestoring: Restoring)
//
// A tray that comes or goes moves no state of itself: a tray gone while the window is hidden
// in it brings the window back (a restore), and a tray that comes takes a window minimized
// to the taskbar in.
class TrayPresence
{
    Q_GADGET
public:
    enum class State
    {
        // On screen (or closed): not minimized by the program.
        Shown,
        // Brought back from the tray or the taskbar and not yet seen on screen: an iconic
        // state reported now is the one the window was withdrawn in, not the user's.
        Restoring,
        // Hidden into the tray, or minimized to the taskbar where there is none.
        Minimized,
        // Asked to start iconic and not yet reported iconic by the window manager: a normal
        // state reported meanwhile is the window manager's own doing while it maps the
        // window, not the user's restore, as a user can restore only a window the window
        // manager has iconified.
        StartingIconic,
        // Minimized again while still Restoring: the restore's view of an iconic report
        // holds until the window is seen on screen or active.
        MinimizedWhileRestoring,
    };
    Q_ENUM(State)

    // What another start of the program makes of its request to come forward.
    enum class Forward
    {
        // Nothing: the program stays in the tray, or the window is not on screen.
        Stay,
        // Hidden into a tray that has gone away since: the window comes back from it.
        BringBack,
        // On screen: the window comes to the front.
        BringForward,
    };
    Q_ENUM(Forward)

    // The window as the presence sees and drives it.
    class Window
    {
    public:
        virtual ~Window() = default;
        // Whether the window is shown (mapped or on its way), and whether it is iconic.
        virtual bool isShown() const = 0;
        virtual bool isIconic() const = 0;
        // Whether the window system draws the window on screen right now.
        virtual bool isExposed() const = 0;
        // Whether a tray host shows the program's icon right now.
        virtual bool trayAvailable() const = 0;
        // Whether the window system tells when the window becomes iconic.
        virtual bool reportsIconicState() const = 0;
        virtual void hideIntoTray() = 0;
        virtual void minimizeToTaskbar() = 0;
        // Shows the window out of the tray or the taskbar, as a normal window.
        virtual void showFromTray() = 0;
        // Asks for the normal state of a window the window manager iconified.
        virtual void showNormalWindow() = 0;
        // Drops the iconic state the window system did not act on.
        virtual void clearIconic() = 0;
        // What the tray menu's "show" does: restore, show, bring to the front.
        virtual void bringBack() = 0;
    };

    explicit TrayPresence(Window &window) : m_window(window) {}

    State state() const { return m_state; }
    // Whether the program is hidden into the tray (or minimized where there is no tray).
    bool isApplicationMinimized() const;

    // Into the tray, or to the taskbar where there is none. Nothing when minimized already.
    void minimize();
    // Back from the tray or the taskbar. Nothing when not minimized.
    void restore();
    // The window became the active window.
    void activated();
    // The window's state changed; `spontaneous`: the window system reported it.
    void windowStateChanged(bool spontaneous);
    // A tray host came or went.
    void trayAvailabilityChanged();
    // Another start of the program asks the window to come forward.
    Forward comeForward();

    static constexpr int MaxIconicRetries = 3;

private:
    bool isRestoring() const;
    void enter(State next);
    // Runs `step` at the next turn of the event loop, while the presence lives.
    void defer(std::function<void()> step);

    Window &m_window;
    State m_state = State::Shown;
    // How often a window asked to start iconic was minimized again: a window manager that
    // keeps mapping it normal is let be, and the user has the window.
    int m_iconicRetries = 0;
    QObject m_deferrals;
};
