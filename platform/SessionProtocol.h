#pragma once

#include <functional>

// What the desktop's session manager says about its save requests beyond what Qt passes on.
// Qt hands every save request to the program as commitDataRequest, and tells neither whether
// the session ends with it (a logout) or goes on (a checkpoint), nor that a logout was
// cancelled after all.
namespace SessionProtocol {

enum class SaveRequest
{
    Unknown, // the platform cannot tell
    Checkpoint,
    Logout,
};

// The save request being answered; meaningful only while one is.
SaveRequest currentSaveRequest();

// Called on the GUI thread when a logout that asked for a save is cancelled after all, by this
// program or any other, so that the session goes on. Replaces the handler set before.
void onLogoutCancelled(std::function<void()> handler);

} // namespace SessionProtocol
