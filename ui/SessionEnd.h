#pragma once

class QGuiApplication;
class TKikrikForm;

// The desktop session is ending: the same question as a close while armed, and the settings
// saved as a close would save them.
class SessionEnd
{
public:
    // What the session manager allows and what it is told back.
    class Request
    {
    public:
        virtual ~Request() = default;
        // Asks the session manager for leave to talk to the user, which holds the whole
        // logout up until release() or cancel(); false when it gives none.
        virtual bool allowsInteraction() = 0;
        // The user refused: the session does not end.
        virtual void cancel() = 0;
        // Done talking: the session manager may go on with other programs.
        virtual void release() = 0;
        // Whether the session goes on after this save request (a checkpoint); false for a
        // logout, and where the session manager's protocol does not tell.
        virtual bool sessionGoesOn() { return false; }
        // Whether an end of the session that the user allows saves the settings.
        virtual bool savesSettings() { return true; }
    };

    static void answer(TKikrikForm &form, Request &request);
    // A logout whose save request was answered was cancelled after all: the next end of the
    // session saves again.
    static void logoutCancelled(TKikrikForm &form);
    // Answers every commitDataRequest of the application, and hears of every logout cancelled,
    // for as long as the window lives.
    static void connect(QGuiApplication &app, TKikrikForm &form);
};
