/*
 * Drives the alarm window through keys, clicks, tray events and session requests, and checks what
 * the user would see and what the settings file holds. Each test builds a Window, which may write
 * the file first, then creates the form on a fake clock and timer and shows it. Time moves when a
 * test sets the clock. Where a box blocks its caller, the answer is arranged with whenModalOpens
 * before the step that opens it, and cleanup() fails the test if the box never came. The tray's
 * presence is static state, TTrayIcon::trayAvailableProbe, set by Window and cleared by its
 * destructor, so only one Window may live at a time.
 */
#include "AlarmTexts.h"
#include "GradientBanner.h"
#include "SessionEnd.h"
#include "TKikrikForm.h"
#include "TTrayIcon.h"
#include "Ticker.h"
#include "core/FakeView.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using namespace AlarmTexts;

namespace {

// The pollers of whenModalOpens that have not answered yet; each test's cleanup() ends them.
QObject *pendingAnswers()
{
    // Parent of the pollers, so that cleanup() can find them as children. It is made on first use,
    // since qApp must exist, and the QPointer turns null when the application deletes it.
    static QPointer<QObject> pending;
    if (!pending)
        pending = new QObject(qApp);
    return pending;
}
// Set by a poller whose deadline ran out; cleanup() reads it, clears it and reports the failure.
bool missedModal = false;

// Runs `answer` on the next modal box or dialog once it is up, from inside its own loop. A box
// that does not open within the deadline, or before the test ends, fails the test: the poller
// never lives on to answer a box of the next test.
void whenModalOpens(std::function<void(QWidget *)> answer)
{
    auto *poll = new QTimer(pendingAnswers());
    poll->setInterval(10);
    const QDeadlineTimer deadline(20'000);
    // Everything is captured by value because this function returns before the first timeout. The
    // answers themselves usually capture a test's locals by reference, so they must run before
    // that test returns.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, answer = std::move(answer)] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool open = modal && modal->isVisible();
        if (!open && !deadline.hasExpired())
            return;
        // Stopped before the answer runs: an answer may spin an event loop of its own, and a timer
        // still going would then answer a second time.
        poll->stop();
        // deleteLater() takes effect only when control is back in the event loop, so cleanup() may
        // still find this timer; the name tells it that the poller has finished.
        poll->setObjectName(QStringLiteral("done"));
        poll->deleteLater();
        if (open)
            answer(modal);
        else
            missedModal = true;
    });
    poll->start();
}

QString boxText(QWidget *modal)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    return box ? box->text() : QStringLiteral("<not a message box>");
}

// A window on the offscreen platform with its own Data.ini and a clock the test sets.
struct Window
{
    // A null ini writes no file, so the window starts as on a first run. An empty but non-null
    // string would create an empty file.
    explicit Window(const QString &ini = QString(), bool tray = true)
    {
        // Set before the form is created, so that the form never sees another answer, not even
        // while it is being built.
        TTrayIcon::trayAvailableProbe = [tray] {
            return tray;
        };
        if (!ini.isNull()) {
            QFile file(dir.filePath(DataFileName));
            if (file.open(QIODevice::WriteOnly))
                file.write(ini.toUtf8());
        }
        // The test drives the clock: the timer goes off only when it says so.
        form = std::make_unique<TKikrikForm>(TKikrikForm::Setup{
            clock, timer, logonStart, dir.filePath(DataFileName),
            TimeFormat::fromLocale(QLocale(QStringLiteral("sk_SK"))), QStringLiteral("/nowhere")});
        form->showAtStart();
        // Keyboard focus belongs to the active window, so the form is made active here instead of
        // waiting for the platform to do it.
        QApplication::setActiveWindow(form.get());
    }
    // The probe is shared by all windows, so it must not outlast this one. This body runs before
    // the members are destroyed, so the form is torn down with the probe already cleared.
    ~Window() { TTrayIcon::trayAvailableProbe = nullptr; }

    // A component of the window, found by its name as accessibility tools find it.
    template <typename T> T *child(const char *name) const
    {
        T *found = form->findChild<T *>(QLatin1String(name));
        // Ends the whole test program with the missing name. Callers therefore use the result
        // without a null check.
        if (!found)
            qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
        return found;
    }

    // Gives an empty string when the file cannot be opened, which looks the same as an empty file.
    QString ini() const
    {
        QFile file(dir.filePath(DataFileName));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Sets the clock first and then runs the form's tick as the timer would, so the tick reads the
    // new time. The date stays the same in all tests.
    void tickAt(QTime time)
    {
        clock.time = QDateTime(QDate(2026, 12, 15), time);
        form->TimerTimer();
    }

    // The order of the members matters. log comes before logonStart, which is built on it, and
    // form comes last, so it is destroyed first, while the folder, the clock and the timer it
    // works with still exist.
    QTemporaryDir dir;
    QStringList log;
    FakeClock clock;
    FakeWallClockTimer timer;
    FakeLogonStart logonStart{log};
    std::unique_ptr<TKikrikForm> form;
};

// A session manager's side of the conversation, as the test sets and sees it.
struct FakeSessionRequest : SessionEnd::Request
{
    // The only input, set before the request is handed over; the other three flags record what was
    // done with the request.
    bool interaction = false;
    bool interactionAsked = false;
    bool cancelled = false;
    bool released = false;
    bool allowsInteraction() override
    {
        // Noted whatever the answer is, since the mere asking is what a test wants to know about.
        interactionAsked = true;
        return interaction;
    }
    void cancel() override { cancelled = true; }
    void release() override { released = true; }
};

// Active=true makes the window start armed, with no click on the button and so without its being
// hidden into the tray.
const QString ArmedIni =
    QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=prvý\n[Stav]\nActive=true\n");

} // namespace

class TestKikrikForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void layoutAndTexts();
    void escHidesIntoTray_data();
    void escHidesIntoTray();
    void escOnCheckBoxDoesNothing();
    void withoutTrayMinimizeKeepsTaskbarWindow();
    void trayDoubleClickRestoresFocus();
    void secondStartRequest_data();
    void secondStartRequest();
    void tabOrder_data();
    void tabOrder();
    void soundFieldKeepsItsPlaceInTabOrder();
    void armedViewDisablesInputs();
    void emptyTextWarns();
    void closeQuery_data();
    void closeQuery();
    void closeWithUnwritableSettingsStillQuits();
    void sessionEndAnswers_data();
    void sessionEndAnswers();
    void sessionEndFollowsTheApplicationSignal();
    void sessionEnd_data();
    void sessionEnd();
    void trayComesAndGoes_data();
    void trayComesAndGoes();
    void soundDialogPresetAndCancel();
    void trayMenuOnlyWhileHidden();
    void textLimitRestrainsTypingOnly();
    void clockKeepsRunningWhileAlarmBoxIsOpen();
    void showingPutsTheTimeOnTheLabelBeforePaint();
    void timerFollowsTheWindow();
    void clockDoubleClickSetsPicker();
};

// Qt Test calls this slot after each test function and after each row of a table, so a poller
// cannot reach the next row.
void TestKikrikForm::cleanup()
{
    const QList<QTimer *> polls = pendingAnswers()->findChildren<QTimer *>();
    const bool unanswered = std::any_of(polls.begin(), polls.end(), [](const QTimer *poll) {
        return poll->objectName() != u"done";
    });
    // Deletes the finished timers too; deleting one directly also drops its pending deleteLater().
    qDeleteAll(polls);
    // Read and reset in one step, so that one missed box does not fail the tests after it.
    const bool missed = std::exchange(missedModal, false);
    // Comes last because a failing QVERIFY2 returns at once and would skip the clearing above.
    QVERIFY2(!unanswered && !missed, "a box or dialog the test waited for never opened");
}

