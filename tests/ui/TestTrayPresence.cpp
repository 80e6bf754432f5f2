/*
 * Plays rows of steps against a TrayPresence that commands a fake window, then compares the state
 * it ends in and the log of what was done. Each data row gives the window's starting flags and its
 * steps; transitions() turns each step into a call or a changed flag. The fake logs each command
 * and feeds its iconic changes back into the presence, so calls run both ways. The presence leaves
 * some answers for the event loop's next turn, which a row must ask for with "turn"; one more turn
 * after the comparison shows that nothing was left over.
 */
#include "TrayPresence.h"

#include <QtTest>

using State = TrayPresence::State;
using Forward = TrayPresence::Forward;

namespace {

// A window as the toolkit keeps it: a state change the program asks for is reported at once,
// not spontaneous, before the window is shown; what it did is written down in words.
class FakeWindow : public TrayPresence::Window
{
public:
    // Declared first, so it is constructed before the flags below have their values: its
    // constructor may keep the reference but must not question the window.
    TrayPresence presence{*this};
    bool shown = true;
    bool iconic = false;
    bool exposed = true;
    bool tray = true;
    // Only the answer to reportsIconicState(): setIconic() calls windowStateChanged(false) even
    // when this is false.
    bool reports = true;
    QStringList done;

    bool isShown() const override { return shown; }
    bool isIconic() const override { return iconic; }
    bool isExposed() const override { return exposed; }
    bool trayAvailable() const override { return tray; }
    bool reportsIconicState() const override { return reports; }
    void hideIntoTray() override
    {
        done << QStringLiteral("hide");
        shown = false;
    }
    void minimizeToTaskbar() override
    {
        done << QStringLiteral("minimize");
        // On a hidden start isShown() still answers false during this report, because shown is set
        // afterwards.
        setIconic(true);
        shown = true;
    }
    void showFromTray() override
    {
        done << QStringLiteral("show");
        setIconic(false);
        shown = true;
    }
    void showNormalWindow() override
    {
        done << QStringLiteral("normal");
        setIconic(false);
    }
    void clearIconic() override
    {
        // Changes the same flag as showNormalWindow(), but under another word, so that a row can
        // tell which of the two was called.
        done << QStringLiteral("clear");
        setIconic(false);
    }
    void bringBack() override
    {
        done << QStringLiteral("bring back");
        // Runs inside the presence's own call when a tray goes, so restore() has to work while
        // trayAvailabilityChanged() is still on the stack.
        presence.restore();
    }

    // What the window manager reports of its own.
    void windowManagerSets(bool nowIconic)
    {
        // Not compared with the old value, unlike in setIconic(): the row with two "wm normal" in
        // a row needs the same report twice.
        iconic = nowIconic;
        presence.windowStateChanged(true);
    }
    // What the window does with another start's request.
    void secondStart()
    {
        // The log can gain a word before the answer is handled: in "clear, forward" the first
        // comes from clearIconic(), the second from this switch.
        switch (presence.comeForward()) {
        case Forward::Stay:
            done << QStringLiteral("stay");
            break;
        case Forward::BringBack:
            done << QStringLiteral("bring back");
            presence.restore();
            break;
        case Forward::BringForward:
            done << QStringLiteral("forward");
            break;
        }
    }

private:
    void setIconic(bool nowIconic)
    {
        // No change, no report: in "title bar, no tray" the window is already iconic when
        // minimizeToTaskbar() runs, so the presence hears only the window manager's report.
        if (nowIconic == iconic)
            return;
        iconic = nowIconic;
        presence.windowStateChanged(false);
    }
};

} // namespace

// The program's way into the tray (or the taskbar) and back, and what the window manager's
// reports mean meanwhile, each as a row of steps: where the presence ends and what it had the
// window do.
class TestTrayPresence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transitions_data();
    void transitions();
};

