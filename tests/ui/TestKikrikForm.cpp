/*
 * Drives a real alarm-clock window on fakes and checks what the user, the tray and a session
 * manager get to see of it. A test builds a Window, which writes an optional settings file into a
 * folder of its own, hands the form a settable clock, timer, tray and activation, and then shows
 * the form or sends it into the tray. A modal box blocks the call that opens it, so a test
 * registers its answer with whenModalOpens() beforehand, and the answer runs while that call is
 * still waiting. Time moves only through tickAt(), a clock set by the test, or the fake timer run
 * forward. After each test cleanup() ends the answers left over and fails the test if an expected
 * box never came.
 */
#include "AlarmTexts.h"
#include "GradientBanner.h"
#include "QtTranslations.h"
#include "SessionEnd.h"
#include "SessionProtocol.h"
#include "TKikrikForm.h"
#include "TTrayIcon.h"
#include "Ticker.h"
#include "fakes/AlarmFakes.h"
#include "fakes/FakeDesktopTray.h"
#include "fakes/FakeWindowActivation.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDirIterator>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTranslator>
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
    // The holder is a child of the application and is deleted with it. QPointer turns null at that
    // moment, where a plain static pointer would be left dangling.
    static QPointer<QObject> pending;
    if (!pending)
        pending = new QObject(qApp);
    return pending;
}
// Set by a poller whose deadline has passed, and read and reset by cleanup(). The poller only
// records the miss, because a failing check inside its callback would return from the callback and
// not from the test.
bool missedModal = false;

// Runs `answer` on the next modal box or dialog once it is up, from inside its own loop. A box
// that does not open within the deadline, or before the test ends, fails the test: the poller
// never lives on to answer a box of the next test.
void whenModalOpens(std::function<void(QWidget *)> answer)
{
    // Call this before the action that opens the box, since that action does not return until the
    // box is closed. The parent makes the poller findable for cleanup(), which must be able to end
    // it while it is still waiting.
    auto *poll = new QTimer(pendingAnswers());
    poll->setInterval(10);
    // Twenty seconds, at one look every 10 ms, leave room for about 2000 looks before the box
    // counts as missed.
    const QDeadlineTimer deadline(20'000);
    // The poller is also the context object of the connection, so deleting it drops the callback
    // too. That matters because answers mostly capture locals of the test by reference, and these
    // are gone once the test has returned.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, answer = std::move(answer)] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool open = modal && modal->isVisible();
        if (!open && !deadline.hasExpired())
            return;
        // The poller is stopped and marked before the answer runs, as the answer may run events
        // itself and must not be started a second time. It is deleted later and not here, because
        // the callback now running belongs to it. Until that deletion happens, the name "done"
        // tells cleanup() that this poller is not one still waiting.
        poll->stop();
        poll->setObjectName(QStringLiteral("done"));
        poll->deleteLater();
        if (open)
            answer(modal);
        else
            missedModal = true;
    });
    // From here on the caller's event loop, or the loop of the box it opens, drives the poller.
    // Without a running loop the answer is never given.
    poll->start();
}

QString boxText(QWidget *modal)
{
    // Anything that is not a message box, a null pointer included, yields the marker text. The
    // test then fails on a readable comparison instead of crashing on a null box.
    auto *box = qobject_cast<QMessageBox *>(modal);
    return box ? box->text() : QStringLiteral("<not a message box>");
}

// The system's own sound, but for whether a sound output answers, which the test says.
class SystemSound : public AlarmSound
{
public:
    // What canPlay() answers; a test can set it to false to stand for a machine without a sound
    // output.
    bool outputs = true;
    int questions = 0;

    // Preparing, playing, stopping and the list of patterns are passed on to the platform's real
    // sound. Only canPlay() is answered here, so that the result does not depend on the hardware
    // of the machine running the tests.
    void prepare(const QString &path) override { m_sound->prepare(path); }
    void play(const QString &path, bool loop) override { m_sound->play(path, loop); }
    void stop() override { m_sound->stop(); }
    bool canPlay() override
    {
        ++questions;
        return outputs;
    }
    QStringList otherPatterns() const override { return m_sound->otherPatterns(); }

private:
    std::unique_ptr<AlarmSound> m_sound = createAlarmSound();
};

// A window on the offscreen platform with its own Data.ini and a clock the test sets.
struct Window
{
    // Shown puts the window on screen and makes it active. IntoTray minimizes the application
    // without ever showing the window, as at a start straight into the tray.
    enum class Start
    {
        Shown,
        IntoTray
    };

    // A null ini means that no settings file exists when the form starts. A string that is empty
    // but not null would write an empty file, which is a different starting point, so QString()
    // and QStringLiteral("") are not interchangeable here.
    explicit Window(const QString &ini = QString(), bool tray = true,
                    const QString &soundFolder = QStringLiteral("/nowhere"),
                    Start start = Start::Shown)
    {
        auto desktopTray = std::make_unique<FakeDesktopTray>();
        desktopTray->present = tray;
        // The raw pointer is taken before the unique_ptr is moved into the form's setup.
        // Afterwards the local unique_ptr is null, and this member is the only way for a test to
        // reach the fake.
        this->tray = desktopTray.get();
        auto windowActivation = std::make_unique<FakeWindowActivation>();
        activation = windowActivation.get();
        // The file is written before the form is built, so that the settings are there whenever
        // the form first reads them.
        if (!ini.isNull()) {
            QFile file(dir.filePath(DataFileName));
            if (file.open(QIODevice::WriteOnly))
                file.write(ini.toUtf8());
        }
        auto systemSound = std::make_unique<SystemSound>();
        sound = systemSound.get();
        // The test drives the clock: the timer goes off only when it says so.
        form = std::make_unique<TKikrikForm>(TKikrikForm::Setup{
            clock, timer, logonStart, dir.filePath(DataFileName),
            TimeFormat::fromLocale(QLocale(QStringLiteral("sk_SK"))), soundFolder,
            std::move(desktopTray), std::move(systemSound), std::move(windowActivation)});
        // The constructor ends here without showing or activating the form, so isVisible() is
        // false from the start.
        if (start == Start::IntoTray) {
            form->minimizeApplication();
            return;
        }
        form->showAtStart();
        // Keyboard focus belongs to the active window. Without this, setFocus() in a test would
        // only note the wish and QApplication::focusWidget() would not report the control.
        QApplication::setActiveWindow(form.get());
    }

    // A component of the window, found by its name as accessibility tools find it.
    template <typename T> T *child(const char *name) const
    {
        // The search covers all descendants and needs both the name and the type to match. A miss
        // aborts the run with qFatal, so callers may use the result without a null check; a
        // renamed component shows up here by its name.
        T *found = form->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
        return found;
    }