void TestKikrikForm::layoutAndTexts()
{
    Window w;
    TKikrikForm &f = *w.form;
    QCOMPARE(f.windowTitle(), TitleOff);
    QCOMPARE(f.size(), QSize(177, 241));
    QVERIFY(f.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Centred on the screen by its frame, once the frame is there.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(f.frameGeometry().size() != f.size());
    // Waits, as the window may be moved only after it is shown. One pixel is allowed because
    // QRect::center() rounds: a width of 177 starting at 0 has its centre at 88, an even width has
    // no middle pixel.
    QTRY_VERIFY2(qAbs(f.frameGeometry().center().x() - available.center().x()) <= 1 &&
                     qAbs(f.frameGeometry().center().y() - available.center().y()) <= 1,
                 qPrintable(QStringLiteral("frame at %1,%2")
                                .arg(f.frameGeometry().x())
                                .arg(f.frameGeometry().y())));
    QCOMPARE(w.child<QPushButton>("Active")->text(), CaptionOff);
    QCOMPARE(w.child<QPushButton>("Select")->text(), QStringLiteral("&Vyber"));
    QCOMPARE(w.child<QGroupBox>("GroupBox")->title(), QStringLiteral("Kikrik nastavený na:"));
    QCOMPARE(w.child<QLabel>("Label3")->text(), QStringLiteral("Text:"));
    QCOMPARE(w.child<QCheckBox>("RepeatBox")->toolTip(), QStringLiteral("Opakovať zvuk alarmu"));
    QVERIFY(w.child<QLineEdit>("Zvuk")->isReadOnly());
    QCOMPARE(w.child<QLineEdit>("Text")->maxLength(), 50);
    QCOMPARE(w.child<QFileDialog>("Open")->windowTitle(),
             QStringLiteral("Otvoriť súbor so zvukom"));
    // WAV first, as always; the other formats the decoder reads after it.
    const QStringList filters = w.child<QFileDialog>("Open")->nameFilters();
    // value() gives an empty string when the list is too short, so a missing filter shows up as a
    // failed comparison.
    QCOMPARE(filters.value(0), QStringLiteral("*.wav (*.wav)"));
    QCOMPARE(filters.size(), 2);
    QVERIFY(filters.value(1).contains(QStringLiteral("*.oga")));
    QVERIFY(filters.value(1).contains(QStringLiteral("*.flac")));
    QVERIFY(!filters.value(1).contains(QStringLiteral("*.wav ")));
    QCOMPARE(w.child<QAction>("Polozka1")->text(), QStringLiteral("&Zobraziť kikrik"));
    QCOMPARE(w.child<QMenu>("PopupMenu")->defaultAction(), w.child<QAction>("Polozka1"));
    QCOMPARE(w.child<QAction>("Polozka2")->text(), QStringLiteral("&Ukončiť"));
    QCOMPARE(w.child<TTrayIcon>("TrayIcon")->Hint(), HintOff);
    QVERIFY(!w.child<GradientBanner>("YusoftGradientButton1")->isEnabled());
    QCOMPARE(w.child<QLabel>("Cas")->geometry(), QRect(0, 0, 177, 44));
    QCOMPARE(w.child<QPushButton>("Active")->geometry(), QRect(8, 184, 161, 25));
    QCOMPARE(w.child<QTimeEdit>("TimeCas")->parentWidget(), w.child<QGroupBox>("GroupBox"));
    // A child's geometry counts from its parent, so these are coordinates inside GroupBox, not
    // inside the window.
    QCOMPARE(w.child<QTimeEdit>("TimeCas")->geometry(), QRect(32, 18, 97, 27));
}

void TestKikrikForm::escHidesIntoTray_data()
{
    QTest::addColumn<QString>("control");
    // One row for the window itself and for each listed control. RepeatBox is left out on purpose:
    // Esc does nothing there, see escOnCheckBoxDoesNothing.
    for (const char *name : {"KikrikForm", "TimeCas", "Text", "Active", "Select", "Zvuk"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestKikrikForm::escHidesIntoTray()
{
    QFETCH(QString, control);
    Window w;
    // findChild looks only below the form, so the form itself has to be picked by comparing its
    // own name.
    QWidget *target =
        control == w.form->objectName() ? w.form.get() : w.form->findChild<QWidget *>(control);
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key_Escape);
    // Two separate facts: the program counts as minimized, and the window is gone from the screen.
    // Without a tray only the first holds, see withoutTrayMinimizeKeepsTaskbarWindow.
    QVERIFY(w.form->isApplicationMinimized());
    QVERIFY(!w.form->isVisible());
}

void TestKikrikForm::escOnCheckBoxDoesNothing()
{
    Window w;
    w.child<QCheckBox>("RepeatBox")->setFocus();
    QTest::keyClick(w.child<QCheckBox>("RepeatBox"), Qt::Key_Escape);
    QVERIFY(!w.form->isApplicationMinimized());
    QVERIFY(w.form->isVisible());
}

void TestKikrikForm::withoutTrayMinimizeKeepsTaskbarWindow()
{
    Window w(QString(), /*tray=*/false);
    QTest::keyClick(w.child<QLineEdit>("Text"), Qt::Key_Escape);
    QVERIFY(w.form->isApplicationMinimized());
    // Still a window the user can reach from the taskbar.
    QVERIFY(w.form->isVisible());
    // Qt still calls a minimized widget visible, so both checks are needed: the one above says
    // that it was not hidden, this one that it was really minimized.
    QVERIFY(w.form->isMinimized());
    w.form->Polozka1Click();
    QVERIFY(!w.form->isApplicationMinimized());
    QVERIFY(!w.form->isMinimized());
}

void TestKikrikForm::trayDoubleClickRestoresFocus()
{
    Window w;
    // Not the field that has the focus at start, which is Active (see tabOrder). Otherwise a form
    // that merely set its default focus again would pass.
    w.child<QLineEdit>("Text")->setFocus();
    QTest::keyClick(w.child<QLineEdit>("Text"), Qt::Key_Escape);
    QVERIFY(!w.form->isVisible());
    w.child<TTrayIcon>("TrayIcon")->handleActivation(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->isApplicationMinimized());
    // Hiding took the activation away, and without it no widget of the form would get the focus
    // back.
    QApplication::setActiveWindow(w.form.get());
    QTRY_COMPARE(QApplication::focusWidget(), w.child<QLineEdit>("Text"));
    // On screen, the double-click only brings it to the front.
    w.child<TTrayIcon>("TrayIcon")->handleActivation(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.form->isVisible());
}

void TestKikrikForm::secondStartRequest_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("trayStays");
    QTest::addColumn<bool>("shownAfter");
    QTest::newRow("on screen") << false << true << true;
    // A second start leaves a window in a live tray where it is. In the next row the tray has gone
    // and the user could no longer reach the window, so the same request shows it.
    QTest::newRow("in the tray") << true << true << false;
    QTest::newRow("in a tray that went away") << true << false << true;
}

void TestKikrikForm::secondStartRequest()
{
    QFETCH(bool, hidden);
    QFETCH(bool, trayStays);
    QFETCH(bool, shownAfter);
    Window w;
    if (hidden)
        QTest::keyClick(w.child<QPushButton>("Active"), Qt::Key_Escape);
    QCOMPARE(w.form->isVisible(), !hidden);
    // Changes the answer without emitting availabilityChanged, so comeForward() has to find out
    // for itself that the tray is gone.
    TTrayIcon::trayAvailableProbe = [trayStays] {
        return trayStays;
    };
    w.form->comeForward();
    QCOMPARE(w.form->isVisible(), shownAfter);
    QCOMPARE(w.form->isApplicationMinimized(), !shownAfter);
}

void TestKikrikForm::tabOrder_data()
{
    QTest::addColumn<bool>("armed");
    // The names that have the focus after each press of Tab, starting from Active. The first row
    // goes once round the circle and one step further; Zvuk is not part of it.
    QTest::addColumn<QStringList>("sequence");
    QTest::newRow("off") << false
                         << QStringList{QStringLiteral("TimeCas"), QStringLiteral("Text"),
                                        QStringLiteral("Select"),  QStringLiteral("RepeatBox"),
                                        QStringLiteral("Active"),  QStringLiteral("TimeCas")};
    // Armed, the other inputs are disabled, so Tab has nowhere to go and stays on Active.
    QTest::newRow("armed") << true
                           << QStringList{QStringLiteral("Active"), QStringLiteral("Active")};
}

void TestKikrikForm::tabOrder()
{
    QFETCH(bool, armed);
    QFETCH(QStringList, sequence);
    Window w(armed ? QStringLiteral("[Nastavenie]\nTime=7:00:00\n[Stav]\nActive=true\n")
                   : QString());
    // Tab moves the focus only within an active window, so the presses must wait for the
    // activation and then for the starting focus.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QTRY_COMPARE(QApplication::focusWidget(), w.child<QPushButton>("Active"));
    for (const QString &next : sequence) {
        // Sent to whichever widget has the focus now, so each press goes on from where the one
        // before ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void TestKikrikForm::soundFieldKeepsItsPlaceInTabOrder()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    auto *zvuk = w.child<QLineEdit>("Zvuk");
    // Zvuk lies between Select and RepeatBox: once focused, Tab leads on to RepeatBox and
    // Shift+Tab back to Select, although neither key leads into it. The click is repeated in each
    // round because the first key has moved the focus away.
    for (const auto &[key, next] :
         {std::pair{Qt::Key_Tab, "RepeatBox"}, std::pair{Qt::Key_Backtab, "Select"}}) {
        // Clicked, as it is not reached with Tab.
        QTest::mouseClick(zvuk, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), zvuk);
        QTest::keyClick(zvuk, key);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }
}

void TestKikrikForm::armedViewDisablesInputs()
{
    Window w;
    TKikrikForm &f = *w.form;
    auto *active = w.child<QPushButton>("Active");
    auto *tray = w.child<TTrayIcon>("TrayIcon");
    const QList<QWidget *> inputs = {w.child<QTimeEdit>("TimeCas"), w.child<QLineEdit>("Text"),
                                     w.child<QLineEdit>("Zvuk"), w.child<QCheckBox>("RepeatBox"),
                                     w.child<QPushButton>("Select")};
    // Without a text the click below would bring up the warning tested in emptyTextWarns and arm
    // nothing.
    w.child<QLineEdit>("Text")->setText(QStringLiteral("Vstávaj"));
    w.child<QTimeEdit>("TimeCas")->setTime(QTime(6, 30));
    QTest::mouseClick(active, Qt::LeftButton);
    QCOMPARE(f.windowTitle(), TitleArmed);
    QCOMPARE(active->text(), CaptionArmed);
    // The hour has no leading zero in the hint, unlike on the clock label, which shows 07:00:02 in
    // clockKeepsRunningWhileAlarmBoxIsOpen.
    QCOMPARE(tray->Hint(), HintArmedPrefix + QStringLiteral("6:30:00"));
    QCOMPARE(tray->toolTip(), HintArmedPrefix + QStringLiteral("6:30:00"));
    for (QWidget *input : inputs)
        QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    // Has to stay enabled, since the same button disarms the alarm below.
    QVERIFY(active->isEnabled());
    QVERIFY(!f.isVisible()); // hidden into the tray

    // Bringing the window back leaves the alarm armed. Had it disarmed, the click that follows
    // would arm again and the title would not be TitleOff.
    f.Polozka1Click();
    QTest::mouseClick(active, Qt::LeftButton);
    QCOMPARE(f.windowTitle(), TitleOff);
    QCOMPARE(tray->Hint(), HintOff);
    for (QWidget *input : inputs)
        QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(f.isVisible()); // disarming leaves the window where it is
}

void TestKikrikForm::emptyTextWarns()
{
    Window w;
    const QString before = w.ini();
    QString seen;
    // The click below returns only after the warning is closed, so the answer must be in place
    // first. For the same reason seen can be compared right after the click, without waiting.
    whenModalOpens([&](QWidget *modal) {
        seen = boxText(modal) + u'|' + modal->windowTitle();
        static_cast<QDialog *>(modal)->accept();
    });
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    QCOMPARE(seen, QStringLiteral("Nezadali ste text!|Kikrik"));
    QCOMPARE(w.child<QPushButton>("Active")->text(), CaptionOff);
    QVERIFY(w.form->isVisible());
    // A refused arming writes nothing: the file is the same, byte for byte of its text, as before
    // the click.
    QCOMPARE(w.ini(), before);
}

void TestKikrikForm::closeQuery_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("off closes without asking") << false << QMessageBox::NoButton << true;
    QTest::newRow("armed, yes") << true << QMessageBox::Yes << true;
    QTest::newRow("armed, no") << true << QMessageBox::No << false;
}

void TestKikrikForm::closeQuery()
{
    QFETCH(bool, armed);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, closes);

    Window w(armed ? QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=x\n[Stav]\nActive=true\n")
                   : QString());
    QString asked;
    // NoButton means that no box is expected. No poller is set then, because one left unanswered
    // would make cleanup() fail the row.
    if (answer != QMessageBox::NoButton) {
        whenModalOpens([&](QWidget *modal) {
            asked = boxText(modal);
            auto *box = qobject_cast<QMessageBox *>(modal);
            box->button(answer)->click();
        });
    }
    // close() asks inside the call and gives false when the question is answered with No.
    const bool closed = w.form->close();
    QCOMPARE(closed, closes);
    QCOMPARE(asked, armed ? QuitWhileArmed : QString());
    // Quitting does not disarm: after Yes the file still ends in Active=true, so the next start is
    // armed again, as with the file this test began from.
    if (closes)
        QVERIFY(w.ini().endsWith(armed ? QStringLiteral("Active=true\n")
                                       : QStringLiteral("Active=false\n")));
    else
        QCOMPARE(w.child<QPushButton>("Active")->text(), CaptionArmed);
}

