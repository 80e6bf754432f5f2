#pragma once

#include <QString>

// What the program needs to know about the desktop it runs on, and the choices it makes for
// it before the toolkit starts.
namespace DesktopFacts {

// Whether there is any display to show the window on.
bool displayAvailable();

// Settles what must be decided before the application object exists (the media back end).
void prepareEnvironment();

// The folder the sound dialog opens in while no sound is chosen.
QString soundsFolder();

} // namespace DesktopFacts