    QString ini() const
    {
        // The file is read anew from disk at each call, so a test sees what the form really wrote.
        // A missing file gives a null string, which QCOMPARE treats as equal to an empty one;
        // tests that care about existence ask QFile::exists() instead.
        QFile file(dir.filePath(DataFileName));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void tickAt(QTime time)
    {
        // The clock is set first, because the tick then reads it. The tick is called directly and
        // not through the fake timer, so a test can tick at whatever moment it likes. The date is
        // fixed, which keeps successive ticks on one day.
        clock.time = QDateTime(QDate(2026, 12, 15), time);
        form->TimerTimer();
    }

    // Members are destroyed in reverse order, so the form goes before the clock, timer, logon
    // start and folder it was given. The log must also stand before logonStart, which is
    // initialised with it. Keep this order when adding members.
    QTemporaryDir dir;
    QStringList log;
    FakeClock clock;
    FakeWallClockTimer timer;
    FakeLogonStart logonStart{log};
    std::unique_ptr<TKikrikForm> form;
    // These three pointers do not own anything. Ownership went to the form's setup, so they must
    // not be deleted here, nor used once the form is gone.
    FakeDesktopTray *tray = nullptr;
    SystemSound *sound = nullptr;
    FakeWindowActivation *activation = nullptr;
};

// A session manager's side of the conversation, as the test sets and sees it.
struct FakeSessionRequest : SessionEnd::Request
{
    // This flag is set by the test before the conversation; the three after it are written by the
    // code under test and only read by the test.
    bool interaction = false;
    bool interactionAsked = false;
    bool cancelled = false;
    bool released = false;
    bool allowsInteraction() override
    {
        // The question is recorded before it is answered, so that a refused request counts as
        // well. In the row "armed, may not ask" interactionAsked ends up true although the answer
        // was false.
        interactionAsked = true;
        return interaction;
    }
    void cancel() override { cancelled = true; }
    void release() override { released = true; }
};

// Active=true makes the window start armed, for 7:00:00. The keys Alarm and Repeat are left out on
// purpose of the comparison in sessionEndFollowsTheApplicationSignal(): a save adds them, so a
// rewritten file differs from this one.
const QString ArmedIni =
    QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=prvý\n[Stav]\nActive=true\n");

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row, with cleanup() after each run. The
// configuration folder is a member so that it lasts for the whole suite.
class TestKikrikForm : public QObject
{
    Q_OBJECT
    QTemporaryDir configHome;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void layoutAndTexts();
    void windowsFontsGetStandIns_data();
    void windowsFontsGetStandIns();
    void escHidesIntoTray_data();
    void escHidesIntoTray();
    void escOnCheckBoxDoesNothing();
    void withoutTrayMinimizeKeepsTaskbarWindow();
    void trayDoubleClickRestoresFocus();
    void secondStartRequest_data();
    void secondStartRequest();
    void attentionAfterSecondStart_data();
    void attentionAfterSecondStart();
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
    void startHandsTheHostItsHint_data();
    void startHandsTheHostItsHint();
    void trayComesAndGoes_data();
    void trayComesAndGoes();
    void soundDialogPresetAndCancel();
    void trayMenuOnlyWhileHidden();
    void textLimitRestrainsTypingOnly();
    void textEditing_data();
    void textEditing();
    void boxesShowPlainText_data();
    void boxesShowPlainText();
    void qtWordsInTheUsersLanguage_data();
    void qtWordsInTheUsersLanguage();
    void soundDialogAndWindowsPaths_data();
    void soundDialogAndWindowsPaths();
    void soundDialogWritesNoConfiguration_data();
    void soundDialogWritesNoConfiguration();
    void clockKeepsRunningWhileAlarmBoxIsOpen();
    void showingPutsTheTimeOnTheLabelBeforePaint();
    void timerFollowsTheWindow();
    void clockDoubleClickSetsPicker();
};

void TestKikrikForm::initTestCase()
{
    // Whatever Qt would keep of the program goes to a configuration folder of the suite's own,
    // where a test can see it, and never into the developer's.
    QVERIFY(configHome.isValid());
    // The variable is set before the first window exists, so that a dialog opened later already
    // finds the suite's folder. encodeName() gives the path in the encoding that file names have
    // on this system.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
}

void TestKikrikForm::cleanup()
{
    // Pollers that have answered may still be here, since their deferred deletion needs a turn of
    // the event loop. The name "done" keeps them from being counted as unanswered.
    const QList<QTimer *> polls = pendingAnswers()->findChildren<QTimer *>();
    const bool unanswered = std::any_of(polls.begin(), polls.end(), [](const QTimer *poll) {
        return poll->objectName() != u"done";
    });
    // Deleted only after they were counted, and before the check below, which returns on failure.
    // A poller left alive would answer a box of the next test with references to locals of this
    // one.
    qDeleteAll(polls);
    // The flag is read and reset in one step, so a miss is charged to the test that caused it and
    // not to the one after it.
    const bool missed = std::exchange(missedModal, false);
    QVERIFY2(!unanswered && !missed, "a box or dialog the test waited for never opened");
}

void TestKikrikForm::layoutAndTexts()
{
    // No settings file is given, so the values below are those of a first start: off, with the
    // default texts.
    Window w;
    TKikrikForm &f = *w.form;
    QCOMPARE(f.windowTitle(), TitleOff);
    QCOMPARE(f.size(), QSize(177, 241));
    QVERIFY(f.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Every size the title bar, task bar and switcher take, decoded.
    const QList<QSize> iconSizes = {{32, 32}, {48, 48}, {64, 64}, {128, 128}};
    QCOMPARE(f.windowIcon().availableSizes(), iconSizes);
    // A fully opaque pixel in the middle of the 64-pixel icon shows that there is a decoded
    // picture behind the listed size and not an empty pixmap.
    QCOMPARE(f.windowIcon().pixmap(64).toImage().pixelColor(32, 32).alpha(), 255);
    // Centred on the screen by its frame, once the frame is there.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame has to be larger than the window's contents, otherwise the centring check below
    // could not tell a window centred by its frame from one centred by its contents.
    QVERIFY(f.frameGeometry().size() != f.size());
    // The position may settle only after further events, hence the repeated check. One pixel of
    // tolerance covers centres that fall between two pixels, as QRect::center() works in whole
    // numbers.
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
    QCOMPARE(w.child<QAction>("Polozka1")->text(), QStringLiteral("&Zobraziť kikrik"));
    QCOMPARE(w.child<QMenu>("PopupMenu")->defaultAction(), w.child<QAction>("Polozka1"));
    QCOMPARE(w.child<QAction>("Polozka2")->text(), QStringLiteral("&Ukončiť"));
    QCOMPARE(w.child<TTrayIcon>("TrayIcon")->Hint(), HintOff);
    QVERIFY(!w.child<GradientBanner>("YusoftGradientButton1")->isEnabled());
    QCOMPARE(w.child<QLabel>("Cas")->geometry(), QRect(0, 0, 177, 44));
    // The button leaves the same margin on both sides: 8 + 161 + 8 = 177, the width of the window.
    QCOMPARE(w.child<QPushButton>("Active")->geometry(), QRect(8, 184, 161, 25));
    // Geometry is relative to the parent, so the parent is checked first. The picker's 32 and 18
    // below count from the corner of the group box and not from that of the window.
    QCOMPARE(w.child<QTimeEdit>("TimeCas")->parentWidget(), w.child<QGroupBox>("GroupBox"));
    QCOMPARE(w.child<QTimeEdit>("TimeCas")->geometry(), QRect(32, 18, 97, 27));
}

void TestKikrikForm::windowsFontsGetStandIns_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("family");
    // Sizes are in pixels, and they are those of the font in use, so they do not vary with the
    // screen's resolution as point sizes would.
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    const QString liberation = QStringLiteral("Liberation Sans");
    QTest::newRow("Arial, the clock") << "Cas" << liberation << 37 << true;
    QTest::newRow("Arial, the time field") << "TimeCas" << liberation << 16 << true;
    QTest::newRow("MS Sans Serif, the window's own") << "Text" << liberation << 11 << false;
    QTest::newRow("MS Sans Serif, bold") << "Label3" << liberation << 11 << true;
    QTest::newRow("MS Sans Serif, the group box") << "GroupBox" << liberation << 13 << true;
    QTest::newRow("Verdana, the banner")
        << "YusoftGradientButton1" << QStringLiteral("DejaVu Sans") << 11 << true;
}

// Liberation Sans keeps Arial's metrics, so the texts fit the places laid out for them.
void TestKikrikForm::windowsFontsGetStandIns()
{
    QFETCH(QString, control);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    // Without the family installed, Qt would pick some other font and the comparison would fail
    // because of the machine and not because of the program. The row is skipped instead.
    if (!QFontDatabase::hasFamily(family))
        QSKIP(qPrintable(family + QStringLiteral(" is not installed")));
    Window w;
    // QFontInfo describes the font the system really matched. The widget's font() alone would only
    // repeat what was asked for.
    const QFontInfo font(w.form->findChild<QWidget *>(control)->font());
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.bold(), bold);
}