void TestKikrikForm::closeWithUnwritableSettingsStillQuits()
{
    Window w;
    // The window has written the file by now although the test gave it none, or remove() would
    // fail here. A directory under the same name then makes the save at closing fail.
    QVERIFY(QFile::remove(w.dir.filePath(DataFileName)));
    QVERIFY(QDir(w.dir.path()).mkdir(DataFileName)); // the file cannot be replaced now
    QString shown;
    whenModalOpens([&](QWidget *modal) {
        shown = boxText(modal);
        static_cast<QDialog *>(modal)->accept();
    });
    // The failed save is reported in a box, yet close() still gives true: settings that cannot be
    // written do not keep the program open.
    QVERIFY(w.form->close());
    QCOMPARE(shown, QStringLiteral("Unable to write to %1.").arg(w.dir.filePath(DataFileName)));
    QVERIFY(!w.form->isVisible());
}

void TestKikrikForm::sessionEndAnswers_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("cancelled");
    // Whether the text typed after the start reached the file, that is, whether the request led to
    // a save.
    QTest::addColumn<bool>("saved");
    QTest::newRow("armed, may ask, yes") << true << true << QMessageBox::Yes << false << true;
    QTest::newRow("armed, may ask, no") << true << true << QMessageBox::No << true << false;
    // An armed alarm without leave to ask does not stop the logout: no box opens, and the state is
    // saved as after Yes.
    QTest::newRow("armed, may not ask") << true << false << QMessageBox::NoButton << false << true;
    QTest::newRow("off") << false << true << QMessageBox::NoButton << false << true;
}

