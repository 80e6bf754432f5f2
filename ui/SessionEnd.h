#pragma once

class AlarmLogic;
class QGuiApplication;
class QObject;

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
        // Whether the program may ask the user now.
        virtual bool allowsInteraction() = 0;
        // The user refused: the session does not end.
        virtual void cancel() = 0;
        // Done asking: the session manager may go on with other programs.
        virtual void release() = 0;
    };

    static void answer(AlarmLogic &logic, Request &request);
    // Answers every commitDataRequest of the application for as long as context lives.
    static void connect(QGuiApplication &app, AlarmLogic &logic, QObject *context);
};