void TestKikrikForm::escHidesIntoTray_data()
{
    QTest::addColumn<QString>("control");
    // The first name is the window itself and the others are controls in it. The check box is
    // missing because Esc does nothing there, which escOnCheckBoxDoesNothing() covers.
    for (const char *name : {"KikrikForm", "TimeCas", "Text", "Active", "Select", "Zvuk"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestKikrikForm::escHidesIntoTray()
{
    QFETCH(QString, control);
    Window w;
    // findChild() searches descendants only and would not find the window under its own name, so
    // that row takes the form directly.
    QWidget *target =
        control == w.form->objectName() ? w.form.get() : w.form->findChild<QWidget *>(control);
    QVERIFY(target);
    // The key goes straight to the given widget, whether or not it has the focus. For the controls
    // this shows that Esc takes effect from inside each of them.
    QTest::keyClick(target, Qt::Key_Escape);
    QVERIFY(w.form->isApplicationMinimized());
    QVERIFY(!w.form->isVisible());
}

void TestKikrikForm::escOnCheckBoxDoesNothing()
{
    Window w;
    // The exception to escHidesIntoTray(): with the focus on the check box, Esc must leave the
    // window on screen and the application not minimized.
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
    // Qt reports a minimized window as visible, so isVisible() alone would not show that anything
    // happened. Visible and minimized together mean a button on the taskbar.
    QVERIFY(w.form->isMinimized());
    // The tray menu's handler is called directly, since there is no tray to click in. It has to
    // undo both states, the application's and the window's.
    w.form->Polozka1Click();
    QVERIFY(!w.form->isApplicationMinimized());
    QVERIFY(!w.form->isMinimized());
}

void TestKikrikForm::trayDoubleClickRestoresFocus()
{
    Window w;
    w.child<QLineEdit>("Text")->setFocus();
    QTest::keyClick(w.child<QLineEdit>("Text"), Qt::Key_Escape);
    QVERIFY(!w.form->isVisible());
    // The gesture is handed to the tray icon as a desktop tray would deliver it. Activate both
    // shows the window and ends the minimized state.
    w.child<TTrayIcon>("TrayIcon")->handleGesture(DesktopTray::Gesture::Activate);
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->isApplicationMinimized());
    // The offscreen platform needs the window made active by hand. Only then can the field that
    // had the focus before hiding be seen to get it back, and that may take a few events.
    QApplication::setActiveWindow(w.form.get());
    QTRY_COMPARE(QApplication::focusWidget(), w.child<QLineEdit>("Text"));
    // On screen, the double-click only brings it to the front.
    w.child<TTrayIcon>("TrayIcon")->handleGesture(DesktopTray::Gesture::Activate);
    QVERIFY(w.form->isVisible());
}

void TestKikrikForm::secondStartRequest_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("trayStays");
    QTest::addColumn<bool>("shownAfter");
    // In a tray that is still there, the second start leaves the window hidden. In the last row
    // the window is back because the tray went away, as trayComesAndGoes() shows as well.
    QTest::newRow("on screen") << false << true << true;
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
    // For the rows whose tray stays, this repeats the present state and must change nothing.
    // Otherwise the tray disappears before the request arrives, which is the order the last row is
    // about.
    w.tray->setPresent(trayStays);
    w.form->comeForward();
    QCOMPARE(w.form->isVisible(), shownAfter);
    QCOMPARE(w.form->isApplicationMinimized(), !shownAfter);
}

void TestKikrikForm::attentionAfterSecondStart_data()
{
    // What the window system says about the focus after the request, and what the toolkit
    // believes: after a refused activation it may count the window active all the same.
    QTest::addColumn<bool>("cameForward");
    QTest::addColumn<bool>("toolkitCountsActive");
    // The expected number follows the window system alone: 0 when it let the window forward, 1
    // when it refused. The toolkit's own view is varied in both cases to show that it makes no
    // difference.
    QTest::addColumn<int>("attentionRequests");
    QTest::newRow("let forward and kept") << true << true << 0;
    QTest::newRow("let forward, then the user went to another window") << true << false << 0;
    QTest::newRow("refused") << false << false << 1;
    QTest::newRow("refused, the toolkit counting the window active") << false << true << 1;
}

void TestKikrikForm::attentionAfterSecondStart()
{
    QFETCH(bool, cameForward);
    QFETCH(bool, toolkitCountsActive);
    QFETCH(int, attentionRequests);
    Window w;
    w.activation->cameForward = cameForward;
    w.form->comeForward();
    // The activation is requested at once, within comeForward(). Only the look at its outcome
    // comes later.
    QCOMPARE(w.activation->requests, 1);
    // The toolkit takes its own activation request in first.
    QCoreApplication::processEvents();
    QVERIFY(w.form->isActiveWindow());
    // Taken away only after the pending events were processed. The toolkit's own activation would
    // otherwise arrive afterwards and make the window active again, which would spoil the row.
    if (!toolkitCountsActive)
        QApplication::setActiveWindow(nullptr);
    QCOMPARE(QApplication::activeWindow() != nullptr, toolkitCountsActive);
    // The window system answers when it likes: the program looks a moment later, once.
    QTRY_COMPARE(w.activation->looks, 1);
    // Checked again after the look, so that the toolkit's view is known to have still been the
    // row's at the moment the program decided.
    QCOMPARE(QApplication::activeWindow() != nullptr, toolkitCountsActive);
    QCOMPARE(w.activation->attentionRequests, attentionRequests);
}

void TestKikrikForm::tabOrder_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<QStringList>("sequence");
    // Focus starts on Active, so the first Tab leads to TimeCas. Six presses walk the whole ring
    // of five controls and one step further, which shows that it closes. The sound field is not
    // among them, as Tab does not reach it.
    QTest::newRow("off") << false
                         << QStringList{QStringLiteral("TimeCas"), QStringLiteral("Text"),
                                        QStringLiteral("Select"),  QStringLiteral("RepeatBox"),
                                        QStringLiteral("Active"),  QStringLiteral("TimeCas")};
    // The other inputs are disabled while armed, so Tab comes back to Active. Two presses show
    // that it stays there.
    QTest::newRow("armed") << true
                           << QStringList{QStringLiteral("Active"), QStringLiteral("Active")};
}

void TestKikrikForm::tabOrder()
{
    QFETCH(bool, armed);
    QFETCH(QStringList, sequence);
    Window w(armed ? QStringLiteral("[Nastavenie]\nTime=7:00:00\n[Stav]\nActive=true\n")
                   : QString());
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    // The sequences in the table count from Active, so the walk must not begin before the focus
    // has arrived there.
    QTRY_COMPARE(QApplication::focusWidget(), w.child<QPushButton>("Active"));
    for (const QString &next : sequence) {
        // Each press goes to whichever control has the focus now, so a wrong step is reported
        // where it happens and not at the end of the walk.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void TestKikrikForm::soundFieldKeepsItsPlaceInTabOrder()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    auto *zvuk = w.child<QLineEdit>("Zvuk");
    // Forward from the sound field comes the check box, backward the button. The field is clicked
    // anew in each round, because the key of the round before has moved the focus away.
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
    // A text is needed to arm at all; with an empty one the click would open the warning that
    // emptyTextWarns() checks.
    w.child<QLineEdit>("Text")->setText(QStringLiteral("Vstávaj"));
    w.child<QTimeEdit>("TimeCas")->setTime(QTime(6, 30));
    QTest::mouseClick(active, Qt::LeftButton);
    QCOMPARE(f.windowTitle(), TitleArmed);
    QCOMPARE(active->text(), CaptionArmed);
    // The hour has no leading zero here, 6:30:00, following the Slovak time format the form was
    // given. The clock label, by contrast, shows two digits, as in 07:00:02.
    QCOMPARE(tray->Hint(), HintArmedPrefix + QStringLiteral("6:30:00"));
    QCOMPARE(tray->toolTip(), HintArmedPrefix + QStringLiteral("6:30:00"));
    for (QWidget *input : inputs)
        QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    // Active has to stay usable while everything else is locked, as it is also the way to disarm.
    QVERIFY(active->isEnabled());
    QVERIFY(!f.isVisible()); // hidden into the tray

    // Arming has hidden the window, so it is brought back first, as a user would have to do before
    // pressing the button.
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
    // Taken before the attempt and compared at the end: a refused arming must not write the
    // settings.
    const QString before = w.ini();
    QString seen;
    // Capturing by reference works because the click below does not return before the box is
    // closed, so the locals outlive the answer.
    whenModalOpens([&](QWidget *modal) {
        seen = boxText(modal) + u'|' + modal->windowTitle();
        // Accepting through QDialog also closes a dialog of some other kind. The test then fails
        // on the text it saw instead of hanging in the dialog.
        static_cast<QDialog *>(modal)->accept();
    });
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    QCOMPARE(seen, QStringLiteral("Nezadali ste text!|Kikrik"));
    QCOMPARE(w.child<QPushButton>("Active")->text(), CaptionOff);
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.ini(), before);
}

