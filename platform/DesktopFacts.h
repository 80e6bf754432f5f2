#pragma once

#include <QByteArray>
#include <QString>

// What the program needs to know about the desktop it runs on, and the choices it makes for
// it before the toolkit starts.
namespace DesktopFacts {

// Whether there is any display to show the window on.
bool displayAvailable();
// What is missing when there is none, in terms the user can act on.
QString missingDisplayText();

// Settles what must be decided before the application object exists: the window system (see
// chosenQtPlatform).
void prepareEnvironment();

// The parts of the environment that decide how the window reaches the screen.
struct Session
{
    QByteArray qtPlatform;  // QT_QPA_PLATFORM as the user set it
    QByteArray sessionType; // XDG_SESSION_TYPE
    bool waylandDisplay = false;
    bool x11Display = false;
};

Session currentSession();

// The Qt platform the program asks for, or empty to leave Qt's own choice. In a Wayland
// session with Xwayland at hand the window goes through X11: only there do GNOME's and
// Plasma's compositors honour a window's wish to stay above the others. The user's own
// QT_QPA_PLATFORM always stands.
QByteArray chosenQtPlatform(const Session &session);

// The folder the sound dialog opens in while no sound is chosen.
QString soundsFolder();

} // namespace DesktopFacts