void TestTrayPresence::transitions_data()
{
    // The window at the start: shown or never mapped; a tray host there or not; iconic
    // states reported (X11) or not (Wayland).
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("reports");
    // Steps: "minimize", "restore", "activated", "wm iconic"/"wm normal" (the window
    // manager's report), "turn" (the event loop's next turn), "tray+"/"tray-" (told),
    // "tray gone" (not yet told), "unexposed", "second start", "close".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<State>("state");
    QTest::addColumn<QStringList>("done");

    const auto row = [](const char *name, bool shown, bool tray, bool reports, const QString &steps,
                        State state, const QString &done) {
        const auto list = [](const QString &words) {
            // Splitting an empty string would give one empty word, which is an unknown step and
            // matches no empty log.
            return words.isEmpty() ? QStringList() : words.split(QStringLiteral(", "));
        };
        // Follows the order of the addColumn() calls. The first three values are all bool, so
        // QTest would not notice two of them swapped.
        QTest::newRow(name) << shown << tray << reports << list(steps) << state << list(done);
    };
    const bool Shown = true, Hidden = false, Tray = true, NoTray = false, X11 = true,
               Wayland = false;

    // Into a tray and back.
    row("into a tray", Shown, Tray, X11, "minimize", State::Minimized, "hide");
    row("minimized once", Shown, Tray, X11, "minimize, minimize", State::Minimized, "hide");
    row("start into a tray", Hidden, Tray, X11, "minimize", State::Minimized, "hide");
    row("back from the tray, active", Shown, Tray, X11, "minimize, restore, activated",
        State::Shown, "hide, show");
    row("back from the tray, seen on screen", Shown, Tray, X11, "minimize, restore, wm normal",
        State::Shown, "hide, show");
    // Showing the window is not enough to end a restore: without an activation or the window
    // manager's normal report the state stays Restoring.
    row("back from the tray, not yet seen", Shown, Tray, X11, "minimize, restore", State::Restoring,
        "hide, show");
    row("restore while on screen", Shown, Tray, X11, "restore", State::Shown, "");
    // The iconic report is answered only at the turn, when showNormalWindow() logs "normal" and
    // clears iconic. The next two rows settle the matter before the turn, so neither logs it.
    row("back from the tray, iconified by its old hints: the restore goes on", Shown, Tray, X11,
        "minimize, restore, wm iconic, turn", State::Shown, "hide, show, normal");
    row("iconified by its old hints, then normal before the next turn", Shown, Tray, X11,
        "minimize, restore, wm iconic, wm normal, turn", State::Shown, "hide, show");
    row("iconified by its old hints, active before the next turn: left iconic", Shown, Tray, X11,
        "minimize, restore, wm iconic, activated, turn", State::Shown, "hide, show");
    row("minimized again before the restore was seen, into the tray", Shown, Tray, X11,
        "minimize, restore, minimize", State::MinimizedWhileRestoring, "hide, show, hide");
    // The activation may be the late echo of the earlier restore, so it must not bring the window
    // out again: no second "show".
    row("minimized again before the restore was seen, then active", Shown, Tray, X11,
        "minimize, restore, minimize, activated", State::Minimized, "hide, show, hide");
    // With the tray flag off, the second minimize goes to the taskbar and sets iconic while the
    // restore is still unseen; the turn undoes it with "normal".
    row("minimized again before the restore was seen, no tray: the restore goes on", Shown, Tray,
        X11, "minimize, restore, tray gone, minimize, turn", State::Shown,
        "hide, show, minimize, normal");

    // The title bar's minimize.
    row("title bar, a tray", Shown, Tray, X11, "wm iconic, turn", State::Minimized, "hide");
    row("title bar, no tray", Shown, NoTray, X11, "wm iconic, turn", State::Minimized, "minimize");
    row("title bar, undone before the next turn", Shown, Tray, X11, "wm iconic, wm normal, turn",
        State::Shown, "");

    // No tray: the taskbar.
    row("no tray: the taskbar", Shown, NoTray, X11, "minimize", State::Minimized, "minimize");
    row("no tray: restored from the taskbar", Shown, NoTray, X11, "minimize, wm normal",
        State::Shown, "minimize");
    // Ends in Shown with no further step, unlike a return from the tray, which waits in Restoring.
    row("no tray: shown again by the menu", Shown, NoTray, X11, "minimize, restore", State::Shown,
        "minimize, show");

    // A start into the taskbar, while the window manager maps the window.
    row("start iconic", Hidden, NoTray, X11, "minimize", State::StartingIconic, "minimize");
    row("start iconic, reported iconic", Hidden, NoTray, X11, "minimize, wm iconic",
        State::Minimized, "minimize");
    row("start iconic, then the user restores it", Hidden, NoTray, X11,
        "minimize, wm iconic, wm normal", State::Shown, "minimize");
    row("start iconic, mapped normal: minimized again", Hidden, NoTray, X11,
        "minimize, wm normal, turn", State::StartingIconic, "minimize, minimize");
    row("start iconic, mapped normal, then iconic", Hidden, NoTray, X11,
        "minimize, wm normal, turn, wm iconic", State::Minimized, "minimize, minimize");
    row("start iconic, normal three times: minimized again each time", Hidden, NoTray, X11,
        "minimize, wm normal, turn, wm normal, turn, wm normal, turn", State::StartingIconic,
        "minimize, minimize, minimize, minimize");
    // The first minimize and three repeats make four in the log. The fourth normal report brings
    // no fifth, and the window counts as Shown.
    row("start iconic, normal a fourth time: let be", Hidden, NoTray, X11,
        "minimize, wm normal, turn, wm normal, turn, wm normal, turn, wm normal, turn",
        State::Shown, "minimize, minimize, minimize, minimize");
    // Two reports before one turn cost a single repeat, so the log holds two minimizes, not three.
    row("start iconic, normal twice before a turn", Hidden, NoTray, X11,
        "minimize, wm normal, wm normal, turn", State::StartingIconic, "minimize, minimize");
    row("start iconic, restored by the menu", Hidden, NoTray, X11, "minimize, restore",
        State::Shown, "minimize, show");
    // No report could ever confirm the iconic start here, so the state must not wait in
    // StartingIconic.
    row("start minimized where no iconic state is reported", Hidden, NoTray, Wayland, "minimize",
        State::Minimized, "minimize");
    row("a shown window minimized is no start", Shown, NoTray, X11, "minimize, wm normal",
        State::Shown, "minimize");

    // A tray that comes or goes.
    row("tray goes with the window in it", Shown, Tray, X11, "minimize, tray-", State::Restoring,
        "hide, bring back, show");
    row("tray comes for the minimized window", Shown, NoTray, X11, "minimize, tray+",
        State::Minimized, "minimize, hide");
    // The window went from the taskbar into the tray with iconic still set, so showFromTray() does
    // report a change here; the row ends in Restoring all the same.
    row("tray comes, then goes again", Shown, NoTray, X11, "minimize, tray+, tray-",
        State::Restoring, "minimize, hide, bring back, show");
    // The tray is already gone when the window is minimized, so it sits on the taskbar, and the
    // later news of the tray must not bring it back.
    row("tray goes while minimized on the taskbar", Shown, Tray, X11, "tray gone, minimize, tray-",
        State::Minimized, "minimize");
    row("tray comes or goes while on screen", Shown, Tray, X11, "tray-, tray+", State::Shown, "");

    // Another start.
    row("second start, on screen", Shown, Tray, X11, "second start", State::Shown, "forward");
    row("second start, in the tray", Shown, Tray, X11, "minimize, second start", State::Minimized,
        "hide, stay");
    // Nobody told the presence that the tray went: comeForward() has to find it out by asking the
    // window.
    row("second start, in a tray gone", Shown, Tray, X11, "minimize, tray gone, second start",
        State::Restoring, "hide, bring back, show");
    // The fake's minimize leaves exposed true, as on a desktop that ignores the request. The
    // window is still visible, so its iconic state is cleared and it comes forward; the next row
    // clears exposed and it stays.
    row("second start, left on screen by a desktop without minimize", Shown, NoTray, Wayland,
        "minimize, second start", State::Shown, "minimize, clear, forward");
    row("second start, minimized off screen", Shown, NoTray, X11,
        "minimize, unexposed, second start", State::Minimized, "minimize, stay");
    row("second start, left on screen while restoring", Shown, Tray, X11,
        "minimize, restore, tray gone, minimize, second start", State::Shown,
        "hide, show, minimize, clear, forward");

    // A closed window stays closed.
    row("closed: no tray brings it back", Shown, Tray, X11, "close, tray-, second start",
        State::Shown, "stay");
}