void TestKikrikForm::closeQuery_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("closes");
    // NoButton stands for "no box expected" and tells the test not to register an answer.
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
    // An answer is registered only where a box is due, as cleanup() fails a test whose answer was
    // never used.
    if (answer != QMessageBox::NoButton) {
        whenModalOpens([&](QWidget *modal) {
            asked = boxText(modal);
            auto *box = qobject_cast<QMessageBox *>(modal);
            box->button(answer)->click();
        });
    }
    // close() returns only after the question has been answered, and its result says whether the
    // window accepted. That is why the outcome and the text asked can be compared straight after
    // it.
    const bool closed = w.form->close();
    QCOMPARE(closed, closes);
    QCOMPARE(asked, armed ? QuitWhileArmed : QString());
    // Active is the last line of the file, so its ending shows both that the settings were saved
    // and in which state. After a refused close the window must still be armed.
    if (closes)
        QVERIFY(w.ini().endsWith(armed ? QStringLiteral("Active=true\n")
                                       : QStringLiteral("Active=false\n")));
    else
        QCOMPARE(w.child<QPushButton>("Active")->text(), CaptionArmed);
}

void TestKikrikForm::closeWithUnwritableSettingsStillQuits()
{
    Window w;
    // The removal must succeed, so it also shows that a first start has already written a settings
    // file. The folder made under the same name then lets the save at closing fail.
    QVERIFY(QFile::remove(w.dir.filePath(DataFileName)));
    QVERIFY(QDir(w.dir.path()).mkdir(DataFileName)); // the file cannot be replaced now
    QString shown;
    whenModalOpens([&](QWidget *modal) {
        shown = boxText(modal);
        static_cast<QDialog *>(modal)->accept();
    });
    // The failed save is reported, but the window closes all the same; a user must not be trapped
    // in a program whose settings cannot be written.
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
    QTest::addColumn<bool>("saved");
    QTest::newRow("armed, may ask, yes") << true << true << QMessageBox::Yes << false << true;
    // The only row in which the logout is stopped. Since the session goes on, nothing is saved.
    QTest::newRow("armed, may ask, no") << true << true << QMessageBox::No << true << false;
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
    // The change is made after the start and is not in the file yet. Finding it there later proves
    // a save. setText() also works on the field while it is disabled by arming.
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
    // This holds in the refused row too, where the file is still the one the test started with and
    // ends in Active=true itself.
    QVERIFY(w.ini().endsWith(armed ? QStringLiteral("Active=true\n")
                                   : QStringLiteral("Active=false\n")));
    // The end of the session does not disarm. The alarm has to be set again after the next logon,
    // and the saved state depends on it.
    QCOMPARE(w.form->logic().isArmed(), armed);
}

void TestKikrikForm::sessionEndFollowsTheApplicationSignal()
{
    Window w(ArmedIni);
    // From here on the application's own signal leads to the same answer that sessionEndAnswers()
    // asks for directly.
    SessionEnd::connect(*qApp, *w.form);
    w.child<QLineEdit>("Text")->setText(QStringLiteral("typed later"));
    // The application's own session manager; here, on the offscreen platform, it allows no
    // questions.
    auto *manager = qApp->findChild<QSessionManager *>();
    QVERIFY(manager);
    // No question can come up, so no answer is registered, and the armed window has to save
    // without asking.
    QVERIFY(!manager->allowsInteraction());

    const QString before = w.ini();
    // The signal is emitted by hand with the real session manager and handled at once, so the file
    // can be read on the next line.
    Q_EMIT qApp->commitDataRequest(*manager);
    // Where the session's end runs no closing handler (Windows), the file stays as it was.
    if (!createSessionProtocol()->savesAtSessionEnd())
        QCOMPARE(w.ini(), before);
    else
        QCOMPARE(w.ini(), QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=typed later\nAlarm=\n"
                                         "Repeat=false\n[Stav]\nActive=true\n"));
}

void TestKikrikForm::sessionEnd_data()
{
    QTest::addColumn<bool>("saveRequest");
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // The number of boxes over the whole course, save request and end together. The last column
    // tells whether the user's answer keeps the session, and so the window, going.
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("save request, yes, end") << true << true << QMessageBox::Yes << 1 << false;
    QTest::newRow("save request, no") << true << true << QMessageBox::No << 1 << true;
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
        // Only the quit event sent to the application is taken over. Returning true keeps it from
        // Qt's own handling, while the windows are still closed as they would be at a real quit.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched != qApp || event->type() != QEvent::Quit)
                return false;
            QApplication::closeAllWindows();
            return true;
        }
    } quitAsQtDoes;
    qApp->installEventFilter(&quitAsQtDoes); // before the window's: runs after it

    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=x\n[Stav]\nActive=true\n"));
    const QString ini = w.dir.filePath(DataFileName);
    // With the file gone, its mere existence later tells whether a save has taken place.
    QVERIFY(QFile::remove(ini)); // every save writes it anew
    int asked = 0;
    // A timer of its own and not whenModalOpens(), which answers exactly one box and fails the
    // test when none comes. Here boxes are counted, and rows with none at all are valid.
    QTimer answering;
    connect(&answering, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Counted before the click, which closes the box. A box not yet visible is left for a
        // later look, so each one is counted once.
        ++asked;
        QCOMPARE(box->text(), QuitWhileArmed);
        box->button(answer)->click();
    });
    answering.start(10);

    if (saveRequest) {
        QCOMPARE(w.form->sessionQuestionDue(), true);
        // True means that the session may end. It is false only when the user was asked and said
        // no, and then nothing may have been written.
        QCOMPARE(w.form->sessionCommit(mayAsk), !keeps);
        QCOMPARE(asked, questions);
        QCOMPARE(QFile::exists(ini), !keeps);
        if (keeps) {
            QVERIFY(w.form->isVisible());
            QCOMPARE(w.child<QPushButton>("Active")->text(), CaptionArmed);
            // The row ends here, as a refused session end is followed by no quit. The filter is
            // taken off on this way out as well, so that it does not reach into the destruction of
            // the window.
            qApp->removeEventFilter(&quitAsQtDoes);
            return;
        }
        // Removed again, so that a second save during the quit would show up as a new file.
        QVERIFY(QFile::remove(ini));
    }
    QEvent quit(QEvent::Quit);
    // sendEvent() delivers the event before it returns, so the windows are already closed when the
    // checks below run.
    QCoreApplication::sendEvent(qApp, &quit);
    qApp->removeEventFilter(&quitAsQtDoes);
    QCOMPARE(asked, questions); // the end itself asks nothing
    QVERIFY(!w.form->isVisible());
    // Saved exactly once: at the save request, or at the end when none came.
    QCOMPARE(QFile::exists(ini), !saveRequest);
}

