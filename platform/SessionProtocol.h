#pragma once

#include <functional>
#include <memory>

// What the desktop's session manager says about its save requests beyond what Qt passes on.
// Qt hands every save request to the program as commitDataRequest, and tells neither whether
// the session ends with it (a logout) or goes on (a checkpoint), nor that a logout was
// cancelled after all.
class SessionProtocol
{
public:
    enum class SaveRequest
    {
        Unknown, // the platform cannot tell
        Checkpoint,
        Logout,
    };

    virtual ~SessionProtocol() = default;

    // The save request being answered; meaningful only while one is.
    virtual SaveRequest currentSaveRequest() const = 0;

    // Called on the GUI thread when a logout that asked for a save is cancelled after all, by
    // this program or any other, so that the session goes on. Replaces the handler set before.
    virtual void onLogoutCancelled(std::function<void()> handler) = 0;

    // Whether the program saves its settings when the session ends. Windows ends a program
    // whose session ends without closing its window, so the closing handler, which saves,
    // never runs there: the file keeps what the last close or arming wrote.
    virtual bool savesAtSessionEnd() const { return true; }
};

std::unique_ptr<SessionProtocol> createSessionProtocol();