void TestTrayPresence::transitions()
{
    QFETCH(bool, shown);
    QFETCH(bool, tray);
    QFETCH(bool, reports);
    QFETCH(QStringList, steps);
    QFETCH(State, state);
    QFETCH(QStringList, done);

    FakeWindow window;
    window.shown = shown;
    window.tray = tray;
    window.reports = reports;
    for (const QString &step : std::as_const(steps)) {
        if (step == u"minimize") {
            window.presence.minimize();
        } else if (step == u"restore") {
            window.presence.restore();
        } else if (step == u"activated") {
            window.presence.activated();
        } else if (step == u"wm iconic" || step == u"wm normal") {
            window.windowManagerSets(step == u"wm iconic");
        } else if (step == u"turn") {
            QCoreApplication::processEvents();
        } else if (step == u"tray+" || step == u"tray-") {
            // The flag changes before the call, since the presence may ask trayAvailable() while
            // it handles the news.
            window.tray = step == u"tray+";
            window.presence.trayAvailabilityChanged();
        } else if (step == u"tray gone") {
            window.tray = false;
        } else if (step == u"unexposed") {
            window.exposed = false;
        } else if (step == u"second start") {
            window.secondStart();
        } else if (step == u"close") {
            window.shown = false;
        } else {
            // QFAIL returns from the function, so a misspelt step fails its row instead of being
            // skipped.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    QCOMPARE(window.presence.state(), state);
    QCOMPARE(window.done, done);
    // Nothing left for a later turn.
    QCoreApplication::processEvents();
    QCOMPARE(window.presence.state(), state);
    QCOMPARE(window.done, done);
}

// A QCoreApplication is enough for processEvents(), and the fake window needs no display.
QTEST_GUILESS_MAIN(TestTrayPresence)
#include "TestTrayPresence.moc"