void TestKikrikForm::startHandsTheHostItsHint_data()
{
    QTest::addColumn<Window::Start>("start");
    QTest::addColumn<bool>("armed");
    QTest::newRow("shown, off") << Window::Start::Shown << false;
    QTest::newRow("shown, armed") << Window::Start::Shown << true;
    QTest::newRow("into the tray, armed") << Window::Start::IntoTray << true;
}

// The settings are read, and the hint set, before the icon goes into the trays (after the
// window is shown, or at a start into the tray); the host still gets that hint and the menu.
void TestKikrikForm::startHandsTheHostItsHint()
{
    QFETCH(Window::Start, start);
    QFETCH(bool, armed);
    Window w(armed ? QStringLiteral("[Nastavenie]\nTime=7:00:00\n[Stav]\nActive=true\n")
                   : QString(),
             true, QStringLiteral("/nowhere"), start);
    QCOMPARE(w.form->isVisible(), start == Window::Start::Shown);
    // The tip is read from the fake, so it is what reached the host and not merely what the form
    // intended to show.
    QCOMPARE(w.tray->tip, armed ? HintArmedPrefix + QStringLiteral("7:00:00") : HintOff);
    QVERIFY(w.tray->provider);
    // The provider is asked for the menu each time. It returns null while the window is on screen
    // and the menu only while the window is in the tray.
    QCOMPARE(w.tray->provider() != nullptr, start == Window::Start::IntoTray);
}

void TestKikrikForm::trayComesAndGoes_data()
{
    QTest::addColumn<bool>("trayBefore");
    QTest::addColumn<bool>("trayAfter");
    QTest::addColumn<bool>("shownAfter");
    QTest::addColumn<bool>("minimizedAfter");
    QTest::newRow("tray goes with the window in it") << true << false << true << false;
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
    // With a tray, Esc hides the window altogether. Without one it stays as a minimized window,
    // which Qt counts as visible.
    QCOMPARE(w.form->isVisible(), !trayBefore);

    // The fake announces the change to the form. A vanishing tray restores the window, which would
    // otherwise be out of reach; an appearing one takes the minimized window in from the taskbar.
    w.tray->setPresent(trayAfter);
    QCOMPARE(w.form->isVisible(), shownAfter);
    QCOMPARE(w.form->isApplicationMinimized(), minimizedAfter);
    // Either way, Esc now does what the tray allows.
    if (shownAfter) {
        // The tray is gone in this row, so the second Esc minimizes to the taskbar instead of
        // hiding.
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
        // Opening for writing is enough to create the file. It stays empty, because the dialog
        // only needs it to exist and nothing is played.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nAlarm=%1\n").arg(ring));
    // The settings hold the full path, while the field shows the file name alone.
    QCOMPARE(w.child<QLineEdit>("Zvuk")->text(), QStringLiteral("ring.wav"));

    QString folder, preset, title;
    QStringList filters;
    // The values are copied out before reject(), and the checks follow only after SelectClick()
    // has returned. A failing check in here would leave the callback with the dialog still open.
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        folder = dialog->directory().absolutePath();
        preset = dialog->selectedFiles().value(0);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    w.form->SelectClick();
    QCOMPARE(folder, sounds.path());
    QCOMPARE(preset, ring);
    QCOMPARE(title, QStringLiteral("Otvoriť súbor so zvukom"));
    // WAV first, as always; the other formats the decoder reads after it, where the system's
    // sound plays any (Windows' own plays WAV only).
    QCOMPARE(filters.value(0), QStringLiteral("*.wav (*.wav)"));
    const QStringList otherPatterns = createAlarmSound()->otherPatterns();
    QCOMPARE(filters.size(), otherPatterns.isEmpty() ? 1 : 2);
    if (!otherPatterns.isEmpty()) {
        QVERIFY(filters.value(1).contains(QStringLiteral("*.oga")));
        QVERIFY(filters.value(1).contains(QStringLiteral("*.flac")));
        QVERIFY(!filters.value(1).contains(QStringLiteral("*.wav ")));
    }
    // Cancelling leaves the stored path as it was.
    QCOMPARE(w.form->logic().AlarmSound(), ring);

    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // As a user would: the name typed into the dialog's file name field.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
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
    // While the window is on screen, a click for the menu must be ignored. After Esc the same
    // gesture opens it.
    w.child<TTrayIcon>("TrayIcon")->handleGesture(DesktopTray::Gesture::ContextMenu);
    QVERIFY(!w.child<QMenu>("PopupMenu")->isVisible());

    QTest::keyClick(w.child<QPushButton>("Active"), Qt::Key_Escape);
    w.child<TTrayIcon>("TrayIcon")->handleGesture(DesktopTray::Gesture::ContextMenu);
    QTRY_VERIFY(w.child<QMenu>("PopupMenu")->isVisible());
    // The menu is closed before its entry is triggered, so that no open popup is left to take the
    // input that follows.
    w.child<QMenu>("PopupMenu")->hide();

    w.child<QAction>("Polozka1")->trigger();
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->isApplicationMinimized());
}

void TestKikrikForm::textLimitRestrainsTypingOnly()
{
    const QString stored(60, u'ž');
    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=%1\n").arg(stored));
    // A plain line edit with a limit of 50 would cut these 60 characters. The field must show the
    // stored text whole.
    QCOMPARE(w.child<QLineEdit>("Text")->text(), stored);

    w.child<QLineEdit>("Text")->clear();
    // Sixty characters are typed into the emptied field and the last ten are refused.
    QTest::keyClicks(w.child<QLineEdit>("Text"), QString(60, u'a'));
    QCOMPARE(w.child<QLineEdit>("Text")->text().size(), 50);
}

namespace {

// One step of typing into a field: a key in braces ("{Home}", "{Undo}", "{Paste:text}") or
// text typed character by character.
void typeStep(QLineEdit *field, const QString &step)
{
    // The table is built once and holds the keys that are sent as they are. A step in braces that
    // is neither here nor handled below would be typed literally, so a new key needs an entry.
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {QStringLiteral("{Home}"), {Qt::Key_Home, Qt::NoModifier}},
        {QStringLiteral("{End}"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("{Left}"), {Qt::Key_Left, Qt::NoModifier}},
        {QStringLiteral("{Right}"), {Qt::Key_Right, Qt::NoModifier}},
        {QStringLiteral("{ShiftLeft}"), {Qt::Key_Left, Qt::ShiftModifier}},
        {QStringLiteral("{ShiftRight}"), {Qt::Key_Right, Qt::ShiftModifier}},
        {QStringLiteral("{Backspace}"), {Qt::Key_Backspace, Qt::NoModifier}},
    };
    if (const auto key = keys.constFind(step); key != keys.constEnd()) {
        QTest::keyClick(field, key->first, key->second);
    } else if (step == u"{Undo}") {
        QTest::keySequence(field, QKeySequence::Undo);
    } else if (step == u"{Redo}") {
        QTest::keySequence(field, QKeySequence::Redo);
    } else if (step.startsWith(u"{Paste:")) {
        // The prefix "{Paste:" has seven characters and the closing brace is one more, so
        // "{Paste:0123456789}" puts 0123456789 on the clipboard.
        QGuiApplication::clipboard()->setText(step.mid(7).chopped(1));
        QTest::keySequence(field, QKeySequence::Paste);
    } else {
        QTest::keyClicks(field, step);
    }
}

} // namespace

