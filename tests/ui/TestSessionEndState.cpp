#include "SessionEndState.h"

#include <QtTest>

using State = SessionEndState::State;
using Quit = SessionEndState::Quit;

namespace {

enum class Event
{
    Saved,
    Refused,
    LogoutCancelled,
    Quit,
    Closed,
};

// The state `from`, reached as the program reaches it.
SessionEndState reach(State from)
{
    SessionEndState end;
    if (from == State::SavedForSession)
        end.saved(true);
    else if (from == State::Closing)
        end.closed();
    return end;
}

} // namespace

// Every state of the program's end under every event: where it goes, whether a quit saves,
// and what a quit is taken for.
class TestSessionEndState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transitions_data();
    void transitions();
    void quitsAreWatched();
};

void TestSessionEndState::transitions_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<Event>("event");
    QTest::addColumn<State>("to");
    // For a quit: whether the settings are saved at it, and what it is.
    QTest::addColumn<bool>("savesAtQuit");
    QTest::addColumn<Quit>("quit");

    const auto row = [](const char *name, State from, Event event, State to, bool saves = false,
                        Quit quit = Quit::Own) {
        QTest::newRow(name) << from << event << to << saves << quit;
    };
    row("running, saved for a logout", State::Running, Event::Saved, State::SavedForSession);
    row("running, the user keeps the program", State::Running, Event::Refused, State::Running);
    row("running, a logout cancelled", State::Running, Event::LogoutCancelled, State::Running);
    row("running, the session ends it unasked", State::Running, Event::Quit, State::Closing, true,
        Quit::WithoutSaveRequest);
    row("running, the user closes", State::Running, Event::Closed, State::Closing);

    row("saved, saved again", State::SavedForSession, Event::Saved, State::SavedForSession);
    row("saved, kept at a second request", State::SavedForSession, Event::Refused,
        State::SavedForSession);
    row("saved, the logout cancelled", State::SavedForSession, Event::LogoutCancelled,
        State::Running);
    row("saved, the session ends it", State::SavedForSession, Event::Quit, State::Closing, false,
        Quit::AfterSaveRequest);
    row("saved, the user closes", State::SavedForSession, Event::Closed, State::Closing);

    row("closing, a save request", State::Closing, Event::Saved, State::Closing);
    row("closing, a refused save request", State::Closing, Event::Refused, State::Closing);
    row("closing, a logout cancelled", State::Closing, Event::LogoutCancelled, State::Closing);
    row("closing, its own quit", State::Closing, Event::Quit, State::Closing, false, Quit::Own);
    row("closing, closed again", State::Closing, Event::Closed, State::Closing);
}

void TestSessionEndState::transitions()
{
    QFETCH(State, from);
    QFETCH(Event, event);
    QFETCH(State, to);
    QFETCH(bool, savesAtQuit);
    QFETCH(Quit, quit);

    SessionEndState end = reach(from);
    QCOMPARE(end.state(), from);
    switch (event) {
    case Event::Saved:
        end.saved(true);
        break;
    case Event::Refused:
        end.saved(false);
        break;
    case Event::LogoutCancelled:
        end.logoutCancelled();
        break;
    case Event::Quit: {
        int saves = 0;
        State whileSaving = to;
        QCOMPARE(end.quit([&] {
            ++saves;
            whileSaving = end.state();
        }),
                 quit);
        QCOMPARE(saves, savesAtQuit ? 1 : 0);
        // Saved while still running: a box that a failed save opens is answered as before.
        if (savesAtQuit)
            QCOMPARE(whileSaving, State::Running);
        break;
    }
    case Event::Closed:
        end.closed();
        break;
    }
    QCOMPARE(end.state(), to);
    // Only a program that is ending lets a close through unasked.
    QCOMPARE(end.closesUnasked(), to == State::Closing);
}

void TestSessionEndState::quitsAreWatched()
{
    int quits = 0;
    auto owner = std::make_unique<QObject>();
    SessionEndState::watchQuits(owner.get(), [&] { ++quits; });
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QCOMPARE(quits, 1);
    // Neither another event of the application nor a quit sent to another object.
    QEvent other(QEvent::User);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &other);
    QObject elsewhere;
    QCoreApplication::sendEvent(&elsewhere, &quit);
    QCOMPARE(quits, 1);
    // Not once the owner is gone.
    owner.reset();
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QCOMPARE(quits, 1);
}

QTEST_GUILESS_MAIN(TestSessionEndState)
#include "TestSessionEndState.moc"