void TestKikrikForm::sessionEndAnswers()
{
    QFETCH(bool, armed);
    QFETCH(bool, interaction);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, cancelled);
    QFETCH(bool, saved);

    Window w(armed ? ArmedIni : QString());
    // The field is disabled while armed, but setText() works all the same. The new text is now in
    // the field and not in the file, so finding it there later proves a save.
    w.child<QLineEdit>("Text")->setText(QStringLiteral("typed later"));
    QString asked;
    if (answer != QMessageBox::NoButton) {
        whenModalOpens([&](QWidget *modal) {
            asked = boxText(modal);
            qobject_cast<QMessageBox *>(modal)->button(answer)->click();
        });
    }
    FakeSessionRequest request;
    request.interaction = interaction;
    SessionEnd::answer(*w.form, request);

    // Leave to talk holds the whole logout up: asked for only when there is a question.
    QCOMPARE(request.interactionAsked, armed);
    QCOMPARE(asked, armed && interaction ? QuitWhileArmed : QString());
    QCOMPARE(request.cancelled, cancelled);
    // Leave to talk is handed back with the answer; a refusal hands it back by cancelling,
    // as a release first would let the logout go on.
    QCOMPARE(request.released, armed && interaction && !cancelled);
    QCOMPARE(w.ini().contains(QStringLiteral("Text=typed later\n")), saved);
    // Holds after No as well: nothing was saved then, and the file still has the Active=true it
    // started with.
    QVERIFY(w.ini().endsWith(armed ? QStringLiteral("Active=true\n")
                                   : QStringLiteral("Active=false\n")));
    // Neither answer disarms the alarm; after No the program goes on exactly as it was.
    QCOMPARE(w.form->logic().isArmed(), armed);
}