void TestKikrikForm::textEditing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("cursor");

    // Seven letters and forty dots make 47 characters, which leaves room for three more under the
    // limit of 50.
    const QString fortySeven = QStringLiteral("Vstávaj") + QString(40, u'.');
    const QString fifty = QString(50, u'x');
    QTest::newRow("type at the start")
        << QStringLiteral("aj") << QStringList{"{Home}", "V"} << QStringLiteral("Vaj") << 1;
    QTest::newRow("mend a typo in the middle")
        << QStringLiteral("Vaj") << QStringList{"{Home}", "{Right}", "st"}
        << QStringLiteral("Vstaj") << 3;
    QTest::newRow("type at the end")
        << QStringLiteral("Vsta") << QStringList{"{End}", "j"} << QStringLiteral("Vstaj") << 5;
    // The text has 11 characters. Five steps to the left select "teraz" and put the cursor at 6,
    // and the four letters of "hned" bring it to 10.
    QTest::newRow("replace a selection")
        << QStringLiteral("Vstaň teraz")
        << QStringList{"{End}",       "{ShiftLeft}", "{ShiftLeft}", "{ShiftLeft}",
                       "{ShiftLeft}", "{ShiftLeft}", "hned"}
        << QStringLiteral("Vstaň hned") << 10;
    // Three places are free, so only "012" of the ten pasted characters gets in. It goes in after
    // the V, which moves the cursor from 1 to 4, and nothing at the end of the text is pushed out.
    QTest::newRow("paste past the limit in the middle")
        << fortySeven << QStringList{"{Home}", "{Right}", "{Paste:0123456789}"}
        << QStringLiteral("V012") + fortySeven.mid(1) << 4;
    // The field is full, so typing changes neither the text nor the cursor.
    QTest::newRow("type past the limit in the middle")
        << fifty << QStringList{"{Home}", "{Right}", "abc"} << fifty << 1;
    // The two letters typed in one go are undone as a single step, which puts the cursor back at
    // 1.
    QTest::newRow("undo the mending")
        << QStringLiteral("Vaj") << QStringList{"{Home}", "{Right}", "st", "{Undo}"}
        << QStringLiteral("Vaj") << 1;
    QTest::newRow("undo and redo the mending")
        << QStringLiteral("Vaj") << QStringList{"{Home}", "{Right}", "st", "{Undo}", "{Redo}"}
        << QStringLiteral("Vstaj") << 3;
    QTest::newRow("undo a paste past the limit")
        << fortySeven << QStringList{"{Home}", "{Right}", "{Paste:0123456789}", "{Undo}"}
        << fortySeven << 1;
    QTest::newRow("undo a replaced selection")
        << QStringLiteral("Vstaň teraz")
        << QStringList{"{End}",       "{ShiftLeft}", "{ShiftLeft}", "{ShiftLeft}",
                       "{ShiftLeft}", "{ShiftLeft}", "hned",        "{Undo}"}
        << QStringLiteral("Vstaň teraz") << 6;
    // A stored text over the limit is kept whole; typing cannot make it longer, and once the
    // user has shortened it, it grows back only to the limit.
    QTest::newRow("type into a stored text over the limit")
        << QString(60, u'ž') << QStringList{"{Home}", "ab"} << QString(60, u'ž') << 0;
    // Three deletions leave 57 characters, still more than 50, so none of the typed digits is
    // taken.
    QTest::newRow("shorten a stored text over the limit and type")
        << QString(60, u'ž')
        << QStringList{"{End}", "{Backspace}", "{Backspace}", "{Backspace}", "{Home}", "0123456789"}
        << QString(57, u'ž') << 0;
    // Four deletions leave 48 of 52 characters. Two places are free again, so "01" goes in and the
    // other eight digits are refused.
    QTest::newRow("shorten a stored text below the limit and type")
        << QString(52, u'ž')
        << QStringList{"{End}",       "{Backspace}", "{Backspace}", "{Backspace}",
                       "{Backspace}", "{Home}",      "0123456789"}
        << QStringLiteral("01") + QString(48, u'ž') << 2;
}

void TestKikrikForm::textEditing()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QFETCH(int, cursor);

    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=%1\n").arg(stored));
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    auto *field = w.child<QLineEdit>("Text");
    QCOMPARE(field->text(), stored);
    field->setFocus();
    // Waits until the focus has really arrived, as cursor and selection keys are to act on the
    // field as they would for a user.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    for (const QString &step : steps)
        typeStep(field, step);
    QCOMPARE(field->text(), expected);
    QCOMPARE(field->cursorPosition(), cursor);
    // What the user sees is what the alarm takes.
    QCOMPARE(w.form->text(), expected);
    // Such a text cannot be compared with a plain field, which would cut it to 50 characters at
    // the start.
    if (stored.size() > 50)
        return;
    // Within the limit, the field edits exactly as any line edit with that limit.
    QLineEdit plain;
    // The limit is set before the text, as in normal use of a line edit. The same steps are then
    // replayed here, and the result is compared down to the selection and the state of undo and
    // redo.
    plain.setMaxLength(50);
    plain.setText(stored);
    plain.show();
    QApplication::setActiveWindow(&plain);
    plain.setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), &plain);
    for (const QString &step : steps)
        typeStep(&plain, step);
    QCOMPARE(field->text(), plain.text());
    QCOMPARE(field->cursorPosition(), plain.cursorPosition());
    QCOMPARE(field->selectedText(), plain.selectedText());
    QCOMPARE(field->isUndoAvailable(), plain.isUndoAvailable());
    QCOMPARE(field->isRedoAvailable(), plain.isRedoAvailable());
}

namespace {

// What a box shows to the eye and to a screen reader: its label's text as rendered.
QString shownText(QMessageBox *box)
{
    // Qt gives the text label inside a message box this object name. If it is not found, the
    // marker text makes the comparison fail instead of a null pointer crashing the test.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return QStringLiteral("<no label>");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
    const QString read = accessible ? accessible->text(QAccessible::Name) : QString();
    // Plain text by declaration, so that no text, whatever it holds, turns into markup.
    return label->textFormat() == Qt::PlainText ? read : QStringLiteral("<not plain> ") + read;
}

// Alarm is a box opened by a tick, Question the one asked when an armed window closes, and Error
// the one shown at the start for an unreadable time. Each needs its own way of being brought up
// and closed.
enum class BoxKind
{
    Alarm,
    Question,
    Error
};

} // namespace

void TestKikrikForm::boxesShowPlainText_data()
{
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // A formatting tag, a line-break tag and a pair of entities. Each of them would look different
    // if the box took its text for markup.
    for (const QString &text : {QStringLiteral("<b>Lieky</b> o 7:00"),
                                QStringLiteral("Vstávaj<br>hneď"), QStringLiteral("&lt;2&gt;")}) {
        QTest::addRow("alarm: %s", qPrintable(text)) << BoxKind::Alarm << text << text;
        // The question shows the program's own text; the alarm text is only in the window.
        QTest::addRow("question, armed with %s", qPrintable(text))
            << BoxKind::Question << text << QuitWhileArmed;
        QTest::addRow("error, Time=%s", qPrintable(text))
            << BoxKind::Error << text << QStringLiteral("'%1' is not a valid time.").arg(text);
    }
}

