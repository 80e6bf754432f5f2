#pragma once

#include "DesktopFacts.h"

#include <QByteArray>

// The desktop as the environment describes it: X11 and Wayland displays, the session type,
// and the freedesktop.org sounds folder.
class LinuxDesktopFacts : public DesktopFacts
{
public:
    // The parts of the environment that decide how the window reaches the screen.
    struct Session
    {
        QByteArray qtPlatform;  // QT_QPA_PLATFORM as the user set it
        QByteArray sessionType; // XDG_SESSION_TYPE
        bool waylandDisplay = false;
        bool x11Display = false;
    };

    static Session currentSession();

    // The Qt platform the program asks for, or empty to leave Qt's own choice. In a Wayland
    // session with Xwayland at hand the window goes through X11: only there do GNOME's and
    // Plasma's compositors honour a window's wish to stay above the others. The user's own
    // QT_QPA_PLATFORM always stands.
    static QByteArray chosenQtPlatform(const Session &session);

    bool displayAvailable() const override;
    QString missingDisplayText() const override;
    // Also settles the window system (see chosenQtPlatform).
    void prepareEnvironment() override;
    QString soundsFolder() const override;
};