void TestKikrikForm::sessionEndFollowsTheApplicationSignal()
{
    Window w(ArmedIni);
    // Connects the form to the application's commitDataRequest signal, so this test goes through
    // the real wiring, where sessionEndAnswers calls the answering function directly.
    SessionEnd::connect(*qApp, *w.form);
    w.child<QLineEdit>("Text")->setText(QStringLiteral("typed later"));
    // The application's own session manager; here, on the offscreen platform, it allows no
    // questions.
    auto *manager = qApp->findChild<QSessionManager *>();
    QVERIFY(manager);
    QVERIFY(!manager->allowsInteraction());

    // The slot runs within this statement, so the file can be read straight after it.
    Q_EMIT qApp->commitDataRequest(*manager);
    // The whole file is compared: the save also writes Alarm and Repeat, which were not in the
    // file at the start, with their empty and false values.
    QCOMPARE(w.ini(), QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=typed later\nAlarm=\n"
                                     "Repeat=false\n[Stav]\nActive=true\n"));
}

void TestKikrikForm::sessionEnd_data()
{
    QTest::addColumn<bool>("saveRequest");
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // The number of boxes over the whole row, save request and end together; keeps means that the
    // user refused and the window stays.
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("save request, yes, end") << true << true << QMessageBox::Yes << 1 << false;
    QTest::newRow("save request, no") << true << true << QMessageBox::No << 1 << true;
    // The answer in a row with no questions is never used; it is there only to fill the column.
    QTest::newRow("save request without questions, end")
        << true << false << QMessageBox::Yes << 0 << false;
    QTest::newRow("end without a save request") << false << true << QMessageBox::Yes << 0 << false;
}

void TestKikrikForm::sessionEnd()
{
    QFETCH(bool, saveRequest);
    QFETCH(bool, mayAsk);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(int, questions);
    QFETCH(bool, keeps);

    // The session manager's end reaches the program as a quit, which Qt answers by closing
    // every window; a real quit here would stop every event loop of the later tests.
    struct QuitAsQtDoes : QObject
    {
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Takes only the Quit sent to the application itself. Events of other kinds or for
            // other objects go on as usual.
            if (watched != qApp || event->type() != QEvent::Quit)
                return false;
            QApplication::closeAllWindows();
            // True ends the event here, so it never reaches the application, whose own handling
            // would stop the event loops.
            return true;
        }
    } quitAsQtDoes;
    qApp->installEventFilter(&quitAsQtDoes); // before the window's: runs after it

    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=x\n[Stav]\nActive=true\n"));
    const QString ini = w.dir.filePath(DataFileName);
    QVERIFY(QFile::remove(ini)); // every save writes it anew
    int asked = 0;
    // A repeating timer instead of whenModalOpens: some rows expect no box, which whenModalOpens
    // would report as a failure, and a second, unwanted box must be counted rather than left open.
    QTimer answering;
    connect(&answering, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Null when nothing is open or when the open widget is not a message box; the timer then
        // just looks again 10 ms later.
        if (!box || !box->isVisible())
            return;
        ++asked;
        QCOMPARE(box->text(), QuitWhileArmed);
        box->button(answer)->click();
    });
    answering.start(10);

    if (saveRequest) {
        QCOMPARE(w.form->sessionQuestionDue(), true);
        // True means that the session may end. Any box is asked and answered inside the call, so
        // asked is up to date on the next line.
        QCOMPARE(w.form->sessionCommit(mayAsk), !keeps);
        QCOMPARE(asked, questions);
        // Saved only if the session goes on to end; a refusal leaves the file unwritten.
        QCOMPARE(QFile::exists(ini), !keeps);
        if (keeps) {
            QVERIFY(w.form->isVisible());
            QCOMPARE(w.child<QPushButton>("Active")->text(), CaptionArmed);
            // This branch returns early, so it has to take the filter off the application itself.
            qApp->removeEventFilter(&quitAsQtDoes);
            return;
        }
        // Removed once more, so that a file found at the end could only come from a second save.
        QVERIFY(QFile::remove(ini));
    }
    QEvent quit(QEvent::Quit);
    // Delivered at once and not queued, so the windows have been closed by the time it returns.
    QCoreApplication::sendEvent(qApp, &quit);
    qApp->removeEventFilter(&quitAsQtDoes);
    QCOMPARE(asked, questions); // the end itself asks nothing
    QVERIFY(!w.form->isVisible());
    // Saved exactly once: at the save request, or at the end when none came.
    QCOMPARE(QFile::exists(ini), !saveRequest);
}

void TestKikrikForm::trayComesAndGoes_data()
{
    QTest::addColumn<bool>("trayBefore");
    QTest::addColumn<bool>("trayAfter");
    QTest::addColumn<bool>("shownAfter");
    QTest::addColumn<bool>("minimizedAfter");
    // The window must not be lost with the tray, so it comes back to the screen and no longer
    // counts as minimized.
    QTest::newRow("tray goes with the window in it") << true << false << true << false;
    // The other way round, a window minimized to the taskbar moves into the new tray: it is hidden
    // but stays minimized.
    QTest::newRow("tray appears for a minimized window") << false << true << false << true;
}

