#include "AlarmTexts.h"
#include "GradientBanner.h"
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
    static QPointer<QObject> pending;
    if (!pending)
        pending = new QObject(qApp);
    return pending;
}
bool missedModal = false;

// Runs `answer` on the next modal box or dialog once it is up, from inside its own loop. A box
// that does not open within the deadline, or before the test ends, fails the test: the poller
// never lives on to answer a box of the next test.
void whenModalOpens(std::function<void(QWidget *)> answer)
{
    auto *poll = new QTimer(pendingAnswers());
    poll->setInterval(10);
    const QDeadlineTimer deadline(20'000);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, answer = std::move(answer)] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool open = modal && modal->isVisible();
        if (!open && !deadline.hasExpired())
            return;
        poll->stop();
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
    explicit Window(const QString &ini = QString(), bool tray = true)
    {
        TTrayIcon::trayAvailableProbe = [tray] {
            return tray;
        };
        if (!ini.isNull()) {
            QFile file(dir.filePath(DataFileName));
            if (file.open(QIODevice::WriteOnly))
                file.write(ini.toUtf8());
        }
        form = std::make_unique<TKikrikForm>(TKikrikForm::Setup{
            clock, logonStart, dir.filePath(DataFileName),
            TimeFormat::fromLocale(QLocale(QStringLiteral("sk_SK"))), QStringLiteral("/nowhere")});
        form->Timer->stop(); // the test drives the clock
        form->showAtStart();
        QApplication::setActiveWindow(form.get());
    }
    ~Window() { TTrayIcon::trayAvailableProbe = nullptr; }

    QString ini() const
    {
        QFile file(dir.filePath(DataFileName));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void tickAt(QTime time)
    {
        clock.time = QDateTime(QDate(2026, 12, 15), time);
        form->TimerTimer();
    }

    QTemporaryDir dir;
    QStringList log;
    FakeClock clock;
    FakeLogonStart logonStart{log};
    std::unique_ptr<TKikrikForm> form;
};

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
    void armedViewDisablesInputs();
    void emptyTextWarns();
    void closeQuery_data();
    void closeQuery();
    void closeWithUnwritableSettingsStillQuits();
    void sessionEnd_data();
    void sessionEnd();
    void trayComesAndGoes_data();
    void trayComesAndGoes();
    void soundDialogPresetAndCancel();
    void trayMenuOnlyWhileHidden();
    void textLimitRestrainsTypingOnly();
    void clockKeepsRunningWhileAlarmBoxIsOpen();
    void clockDoubleClickSetsPicker();
};

void TestKikrikForm::cleanup()
{
    const QList<QTimer *> polls = pendingAnswers()->findChildren<QTimer *>();
    const bool unanswered = std::any_of(polls.begin(), polls.end(), [](const QTimer *poll) {
        return poll->objectName() != u"done";
    });
    qDeleteAll(polls);
    const bool missed = std::exchange(missedModal, false);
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
    QCOMPARE(f.Active->text(), CaptionOff);
    QCOMPARE(f.Select->text(), QStringLiteral("&Vyber"));
    QCOMPARE(f.GroupBox->title(), QStringLiteral("Kikrik nastavený na:"));
    QCOMPARE(f.Label3->text(), QStringLiteral("Text:"));
    QCOMPARE(f.RepeatBox->toolTip(), QStringLiteral("Opakovať zvuk alarmu"));
    QVERIFY(f.Zvuk->isReadOnly());
    QCOMPARE(f.Text->maxLength(), 50);
    QCOMPARE(f.Open->windowTitle(), QStringLiteral("Otvoriť súbor so zvukom"));
    QCOMPARE(f.Open->nameFilters(), QStringList{QStringLiteral("*.wav (*.wav)")});
    QCOMPARE(f.Polozka1->text(), QStringLiteral("&Zobraziť kikrik"));
    QCOMPARE(f.PopupMenu->defaultAction(), f.Polozka1);
    QCOMPARE(f.Polozka2->text(), QStringLiteral("&Ukončiť"));
    QCOMPARE(f.TrayIcon->Hint(), HintOff);
    QVERIFY(!f.YusoftGradientButton1->isEnabled());
    QCOMPARE(f.Cas->geometry(), QRect(0, 0, 177, 44));
    QCOMPARE(f.Active->geometry(), QRect(8, 184, 161, 25));
    QCOMPARE(f.TimeCas->parentWidget(), f.GroupBox);
    QCOMPARE(f.TimeCas->geometry(), QRect(32, 18, 97, 27));
}

void TestKikrikForm::escHidesIntoTray_data()
{
    QTest::addColumn<QString>("control");
    for (const char *name : {"KikrikForm", "TimeCas", "Text", "Active", "Select", "Zvuk"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestKikrikForm::escHidesIntoTray()
{
    QFETCH(QString, control);
    Window w;
    QWidget *target =
        control == w.form->objectName() ? w.form.get() : w.form->findChild<QWidget *>(control);
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key_Escape);
    QVERIFY(w.form->isApplicationMinimized());
    QVERIFY(!w.form->isVisible());
}

void TestKikrikForm::escOnCheckBoxDoesNothing()
{
    Window w;
    w.form->RepeatBox->setFocus();
    QTest::keyClick(w.form->RepeatBox, Qt::Key_Escape);
    QVERIFY(!w.form->isApplicationMinimized());
    QVERIFY(w.form->isVisible());
}

void TestKikrikForm::withoutTrayMinimizeKeepsTaskbarWindow()
{
    Window w(QString(), /*tray=*/false);
    QTest::keyClick(w.form->Text, Qt::Key_Escape);
    QVERIFY(w.form->isApplicationMinimized());
    // Still a window the user can reach from the taskbar.
    QVERIFY(w.form->isVisible());
    QVERIFY(w.form->isMinimized());
    w.form->Polozka1Click();
    QVERIFY(!w.form->isApplicationMinimized());
    QVERIFY(!w.form->isMinimized());
}

void TestKikrikForm::trayDoubleClickRestoresFocus()
{
    Window w;
    w.form->Text->setFocus();
    QTest::keyClick(w.form->Text, Qt::Key_Escape);
    QVERIFY(!w.form->isVisible());
    w.form->TrayIcon->handleActivation(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->isApplicationMinimized());
    QApplication::setActiveWindow(w.form.get());
    QTRY_COMPARE(QApplication::focusWidget(), w.form->Text);
    // On screen, the double-click only brings it to the front.
    w.form->TrayIcon->handleActivation(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.form->isVisible());
}

void TestKikrikForm::secondStartRequest_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("trayStays");
    QTest::addColumn<bool>("shownAfter");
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
        QTest::keyClick(w.form->Active, Qt::Key_Escape);
    QCOMPARE(w.form->isVisible(), !hidden);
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
    QTest::addColumn<QStringList>("sequence");
    QTest::newRow("off") << false
                         << QStringList{QStringLiteral("TimeCas"), QStringLiteral("Text"),
                                        QStringLiteral("Select"),  QStringLiteral("RepeatBox"),
                                        QStringLiteral("Active"),  QStringLiteral("TimeCas")};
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
    QTRY_COMPARE(QApplication::focusWidget(), w.form->Active);
    for (const QString &next : sequence) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void TestKikrikForm::armedViewDisablesInputs()
{
    Window w;
    TKikrikForm &f = *w.form;
    const QList<QWidget *> inputs = {f.TimeCas, f.Text, f.Zvuk, f.RepeatBox, f.Select};
    f.Text->setText(QStringLiteral("Vstávaj"));
    f.TimeCas->setTime(QTime(6, 30));
    QTest::mouseClick(f.Active, Qt::LeftButton);
    QCOMPARE(f.windowTitle(), TitleArmed);
    QCOMPARE(f.Active->text(), CaptionArmed);
    QCOMPARE(f.TrayIcon->Hint(), HintArmedPrefix + QStringLiteral("6:30:00"));
    QCOMPARE(f.TrayIcon->toolTip(), HintArmedPrefix + QStringLiteral("6:30:00"));
    for (QWidget *input : inputs)
        QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(f.Active->isEnabled());
    QVERIFY(!f.isVisible()); // hidden into the tray

    f.Polozka1Click();
    QTest::mouseClick(f.Active, Qt::LeftButton);
    QCOMPARE(f.windowTitle(), TitleOff);
    QCOMPARE(f.TrayIcon->Hint(), HintOff);
    for (QWidget *input : inputs)
        QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
    QVERIFY(f.isVisible()); // disarming leaves the window where it is
}

void TestKikrikForm::emptyTextWarns()
{
    Window w;
    const QString before = w.ini();
    QString seen;
    whenModalOpens([&](QWidget *modal) {
        seen = boxText(modal) + u'|' + modal->windowTitle();
        static_cast<QDialog *>(modal)->accept();
    });
    QTest::mouseClick(w.form->Active, Qt::LeftButton);
    QCOMPARE(seen, QStringLiteral("Nezadali ste text!|Kikrik"));
    QCOMPARE(w.form->Active->text(), CaptionOff);
    QVERIFY(w.form->isVisible());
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
    if (answer != QMessageBox::NoButton) {
        whenModalOpens([&](QWidget *modal) {
            asked = boxText(modal);
            auto *box = qobject_cast<QMessageBox *>(modal);
            box->button(answer)->click();
        });
    }
    const bool closed = w.form->close();
    QCOMPARE(closed, closes);
    QCOMPARE(asked, armed ? QuitWhileArmed : QString());
    if (closes)
        QVERIFY(w.ini().endsWith(armed ? QStringLiteral("Active=true\n")
                                       : QStringLiteral("Active=false\n")));
    else
        QCOMPARE(w.form->Active->text(), CaptionArmed);
}

void TestKikrikForm::closeWithUnwritableSettingsStillQuits()
{
    Window w;
    QVERIFY(QFile::remove(w.dir.filePath(DataFileName)));
    QVERIFY(QDir(w.dir.path()).mkdir(DataFileName)); // the file cannot be replaced now
    QString shown;
    whenModalOpens([&](QWidget *modal) {
        shown = boxText(modal);
        static_cast<QDialog *>(modal)->accept();
    });
    QVERIFY(w.form->close());
    QCOMPARE(shown, QStringLiteral("Unable to write to %1.").arg(w.dir.filePath(DataFileName)));
    QVERIFY(!w.form->isVisible());
}

void TestKikrikForm::sessionEnd_data()
{
    QTest::addColumn<bool>("saveRequest");
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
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
    QVERIFY(QFile::remove(ini)); // every save writes it anew
    int asked = 0;
    QTimer answering;
    connect(&answering, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++asked;
        QCOMPARE(box->text(), QuitWhileArmed);
        box->button(answer)->click();
    });
    answering.start(10);

    if (saveRequest) {
        QCOMPARE(w.form->sessionQuestionDue(), true);
        QCOMPARE(w.form->sessionCommit(mayAsk), !keeps);
        QCOMPARE(asked, questions);
        QCOMPARE(QFile::exists(ini), !keeps);
        if (keeps) {
            QVERIFY(w.form->isVisible());
            QCOMPARE(w.form->Active->text(), CaptionArmed);
            qApp->removeEventFilter(&quitAsQtDoes);
            return;
        }
        QVERIFY(QFile::remove(ini));
    }
    QEvent quit(QEvent::Quit);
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
    QTest::keyClick(w.form->Active, Qt::Key_Escape);
    QVERIFY(w.form->isApplicationMinimized());
    QCOMPARE(w.form->isVisible(), !trayBefore);

    TTrayIcon::trayAvailableProbe = [trayAfter] {
        return trayAfter;
    };
    Q_EMIT w.form->TrayIcon->availabilityChanged(trayAfter);
    QCOMPARE(w.form->isVisible(), shownAfter);
    QCOMPARE(w.form->isApplicationMinimized(), minimizedAfter);
    // Either way, Esc now does what the tray allows.
    if (shownAfter) {
        QTest::keyClick(w.form->Active, Qt::Key_Escape);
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
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nAlarm=%1\n").arg(ring));
    QCOMPARE(w.form->Zvuk->text(), QStringLiteral("ring.wav"));

    QString folder, preset;
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        folder = dialog->directory().absolutePath();
        preset = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    w.form->SelectClick();
    QCOMPARE(folder, sounds.path());
    QCOMPARE(preset, ring);
    QCOMPARE(w.form->logic().AlarmSound, ring);

    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // As a user would: the name typed into the dialog's file name field.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setText(QStringLiteral("gong.wav"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    w.form->SelectClick();
    QCOMPARE(w.form->logic().AlarmSound, gong);
    QCOMPARE(w.form->Zvuk->text(), QStringLiteral("gong.wav"));
}

void TestKikrikForm::trayMenuOnlyWhileHidden()
{
    Window w;
    w.form->TrayIcon->handleActivation(QSystemTrayIcon::Context);
    QVERIFY(!w.form->PopupMenu->isVisible());

    QTest::keyClick(w.form->Active, Qt::Key_Escape);
    w.form->TrayIcon->handleActivation(QSystemTrayIcon::Context);
    QTRY_VERIFY(w.form->PopupMenu->isVisible());
    w.form->PopupMenu->hide();

    w.form->Polozka1->trigger();
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->isApplicationMinimized());
}

void TestKikrikForm::textLimitRestrainsTypingOnly()
{
    const QString stored(60, u'ž');
    Window w(QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=%1\n").arg(stored));
    QCOMPARE(w.form->Text->text(), stored);

    w.form->Text->clear();
    QTest::keyClicks(w.form->Text, QString(60, u'a'));
    QCOMPARE(w.form->Text->text().size(), 50);
}

void TestKikrikForm::clockKeepsRunningWhileAlarmBoxIsOpen()
{
    Window w;
    w.form->Text->setText(QStringLiteral("Vstávaj"));
    w.form->TimeCas->setTime(QTime(7, 0));
    w.tickAt(QTime(6, 59, 59, 801));
    QTest::mouseClick(w.form->Active, Qt::LeftButton);
    QVERIFY(!w.form->isVisible());

    // The tick that fires returns at once with the box open, so the next ticks run.
    w.tickAt(QTime(7, 0, 0, 1));
    QWidget *box = QApplication::activeModalWidget();
    QVERIFY(box);
    QCOMPARE(boxText(box), QStringLiteral("Vstávaj"));
    QVERIFY(w.form->isVisible()); // back from the tray
    QCOMPARE(w.form->windowTitle(), TitleOff);
    w.tickAt(QTime(7, 0, 1, 1));
    w.tickAt(QTime(7, 0, 2, 1));
    QCOMPARE(w.form->Cas->text(), QStringLiteral("07:00:02"));
    QCOMPARE(QApplication::activeModalWidget(), box);
    static_cast<QDialog *>(box)->accept();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestKikrikForm::clockDoubleClickSetsPicker()
{
    Window w;
    w.tickAt(QTime(9, 8, 7, 500));
    QTest::mouseDClick(w.form->Cas, Qt::LeftButton);
    QCOMPARE(w.form->TimeCas->time(), QTime(9, 8, 7));
}

QTEST_MAIN(TestKikrikForm)
#include "TestKikrikForm.moc"
