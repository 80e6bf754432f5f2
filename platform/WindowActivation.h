#pragma once

#include <QApplication>
#include <QByteArray>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

// The right to take the focus that a desktop gives a program it starts: the startup
// notification id on X11 (DESKTOP_STARTUP_ID) and the activation token on Wayland
// (XDG_ACTIVATION_TOKEN). A second start has nothing to show, so it hands its right to the
// running copy, whose window then may come forward past focus-stealing prevention.
struct ActivationRight
{
    // The longest id or token passed on; real ones are well under 200 bytes.
    static constexpr int MaxTokenLength = 512;

    QByteArray startupId;
    QByteArray activationToken;

    bool isEmpty() const { return startupId.isEmpty() && activationToken.isEmpty(); }
    bool operator==(const ActivationRight &) const = default;

    // Ids and tokens are data from another process: only printable ASCII without blanks, of a
    // sane length, is ever used.
    static bool isAcceptableToken(const QByteArray &token)
    {
        return !token.isEmpty() && token.size() <= MaxTokenLength &&
               std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
    }
};

// Brings the program's window forward with the right the desktop gave.
class WindowActivation
{
public:
    virtual ~WindowActivation() = default;

    // The right this process was started with; an unacceptable value counts as none.
    virtual ActivationRight fromEnvironment() const = 0;

    // Brings a window that is on screen to the front and gives it the focus, spending the
    // right where the window system takes one. Whether the desktop lets it is the desktop's
    // choice.
    virtual void bringForward(QWidget *window, const ActivationRight &right) = 0;

    // Whether the window has held the focus at any moment since the last bringForward(), or
    // holds it now. Where the window system tells it, its word counts, not the toolkit's:
    // after a refused activation the toolkit may count the window active while the focus is
    // another program's. Without a better source, the toolkit's word.
    virtual bool cameForwardSinceRequest(QWidget *) const
    {
        return QApplication::activeWindow() != nullptr;
    }

    // Marks the window as asking for the user's attention (urgent, a blinking taskbar entry),
    // also while the toolkit counts it active.
    virtual void demandAttention(QWidget *window) { QApplication::alert(window); }

    // A window hidden while minimized keeps the iconic hints it was minimized with. Un-minimizing
    // it while hidden maps it before the toolkit writes normal ones, and a window manager that
    // reads them at the map (mutter) iconifies it again at once. Called on the hidden window
    // before it is shown again: it then maps as a normal window.
    virtual void forgetIconicState(QWidget *window) = 0;

    // Whether the window system tells the program when its window becomes iconic (X11's
    // WM_STATE); a Wayland compositor never does.
    virtual bool reportsIconicState() const = 0;
};

std::unique_ptr<WindowActivation> createWindowActivation();