void TestKikrikForm::trayComesAndGoes()
{
    QFETCH(bool, trayBefore);
    QFETCH(bool, trayAfter);
    QFETCH(bool, shownAfter);
    QFETCH(bool, minimizedAfter);
    Window w(QString(), trayBefore);
    QTest::keyClick(w.child<QPushButton>("Active"), Qt::Key_Escape);
    QVERIFY(w.form->isApplicationMinimized());
    // With a tray Esc hid the window; without one it is only minimized, which still counts as
    // visible.
    QCOMPARE(w.form->isVisible(), !trayBefore);

    TTrayIcon::trayAvailableProbe = [trayAfter] {
        return trayAfter;
    };
    // Emitted after the probe has changed, so that a slot which asks for the availability again
    // gets the same answer as the signal carries.
    Q_EMIT w.child<TTrayIcon>("TrayIcon")->availabilityChanged(trayAfter);
    QCOMPARE(w.form->isVisible(), shownAfter);
    QCOMPARE(w.form->isApplicationMinimized(), minimizedAfter);
    // Either way, Esc now does what the tray allows.
    if (shownAfter) {
        // Reached by the first row alone, where the tray is gone, so Esc minimizes the window
        // instead of hiding it.
        QTest::keyClick(w.child<QPushButton>("Active"), Qt::Key_Escape);
        QVERIFY(w.form->isMinimized());
    }
}