void TestKikrikForm::boxesShowPlainText()
{
    QFETCH(BoxKind, kind);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    QString shown;
    // Reads the box and also closes it, so each kind can use it as its answer. The question is
    // answered with No, so the window has to stay; the other two are simply accepted.
    const auto read = [&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        shown = box ? shownText(box) : QStringLiteral("<not a message box>");
        if (box && kind == BoxKind::Question)
            box->button(QMessageBox::No)->click();
        else
            static_cast<QDialog *>(modal)->accept();
    };
    switch (kind) {
    // The braces end the life of the window within its case. C++ also does not allow a jump to a
    // later case label past an initialised variable of the same scope.
    case BoxKind::Alarm: {
        Window w;
        w.child<QLineEdit>("Text")->setText(value);
        w.child<QTimeEdit>("TimeCas")->setTime(QTime(7, 0));
        // The clock stands 199 ms before the alarm when the window is armed. The tick at
        // 7:00:00.001 is then the first one past it and sets the alarm off.
        w.tickAt(QTime(6, 59, 59, 801));
        QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
        w.tickAt(QTime(7, 0, 0, 1));
        // The tick does not wait for the box, so the test waits for it here and reads it from
        // outside, without a registered answer.
        QTRY_VERIFY(QApplication::activeModalWidget());
        read(QApplication::activeModalWidget());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        break;
    }
    case BoxKind::Question: {
        Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=%1\n[Stav]\nActive=true\n")
                     .arg(value));
        whenModalOpens(read);
        QVERIFY(!w.form->close());
        break;
    }
    case BoxKind::Error: {
        // Registered before the window is built, since the error box already comes up while the
        // constructor of Window is still running.
        whenModalOpens(read);
        Window w(QStringLiteral("[Nastavenie]\nTime=%1\n").arg(value));
        break;
    }
    }
    QCOMPARE(shown, expected);
}

void TestKikrikForm::qtWordsInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("questionButtons");
    QTest::addColumn<QStringList>("alarmButtons");
    QTest::newRow("Slovak") << QStringLiteral("sk_SK") << QStringList{"Áno", "Nie"}
                            << QStringList{"OK"};
    QTest::newRow("German") << QStringLiteral("de_DE") << QStringList{"Ja", "Nein"}
                            << QStringList{"OK"};
    QTest::newRow("English") << QStringLiteral("en_US") << QStringList{"Yes", "No"}
                             << QStringList{"OK"};
    // Qt's words from right to left; the Slovak window stays left to right.
    QTest::newRow("Arabic") << QStringLiteral("ar_EG") << QStringList{"نعم", "لا"}
                            << QStringList{"حسنًا"};
    // A language Qt has no words for stays English.
    QTest::newRow("Frisian") << QStringLiteral("fy_NL") << QStringList{"Yes", "No"}
                             << QStringList{"OK"};
}

namespace {

// The ampersand that marks a button's shortcut letter is removed, so only the word itself is
// compared. Something that is not a message box gives an empty list.
QStringList buttonTexts(QWidget *modal)
{
    QStringList texts;
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        for (QAbstractButton *button : box->buttons())
            texts << button->text().remove(u'&');
    return texts;
}

} // namespace

void TestKikrikForm::qtWordsInTheUsersLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, questionButtons);
    QFETCH(QStringList, alarmButtons);

    const std::unique_ptr<QTranslator> translator = QtTranslations::load(QLocale(locale));
    // For a language without a translation there is no translator, nothing is installed, and Qt's
    // English words remain.
    if (translator)
        QCoreApplication::installTranslator(translator.get());
    // The guard also runs when a failing check returns early, so the translated words cannot reach
    // later tests. It is declared after the translator and before the window, so the window goes
    // first, then the installation, then the translator itself.
    const auto uninstall = qScopeGuard([&] {
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
    });

    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=Vstávaj\n[Stav]\nActive=true\n"));
    QStringList asked;
    QString question;
    whenModalOpens([&](QWidget *modal) {
        asked = buttonTexts(modal);
        question = boxText(modal) + u'|' + modal->windowTitle();
        qobject_cast<QMessageBox *>(modal)->button(QMessageBox::No)->click();
    });
    QVERIFY(!w.form->close());
    QCOMPARE(asked, questionButtons);
    // The program's own words stay as they are.
    QCOMPARE(question, QuitWhileArmed + QStringLiteral("|Kikrik"));
    QCOMPARE(w.child<QPushButton>("Select")->text(), QStringLiteral("&Vyber"));
    QCOMPARE(w.form->windowTitle(), TitleArmed);
    // Qt can turn an application's default direction to right to left along with an installed
    // translation. The form and its field must keep their own.
    QCOMPARE(w.form->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(w.child<QLineEdit>("Text")->layoutDirection(), Qt::LeftToRight);

    // The alarm's box.
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    // The time can be set now because the click before it has disarmed the window. The next click
    // arms it again, with the clock 199 ms before the new alarm time.
    w.child<QTimeEdit>("TimeCas")->setTime(QTime(7, 30));
    w.tickAt(QTime(7, 29, 59, 801));
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    w.tickAt(QTime(7, 30, 0, 1));
    QWidget *box = QApplication::activeModalWidget();
    QVERIFY(box);
    QCOMPARE(buttonTexts(box), alarmButtons);
    QCOMPARE(boxText(box), QStringLiteral("Vstávaj"));
    static_cast<QDialog *>(box)->accept();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestKikrikForm::soundDialogAndWindowsPaths_data()
{
    // {sounds}: a folder of this machine with ring.wav in it; {default}: the folder the
    // dialog opens in while it has nothing better.
    QTest::addColumn<QString>("stored");
    // The field shows the file name, folder is where the dialog must open, and preset is the name
    // already filled in there. The placeholders stand in the table because the temporary folders
    // exist only once the test runs.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("preset");
    QTest::newRow("Windows path") << QStringLiteral("D:\\Zvuky\\ring.wav")
                                  << QStringLiteral("ring.wav") << QStringLiteral("{default}")
                                  << QStringLiteral("ring.wav");
    // The drive prefix is removed even without a backslash after it, so the name does not keep the
    // "D:".
    QTest::newRow("Windows path on the current drive")
        << QStringLiteral("D:ring.wav") << QStringLiteral("ring.wav") << QStringLiteral("{default}")
        << QStringLiteral("ring.wav");
    // A drive is a letter of A to Z: a colon after any other letter is part of the name.
    QTest::newRow("colon after a letter that is no drive")
        << QStringLiteral("č:ring.wav") << QStringLiteral("č:ring.wav")
        << QStringLiteral("{default}") << QStringLiteral("č:ring.wav");
    QTest::newRow("Windows network path")
        << QStringLiteral("\\\\server\\zvuky\\ring.wav") << QStringLiteral("ring.wav")
        << QStringLiteral("{default}") << QStringLiteral("ring.wav");
    // Relative to the program's folder on Windows: never to whatever folder it runs in here.
    QTest::newRow("relative Windows path")
        << QStringLiteral("Zvuky\\ring.wav") << QStringLiteral("ring.wav")
        << QStringLiteral("{default}") << QStringLiteral("ring.wav");
    // The one row in which the stored folder exists on this machine, so the dialog opens there and
    // not in the default folder.
    QTest::newRow("path of this machine")
        << QStringLiteral("{sounds}/ring.wav") << QStringLiteral("ring.wav")
        << QStringLiteral("{sounds}") << QStringLiteral("ring.wav");
    QTest::newRow("path of this machine, folder gone")
        << QStringLiteral("/nonexistent-kikrik/zvuky/ring.wav") << QStringLiteral("ring.wav")
        << QStringLiteral("{default}") << QStringLiteral("ring.wav");
    QTest::newRow("no sound") << QString() << QString() << QStringLiteral("{default}") << QString();
}

void TestKikrikForm::soundDialogAndWindowsPaths()
{
    QFETCH(QString, stored);
    QFETCH(QString, field);
    QFETCH(QString, folder);
    QFETCH(QString, preset);

    // Two separate folders, so that the place where the dialog opens tells which rule was applied.
    // Only the first one contains ring.wav.
    QTemporaryDir sounds, defaultFolder;
    QVERIFY(QFile(sounds.filePath(QStringLiteral("ring.wav"))).open(QIODevice::WriteOnly));
    const auto place = [&](QString text) {
        return text.replace(QStringLiteral("{sounds}"), sounds.path())
            .replace(QStringLiteral("{default}"), defaultFolder.path());
    };
    // The test runs in the folder that holds the sounds: only a path may lead there.
    const QString workingFolder = QDir::currentPath();
    // If a Windows path were resolved against the working folder, the dialog would open in the
    // folder with the sounds instead of the default one, and the comparison would catch it.
    QVERIFY(QDir::setCurrent(sounds.path()));
    // The working folder belongs to the whole process, so it is put back however the test ends.
    const auto back = qScopeGuard([&] { QDir::setCurrent(workingFolder); });

    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nAlarm=%1\n").arg(place(stored)), true,
             defaultFolder.path());
    QCOMPARE(w.child<QLineEdit>("Zvuk")->text(), field);

    QString opened, presetName;
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        opened = dialog->directory().absolutePath();
        // The name is read from the input field, since most rows preset a file that is not in the
        // folder shown.
        presetName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        dialog->reject();
    });
    w.form->SelectClick();
    QCOMPARE(opened, place(folder));
    QCOMPARE(presetName, preset);
    // Cancelled: the stored sound stays as it was.
    QCOMPARE(w.form->logic().AlarmSound(), place(stored));
}

