#pragma once

#include <QByteArray>

// What the desktop session offers the program, and the choices that follow from it. Read
// before the application object exists: the window system is chosen once, at start-up.
namespace DesktopSession {

// The parts of the environment that decide how the window reaches the screen.
struct Facts
{
    QByteArray qtPlatform;  // QT_QPA_PLATFORM as the user set it
    QByteArray sessionType; // XDG_SESSION_TYPE
    bool waylandDisplay = false;
    bool x11Display = false;
};

Facts currentFacts();

// The Qt platform the program asks for, or empty to leave Qt's own choice. In a Wayland
// session with Xwayland at hand the window goes through X11: only there do GNOME's and
// Plasma's compositors honour a window's wish to stay above the others. The user's own
// QT_QPA_PLATFORM always stands.
QByteArray chosenQtPlatform(const Facts &facts);

// Puts the choice into the environment; to be called before the application object exists.
void applyQtPlatformChoice();

} // namespace DesktopSession