void TestKikrikForm::soundDialogPresetAndCancel()
{
    QTemporaryDir sounds;
    const QString ring = sounds.filePath(QStringLiteral("ring.wav"));
    const QString gong = sounds.filePath(QStringLiteral("gong.wav"));
    for (const QString &path : {ring, gong}) {
        QFile file(path);
        // Opening for writing creates the file. It stays empty, as the dialog only needs it to
        // exist.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nAlarm=%1\n").arg(ring));
    // The field shows the bare file name, while the logic keeps the full path, as the checks of
    // AlarmSound() below show.
    QCOMPARE(w.child<QLineEdit>("Zvuk")->text(), QStringLiteral("ring.wav"));

    QString folder, preset;
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // Read before reject(), while the dialog still stands as SelectClick() prepared it: in the
        // folder of the current sound and with that file selected.
        folder = dialog->directory().absolutePath();
        preset = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    w.form->SelectClick();
    QCOMPARE(folder, sounds.path());
    QCOMPARE(preset, ring);
    // Cancelling keeps the sound that was set before.
    QCOMPARE(w.form->logic().AlarmSound(), ring);

    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // As a user would: the name typed into the dialog's file name field.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // A name without a folder is taken from the dialog's current one, the folder of ring.wav,
        // so the sound ends up as the full path of gong.wav. The field looked up above belongs to
        // Qt's own dialog; a native one would not have it.
        name->setText(QStringLiteral("gong.wav"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    w.form->SelectClick();
    QCOMPARE(w.form->logic().AlarmSound(), gong);
    QCOMPARE(w.child<QLineEdit>("Zvuk")->text(), QStringLiteral("gong.wav"));
}

void TestKikrikForm::trayMenuOnlyWhileHidden()
{
    Window w;
    w.child<TTrayIcon>("TrayIcon")->handleActivation(QSystemTrayIcon::Context);
    QVERIFY(!w.child<QMenu>("PopupMenu")->isVisible());

    QTest::keyClick(w.child<QPushButton>("Active"), Qt::Key_Escape);
    w.child<TTrayIcon>("TrayIcon")->handleActivation(QSystemTrayIcon::Context);
    QTRY_VERIFY(w.child<QMenu>("PopupMenu")->isVisible());
    // The action below is triggered from code and not picked in the menu, so the open menu is
    // closed by hand first.
    w.child<QMenu>("PopupMenu")->hide();

    w.child<QAction>("Polozka1")->trigger();
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->isApplicationMinimized());
}

void TestKikrikForm::textLimitRestrainsTypingOnly()
{
    // Ten characters over the field's limit of 50. QLineEdit itself also cuts a text set from code
    // to maxLength, so the comparison below holds only as long as the form sees to it that a
    // stored text is not cut.
    const QString stored(60, u'ž');
    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=%1\n").arg(stored));
    QCOMPARE(w.child<QLineEdit>("Text")->text(), stored);

    w.child<QLineEdit>("Text")->clear();
    // Of the 60 typed characters the first 50 are taken and the rest ignored.
    QTest::keyClicks(w.child<QLineEdit>("Text"), QString(60, u'a'));
    QCOMPARE(w.child<QLineEdit>("Text")->text().size(), 50);
}

void TestKikrikForm::clockKeepsRunningWhileAlarmBoxIsOpen()
{
    Window w;
    w.child<QLineEdit>("Text")->setText(QStringLiteral("Vstávaj"));
    w.child<QTimeEdit>("TimeCas")->setTime(QTime(7, 0));
    // The clock has to stand before the alarm when it is armed: from 6:59:59.801 to 7:00:00 there
    // are 199 ms left, so the next tick is the one that fires.
    w.tickAt(QTime(6, 59, 59, 801));
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    QVERIFY(!w.form->isVisible());

    // The tick that fires returns at once with the box open, so the next ticks run.
    w.tickAt(QTime(7, 0, 0, 1));
    // Looked up directly, with no whenModalOpens, because this box does not block the tick that
    // opened it.
    QWidget *box = QApplication::activeModalWidget();
    QVERIFY(box);
    QCOMPARE(boxText(box), QStringLiteral("Vstávaj"));
    QVERIFY(w.form->isVisible()); // back from the tray
    // Firing disarms: the title is already back to TitleOff while the box is still open.
    QCOMPARE(w.form->windowTitle(), TitleOff);
    w.tickAt(QTime(7, 0, 1, 1));
    w.tickAt(QTime(7, 0, 2, 1));
    QCOMPARE(w.child<QLabel>("Cas")->text(), QStringLiteral("07:00:02"));
    // Still the same box, so the two later ticks have not opened another one.
    QCOMPARE(QApplication::activeModalWidget(), box);
    static_cast<QDialog *>(box)->accept();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

namespace {

// The clock label's text each time it is painted.
struct PaintWatch : QObject
{
    // Watches from outside, as an event filter, so the label needs no subclass. The watch must not
    // be used after its label is gone.
    explicit PaintWatch(QLabel *label) : label(label) { label->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter sees the event before the label does, so this is the text about to be painted.
        if (watched == label && event->type() == QEvent::Paint)
            painted << label->text();
        // False passes the event on, so the label is painted as usual.
        return false;
    }
    QLabel *label;
    QStringList painted;
};

} // namespace

void TestKikrikForm::showingPutsTheTimeOnTheLabelBeforePaint()
{
    Window w;
    // Puts 07:00:00 on the label, so that a stale text in the first paint would be recognised.
    w.tickAt(QTime(7, 0, 0, 1));
    w.form->minimizeApplication();
    QVERIFY(!w.form->isVisible());

    // Hours later, back from the tray: the very first paint shows the time of the showing.
    w.clock.time = QDateTime(QDate(2026, 12, 15), QTime(9, 41, 5, 300));
    // Installed while the window is hidden and the clock already moved, without a tick, so the
    // first recorded paint comes from the showing itself.
    PaintWatch watch(w.child<QLabel>("Cas"));
    w.form->Polozka1Click();
    QTRY_VERIFY(!watch.painted.isEmpty());
    // 9:41:05.300 is shown as 09:41:05: the label drops the fraction and does not round.
    QCOMPARE(watch.painted.first(), QStringLiteral("09:41:05"));
}

void TestKikrikForm::timerFollowsTheWindow()
{
    Window w;
    const auto at = [](QTime time) {
        return QDateTime(QDate(2026, 12, 15), time);
    };
    // On screen since 07:00: the start of every second.
    w.timer.runUntil(w.clock, at(QTime(7, 0, 3, 500)));
    // Running to 7:00:03.500 passes the tick at second 3 and stops before the one at second 4,
    // which is where the timer must aim next.
    QCOMPARE(w.child<QLabel>("Cas")->text(), QStringLiteral("07:00:03"));
    QCOMPARE(w.timer.aim(), at(QTime(7, 0, 4)).toMSecsSinceEpoch());

    // Hidden and Off: no timer at all.
    QTest::keyClick(w.child<QPushButton>("Active"), Qt::Key_Escape);
    QVERIFY(!w.form->isVisible());
    // An empty optional means that no wake-up is set: there is no clock to show and no alarm to
    // wait for.
    QCOMPARE(w.timer.aim(), std::nullopt);

    // Armed into the tray: one timer, at the alarm's second; it brings the window back.
    w.form->Polozka1Click();
    w.child<QLineEdit>("Text")->setText(QStringLiteral("Vstávaj"));
    w.child<QTimeEdit>("TimeCas")->setTime(QTime(7, 30));
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    QVERIFY(!w.form->isVisible());
    // 7:30:00 itself and not the next second: while hidden, the ticks in between would have
    // nothing to show.
    QCOMPARE(w.timer.aim(), at(QTime(7, 30)).toMSecsSinceEpoch());
    // Runs 2 ms past the alarm. The call returns with the box open, so the checks below see the
    // window just after the firing.
    w.timer.runUntil(w.clock, at(QTime(7, 30, 0, 2)));
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.form->windowTitle(), TitleOff);
    QVERIFY(QApplication::activeModalWidget());
    // Back on screen, the timer again aims at the start of the next second, box or no box.
    QCOMPARE(w.timer.aim(), at(QTime(7, 30, 1)).toMSecsSinceEpoch());
    static_cast<QDialog *>(QApplication::activeModalWidget())->accept();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestKikrikForm::clockDoubleClickSetsPicker()
{
    Window w;
    w.tickAt(QTime(9, 8, 7, 500));
    QTest::mouseDClick(w.child<QLabel>("Cas"), Qt::LeftButton);
    // The time of 9:08:07.500 goes into the picker as whole seconds; the half second is dropped.
    QCOMPARE(w.child<QTimeEdit>("TimeCas")->time(), QTime(9, 8, 7));
}

QTEST_MAIN(TestKikrikForm)
#include "TestKikrikForm.moc"