void TestKikrikForm::soundDialogWritesNoConfiguration_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("cancelled") << false;
    QTest::newRow("sound chosen") << true;
}

void TestKikrikForm::soundDialogWritesNoConfiguration()
{
    QFETCH(bool, choose);
    // The folder is emptied and made again, so that files from earlier tests are not taken for
    // this one's.
    QVERIFY(QDir(configHome.path()).removeRecursively());
    QVERIFY(QDir().mkpath(configHome.path()));
    QTemporaryDir sounds;
    const QString ring = sounds.filePath(QStringLiteral("ring.wav"));
    QVERIFY(QFile(ring).open(QIODevice::WriteOnly));
    {
        // The inner block destroys the window before the folder is searched, so that anything
        // written as late as the destruction is found too.
        Window w(QString(), true, sounds.path());
        whenModalOpens([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!choose) {
                dialog->reject();
                return;
            }
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText(QStringLiteral("ring.wav"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        w.form->SelectClick();
        QCOMPARE(w.form->logic().AlarmSound(), choose ? ring : QString());
        QVERIFY(w.form->close());
    }
    // The window and its dialog are gone: nothing but Data.ini (in the window's own folder)
    // was written, and no configuration file of any kind.
    QStringList written;
    // Hidden files and subfolders are included, as settings are often kept in either.
    QDirIterator files(configHome.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        written << files.next();
    // Comparing the list, and not just its size, makes a failure show what was written.
    QCOMPARE(written, QStringList());
}

void TestKikrikForm::clockKeepsRunningWhileAlarmBoxIsOpen()
{
    Window w;
    w.child<QLineEdit>("Text")->setText(QStringLiteral("Vstávaj"));
    w.child<QTimeEdit>("TimeCas")->setTime(QTime(7, 0));
    w.tickAt(QTime(6, 59, 59, 801));
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    QVERIFY(!w.form->isVisible());

    // The tick that fires returns at once, the box opens once the window is back on screen,
    // and the next ticks run.
    w.tickAt(QTime(7, 0, 0, 1));
    QTRY_VERIFY(QApplication::activeModalWidget());
    QWidget *box = QApplication::activeModalWidget();
    QCOMPARE(boxText(box), QStringLiteral("Vstávaj"));
    QVERIFY(w.form->isVisible()); // back from the tray
    // The alarm is already off again while its box is still open, so the ticks that follow cannot
    // set it off a second time.
    QCOMPARE(w.form->windowTitle(), TitleOff);
    w.tickAt(QTime(7, 0, 1, 1));
    w.tickAt(QTime(7, 0, 2, 1));
    QCOMPARE(w.child<QLabel>("Cas")->text(), QStringLiteral("07:00:02"));
    // The ticks have moved the label on but must not have closed the box or opened another one
    // over it.
    QCOMPARE(QApplication::activeModalWidget(), box);
    static_cast<QDialog *>(box)->accept();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

namespace {

// The clock label's text each time it is painted.
struct PaintWatch : QObject
{
    // The watch installs itself as a filter on the label. A filter sees an event before its target
    // does, so the text noted is the one this very paint is about to draw.
    explicit PaintWatch(QLabel *label) : label(label) { label->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == label && event->type() == QEvent::Paint)
            painted << label->text();
        // Returning false lets the event go on, so the label is painted as usual.
        return false;
    }
    QLabel *label;
    QStringList painted;
};

} // namespace

void TestKikrikForm::showingPutsTheTimeOnTheLabelBeforePaint()
{
    Window w;
    // Leaves 07:00:00 on the label. That is the old text which would appear first if the time were
    // refreshed only after the window is shown.
    w.tickAt(QTime(7, 0, 0, 1));
    w.form->minimizeApplication();
    QVERIFY(!w.form->isVisible());

    // Hours later, back from the tray: the very first paint shows the time of the showing.
    w.clock.time = QDateTime(QDate(2026, 12, 15), QTime(9, 41, 5, 300));
    // Installed while the window is still hidden, so that the first paint after the showing cannot
    // be missed.
    PaintWatch watch(w.child<QLabel>("Cas"));
    w.form->Polozka1Click();
    QTRY_VERIFY(!watch.painted.isEmpty());
    // The clock stands at 9:41:05.300 and the label drops the fraction.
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
    // At 07:00:03.500 the last full second is 3, and the next goal is the start of second 4, not a
    // full second after the last tick.
    QCOMPARE(w.child<QLabel>("Cas")->text(), QStringLiteral("07:00:03"));
    QCOMPARE(w.timer.aim(), at(QTime(7, 0, 4)).toMSecsSinceEpoch());

    // Hidden and Off: no timer at all.
    QTest::keyClick(w.child<QPushButton>("Active"), Qt::Key_Escape);
    QVERIFY(!w.form->isVisible());
    // With nothing to show and no alarm to wait for, the timer must be stopped and not merely
    // ignored.
    QCOMPARE(w.timer.aim(), std::nullopt);

    // Armed into the tray: one timer, at the alarm's second; it brings the window back.
    w.form->Polozka1Click();
    w.child<QLineEdit>("Text")->setText(QStringLiteral("Vstávaj"));
    w.child<QTimeEdit>("TimeCas")->setTime(QTime(7, 30));
    QTest::mouseClick(w.child<QPushButton>("Active"), Qt::LeftButton);
    QVERIFY(!w.form->isVisible());
    // The window is hidden, so no seconds need showing. The timer aims straight at 7:30:00 and
    // does not wake in between.
    QCOMPARE(w.timer.aim(), at(QTime(7, 30)).toMSecsSinceEpoch());
    w.timer.runUntil(w.clock, at(QTime(7, 30, 0, 2)));
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.form->windowTitle(), TitleOff);
    QTRY_VERIFY(QApplication::activeModalWidget());
    // The window is visible again, so the timer goes back to each second: after 7:30:00.002 the
    // next goal is 7:30:01, even with the box open.
    QCOMPARE(w.timer.aim(), at(QTime(7, 30, 1)).toMSecsSinceEpoch());
    static_cast<QDialog *>(QApplication::activeModalWidget())->accept();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestKikrikForm::clockDoubleClickSetsPicker()
{
    Window w;
    // The half second must not reach the picker, which takes 9:08:07 from the clock in whole
    // seconds.
    w.tickAt(QTime(9, 8, 7, 500));
    QTest::mouseDClick(w.child<QLabel>("Cas"), Qt::LeftButton);
    QCOMPARE(w.child<QTimeEdit>("TimeCas")->time(), QTime(9, 8, 7));
}

// Creates the application object and runs the slots. The include after it is needed because the
// class with Q_OBJECT is defined in a source file, so its generated code has to be compiled here.
QTEST_MAIN(TestKikrikForm)
#include "TestKikrikForm.moc"
