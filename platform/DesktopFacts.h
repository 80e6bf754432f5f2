#pragma once

#include <QString>

#include <memory>

// What the program needs to know about the desktop it runs on, and the choices it makes for
// it before the toolkit starts. Every call works without an application object.
class DesktopFacts
{
public:
    virtual ~DesktopFacts() = default;

    // Whether there is any display to show the window on.
    virtual bool displayAvailable() const = 0;
    // What is missing when there is none, in terms the user can act on.
    virtual QString missingDisplayText() const = 0;
    // Settles what must be decided before the application object exists, such as the window
    // system the toolkit is to use.
    virtual void prepareEnvironment() = 0;
    // The folder the sound dialog opens in while no sound is chosen.
    virtual QString soundsFolder() const = 0;

    // How whoever started the program asks its window to be shown (a shortcut set to start
    // minimized or maximized); Normal where the system passes no such request.
    enum class StartShow
    {
        Normal,
        Minimized,
        Maximized,
    };
    virtual StartShow startShow() const { return StartShow::Normal; }
};

std::unique_ptr<DesktopFacts> createDesktopFacts();
