#pragma once

#include <QObject>

#include <functional>

// How the program's run ends, as far as saving and asking go: by the user's close, or by the
// end of the desktop session, which first sends a save request (answered through SessionEnd)
// and then ends the program with a quit of its own. Needs no window: the window does what the
// answers say.
//
// The states and what moves between them:
//
//   Running          --saved(true)-->     SavedForSession
//   SavedForSession  --saved(true)-->     SavedForSession (a second save request saved again)
//   any              --saved(false)-->    unchanged (the user kept the program)
//   SavedForSession  --logoutCancelled--> Running
//   Running          --quit-->            Closing, the settings saved first (WithoutSaveRequest)
//   SavedForSession  --quit-->            Closing, nothing saved again (AfterSaveRequest)
//   Closing          --quit-->            Closing (the program's own quit, Own)
//   Running, SavedForSession --closed-->  Closing
//   Closing          --anything-->        Closing
class SessionEndState
{
public:
    enum class State
    {
        // Nothing was saved for an end.
        Running,
        // A save request of an ending session was answered with the settings saved; the quit
        // that follows neither asks nor saves again.
        SavedForSession,
        // The program ends (the user's close went through, or the session's quit came): a
        // close goes through unasked, and a quit is the program's own.
        Closing,
    };
    // What a quit request to the application is.
    enum class Quit
    {
        // The program's own, after its close.
        Own,
        // The session manager's end of the program after a save request was answered.
        AfterSaveRequest,
        // The session manager's end of the program without a save request first: the settings
        // are to be saved now, without a question that could no longer keep the session.
        WithoutSaveRequest,
    };

    State state() const { return m_state; }
    // A save request was answered; `saved`: the user let the session end and the settings
    // were saved (false: the user keeps the program, and with it the session).
    void saved(bool saved);
    // A logout whose save request was answered was cancelled after all: the next end of the
    // session saves again.
    void logoutCancelled();
    // A quit reached the application: what it is, and the program is ending from here. Where
    // no save request came first, `saveNow` saves the settings before the state moves on.
    Quit quit(const std::function<void()> &saveNow);
    // Whether a close goes through without the close question and without saving.
    bool closesUnasked() const { return m_state == State::Closing; }
    // The user's close went through (asked and saved): the program ends.
    void closed();

    // Calls `quitting` with every quit request to the application, before Qt acts on it, for
    // as long as `owner` lives.
    static void watchQuits(QObject *owner, std::function<void()> quitting);

private:
    State m_state = State::Running;
};
