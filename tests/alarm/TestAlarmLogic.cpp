/*
 * Checks the alarm logic against a fake window, clock, timer and logon-start entry, which an
 * AlarmRig holds together with the settings file. A test sets the fakes up, calls formCreate(),
 * and then calls the handlers directly or moves time with tickAt() and runUntil(). The outcome is
 * read from the view's fields, from the text of the file and from view.log, whose entries also
 * show the order of events. Where a test compares the whole log, whatever came before the step in
 * question has to be cleared from it first.
 */
#include "AlarmLogic.h"
#include "AlarmTexts.h"
#include "fakes/AlarmFakes.h"
#include "fakes/AlarmRig.h"
#include "fixtures/HostileFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <new>
#include <stdexcept>

#include <sys/stat.h>

using namespace AlarmTexts;

namespace {

// Replaces the whole file with the text in UTF-8. An empty text leaves an empty file, which the
// logic treats differently from no file. QVERIFY returns only from this helper: a failed open
// marks the test as failed while the caller goes on.
void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The entry the fake view logs for an error box: the word box, the icon's number, the message. The
// message is filled in last, so a percent sign with a digit inside it is left alone.
QString errorBox(const QString &message)
{
    return QStringLiteral("box %1 %2").arg(int(AlarmView::BoxIcon::Error)).arg(message);
}

using Rig = AlarmRig;

// A moment in local time on 15 December 2026, or on another day of that month: at(7, 30, 0, 0, 16)
// is 07:30 the next morning. No change of summer time falls on these days, so differences in
// seconds are plain subtraction.
QDateTime at(int h, int m, int s = 0, int ms = 0, int day = 15)
{
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s, ms));
}

} // namespace

// Qt Test takes each private slot for a test, apart from those ending in _data, which supply the
// rows for the slot of the same name; a helper does not belong among them. A slot runs once per
// row, and those that run the logic build a new Rig inside, so no file, clock or log carries over.
class TestAlarmLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullStopRule_data();
    void fullStopRule();

    void firstStartWritesDefaults();
    void firstStartReadsBackInEveryLocale_data();
    void firstStartReadsBackInEveryLocale();
    void emptyFileIsNoFirstStart();
    void startUpLoadsSettings_data();
    void startUpLoadsSettings();
    void firstStartWithRefusedWriteStopsThere();
    void specialFileIsAFirstStartThatCannotWrite_data();
    void specialFileIsAFirstStartThatCannotWrite();
    void refusedSaveWritesNoKeyAtAll();
    void anyExceptionEndsOnlyItsHandler_data();
    void anyExceptionEndsOnlyItsHandler();

    void firesAtFirstTickOfItsSecond_data();
    void firesAtFirstTickOfItsSecond();
    void firingOnlyOnceWhileBoxIsOpen();
    void catchUpAfterMissedTicks_data();
    void catchUpAfterMissedTicks();
    void lastingConversionErrorOpensOneBox();
    void regionalSettingsChange_data();
    void regionalSettingsChange();
    void offStateOnlyRunsTheClock();

    void nextAlarmSecond_data();
    void nextAlarmSecond();
    void ticksFollowTheScreenAndTheState();
    void hiddenArmedSleepsUntilTheAlarmSecond();
    void wakingFromSleep_data();
    void wakingFromSleep();
    void clockSetWhileHiddenAndArmed_data();
    void clockSetWhileHiddenAndArmed();
    void armedInItsOwnSecondRingsAtOnce();
    void unreadableAlarmTimeStillReportedWhileHidden();

    void armingRefusesEmptyText();
    void armingSavesAndHides();
    void armingWithoutSoundOutputSaysSo_data();
    void armingWithoutSoundOutputSaysSo();
    void armingWithRefusedWriteStaysOff();
    void disarmingRemovesEntryAndClearsActive();
    void failedStoreKeepsEntryWithFile_data();
    void failedStoreKeepsEntryWithFile();
    void startRepairsEntryFromFile_data();
    void startRepairsEntryFromFile();

    void closeQuery_data();
    void closeQuery();
    void closeSavesState_data();
    void closeSavesState();
    void closeWithRefusedWriteShowsError();
    void sessionEndAsksAndSaves();

    void clockDoubleClickTakesTime();
    void soundDialog();
};

// The rows follow the order of characters. A last character up to the full stop (0x2E) is left as
// it is: blank (0x20), exclamation mark (0x21), closing bracket (0x29). One that sorts after it,
// such as a colon (0x3A) or a letter, gets a full stop.
void TestAlarmLogic::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Unable to write to /x"
                           << "Unable to write to /x.";
    QTest::newRow("quote") << "'7:61' is not a valid time"
                           << "'7:61' is not a valid time.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("bang") << "Nezadali ste text!"
                          << "Nezadali ste text!";
    QTest::newRow("paren") << "(x)"
                           << "(x)";
    QTest::newRow("blank") << "x "
                           << "x ";
    QTest::newRow("colon sorts after") << "x:"
                                       << "x:.";
    QTest::newRow("slovak letter") << "čas"
                                   << "čas.";
    // There is no last character to look at, and nothing is added.
    QTest::newRow("empty") << ""
                           << "";
}

void TestAlarmLogic::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(withFullStop(message), shown);
}

void TestAlarmLogic::firstStartWritesDefaults()
{
    Rig rig;
    // Set before formCreate(), which already fills the clock label. The time of the start,
    // 07:05:09, must show there and must not slip into the stored alarm time, which is midnight.
    rig.clock.time = QDateTime(QDate(2026, 12, 15), QTime(7, 5, 9));
    rig.logic->formCreate();

    // The whole text is compared, so the order of sections and keys counts, and so do the empty
    // Text and Alarm keys.
    QCOMPARE(rig.ini(), QStringLiteral("[Nastavenie]\nTime=00:00:00\nText=\nAlarm=\nRepeat=\n"
                                       "[Stav]\nActive=false\n"));
    QCOMPARE(rig.view.clock, QStringLiteral("07:05:09"));
    QCOMPARE(rig.view.picker, QTime(0, 0));
    QCOMPARE(rig.view.soundField, QString());
    QCOMPARE(rig.view.caption, CaptionOff);
    QVERIFY(!rig.view.repeat);
    // The flag holds the value false and is not merely unset; it stays without a value when
    // start-up breaks off, as in emptyFileIsNoFirstStart().
    QCOMPARE(rig.logic->RepeatFlag(), std::optional(false));
    QVERIFY(!rig.logic->ActiveFlag());
    QVERIFY(!rig.logonStart.present);
    QVERIFY(!rig.view.log.join(u'\n').contains(QStringLiteral("box")));
}

// Midnight as the first start has to store it. With a colon as separator it is 00:00:00, even in a
// 12-hour locale; with a dot it follows the locale, with one digit for the hour in Finnish and two
// in Danish.
void TestAlarmLogic::firstStartReadsBackInEveryLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("storedTime");
    QTest::newRow("colon, no leading zero") << "sk_SK"
                                            << "00:00:00";
    QTest::newRow("12-hour") << "en_US"
                             << "00:00:00";
    QTest::newRow("dot separator") << "fi_FI"
                                   << "0.00.00";
    QTest::newRow("dot, two-digit hour") << "da_DK"
                                         << "00.00.00";
}

void TestAlarmLogic::firstStartReadsBackInEveryLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, storedTime);
    Rig rig(locale);
    rig.logic->formCreate();
    // A stored time that the same locale could not read back would show up here as an error box.
    QVERIFY2(rig.view.log.filter(QStringLiteral("box")).isEmpty(),
             qPrintable(rig.view.log.join(u'\n')));
    QVERIFY(rig.ini().contains(QStringLiteral("Time=%1\n").arg(storedTime)));
    QCOMPARE(rig.view.picker, QTime(0, 0));
    QVERIFY(!rig.view.repeat);
}

// A file that exists is read, not filled with defaults, even when it has no content. The missing
// time then reads as an empty string, which is reported as invalid, and the file stays empty.
void TestAlarmLogic::emptyFileIsNoFirstStart()
{
    Rig rig;
    writeFile(rig.logic->IniPath(), QString());
    rig.logic->formCreate();

    QCOMPARE(rig.ini(), QString());
    QCOMPARE(rig.view.log, QStringList{errorBox(QStringLiteral("'' is not a valid time."))});
    QCOMPARE(rig.view.caption, CaptionOff);
    // Start-up broke off at the time, before Repeat was applied: the check box is still ticked and
    // the flag has no value. A file that merely lacks Repeat gives false, as several rows of
    // startUpLoadsSettings() show.
    QVERIFY(rig.view.repeat);
    QVERIFY(!rig.logic->RepeatFlag().has_value());
}

void TestAlarmLogic::startUpLoadsSettings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<QTime>("picker");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QString>("soundField");

    QTest::newRow("armed with sound")
        << "[Nastavenie]\nTime=7:30:00\nText=Vstávaj\nAlarm=/home/u/Zvuky/ring.wav\n"
           "Repeat=true\n[Stav]\nActive=true\n"
        << true << QTime(7, 30) << true << "ring.wav";
    QTest::newRow("off, no sound")
        << "[Nastavenie]\nTime=23:59:59\nText=x\nAlarm=\nRepeat=false\n[Stav]\nActive=false\n"
        << false << QTime(23, 59, 59) << false << "";
    // Section and key names match in any case and with blanks around the equals sign, but the
    // value has to be exactly true in small letters: neither TRUE nor yes counts.
    QTest::newRow("anything but true is false")
        << "[nastavenie]\ntime = 12:00:00\nrepeat=TRUE\n[STAV]\nactive=yes\n"
        << false << QTime(12, 0) << false << "";
    // Paths carried over from Windows show the text after the last backslash or drive colon.
    QTest::newRow("Windows path") << "[Nastavenie]\nTime=7:30:00\nAlarm=D:\\Zvuky\\ring.wav\n"
                                  << false << QTime(7, 30) << false << "ring.wav";
    QTest::newRow("drive-relative path") << "[Nastavenie]\nTime=7:30:00\nAlarm=D:ring.wav\n"
                                         << false << QTime(7, 30) << false << "ring.wav";
    // Both kinds of slash occur in one path here; the name starts after the last separator,
    // whichever kind it is.
    QTest::newRow("network path, forward slash")
        << "[Nastavenie]\nTime=7:30:00\nAlarm=\\\\server\\zvuky/ranné\\ring.wav\n"
        << false << QTime(7, 30) << false << "ring.wav";
    // The path starts with a slash, so the colon in 7:30 belongs to the file name and must not cut
    // it to the part behind it.
    QTest::newRow("colon that is no drive")
        << "[Nastavenie]\nTime=7:30:00\nAlarm=/home/u/7:30 budík.wav\n"
        << false << QTime(7, 30) << false << "7:30 budík.wav";
    // A colon in second place marks a drive only after a letter from A to Z; here the whole text
    // is the name.
    QTest::newRow("colon after a letter that is no drive")
        << "[Nastavenie]\nTime=7:30:00\nAlarm=č:ring.wav\n"
        << false << QTime(7, 30) << false << "č:ring.wav";
    QTest::newRow("file name only") << "[Nastavenie]\nTime=7:30:00\nAlarm=ring.wav\n"
                                    << false << QTime(7, 30) << false << "ring.wav";
    // The PM counts although the locale has 24 hours: 7:30:00 PM is read as 19:30. The alarm also
    // comes up armed with no Text key in the file.
    QTest::newRow("designator read in a 24-hour locale")
        << "[Nastavenie]\nTime=7:30:00 PM\n[Stav]\nActive=true\n"
        << true << QTime(19, 30) << false << "";
}

void TestAlarmLogic::startUpLoadsSettings()
{
    QFETCH(QString, file);
    QFETCH(bool, armed);
    QFETCH(QTime, picker);
    QFETCH(bool, repeat);
    QFETCH(QString, soundField);

    Rig rig;
    writeFile(rig.logic->IniPath(), file);
    rig.logic->formCreate();

    QCOMPARE(rig.ini(), file); // start-up on an existing file writes nothing
    QCOMPARE(rig.view.caption, armed ? CaptionArmed : CaptionOff);
    QCOMPARE(rig.view.title, armed ? TitleArmed : TitleOff);
    QCOMPARE(rig.view.inputsEnabled, !armed);
    // The hint names the alarm time as the locale writes it, so the expected text is built with
    // the logic's own format.
    if (armed)
        QCOMPARE(rig.view.hint, HintArmedPrefix + rig.logic->timeFormat().timeText(picker));
    QCOMPARE(rig.view.picker, picker);
    QCOMPARE(rig.view.repeat, repeat);
    QCOMPARE(rig.logic->RepeatFlag(), std::optional(repeat));
    QCOMPARE(rig.view.soundField, soundField);
    // Coming up armed shows the window, and the logon entry follows the file.
    QVERIFY(!rig.view.minimized);
    QCOMPARE(rig.view.log.filter(QStringLiteral("logon")),
             armed ? QStringList{QStringLiteral("logon write")} : QStringList());
    QVERIFY(!rig.view.log.join(u'\n').contains(QStringLiteral("box")));
    // Coming up armed gets the sound ready for the alarm; coming up off leaves it alone.
    QCOMPARE(rig.view.log.filter(QStringLiteral("prepare sound")),
             armed ? QStringList{QStringLiteral("prepare sound ") + rig.logic->AlarmSound()}
                   : QStringList());
}

void TestAlarmLogic::firstStartWithRefusedWriteStopsThere()
{
    // This rig only lends its temporary folder. Declared first, it outlives the second one, whose
    // settings path lies in a subfolder that does not exist, so that the very first write fails.
    Rig probe;
    const QString iniPath = probe.dir.filePath(QStringLiteral("missing/Data.ini"));
    Rig rig(QStringLiteral("sk_SK"), iniPath);
    rig.logic->formCreate();

    // The error box is the only entry: after the refused write start-up neither loads settings
    // into the window nor touches the logon-start entry.
    QCOMPARE(rig.view.log,
             QStringList{errorBox(QStringLiteral("Unable to write to %1.").arg(iniPath))});
    QCOMPARE(rig.view.caption, CaptionOff);
    QVERIFY(rig.view.repeat);
    // The default time is in memory although it could not be stored.
    QCOMPARE(rig.logic->AlarmTime(), FirstRunTime);
    QVERIFY(!rig.logic->ActiveFlag());
    QVERIFY(!rig.logic->RepeatFlag().has_value());
}

void TestAlarmLogic::specialFileIsAFirstStartThatCannotWrite_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("folder") << false;
    // A reader would wait for a writer for ever.
    QTest::newRow("FIFO") << true;
}

void TestAlarmLogic::specialFileIsAFirstStartThatCannotWrite()
{
    QFETCH(bool, fifo);

    Rig rig;
    const QByteArray path = QFile::encodeName(rig.logic->IniPath());
    // Something exists under the settings path in both rows, yet it is no regular file, so
    // start-up has to take the way of a first start and fail at writing instead of trying to read.
    QVERIFY(fifo ? ::mkfifo(path.constData(), 0644) == 0 : QDir().mkdir(rig.logic->IniPath()));
    rig.logic->formCreate();

    QCOMPARE(
        rig.view.log,
        QStringList{errorBox(QStringLiteral("Unable to write to %1.").arg(rig.logic->IniPath()))});
    QCOMPARE(rig.view.caption, CaptionOff);
    const QFileInfo info(rig.logic->IniPath());
    // The refused write must not have replaced the FIFO or the folder with a file.
    QVERIFY(fifo ? !info.isFile() && !info.isDir() && info.exists() : info.isDir());
}

void TestAlarmLogic::refusedSaveWritesNoKeyAtAll()
{
    Rig rig;
    const QString before = QStringLiteral("[Nastavenie]\nTime=6:00:00\nText=staré\n");
    writeFile(rig.logic->IniPath(), before);
    rig.logic->formCreate();
    // Read-only: even root, who passes every permission check, must leave it alone.
    QVERIFY(QFile::setPermissions(rig.logic->IniPath(), QFile::ReadOwner | QFile::ReadGroup));
    // Both the text and the time differ from the file, so a save that got only part of the way
    // would be seen in either key.
    rig.view.textField = QStringLiteral("nové");
    rig.view.picker = QTime(8, 0);
    rig.view.log.clear();
    rig.logic->activeClick();

    QCOMPARE(rig.view.log.last(),
             errorBox(QStringLiteral("Unable to write to %1.").arg(rig.logic->IniPath())));
    QCOMPARE(rig.view.caption, CaptionOff);
    QCOMPARE(rig.ini(), before);
    // The masked bits tell what the current user may do, which differs between root and others.
    // What is left are the owner and group bits set above, so the save did not make the file
    // writable either.
    QCOMPARE(QFile::permissions(rig.logic->IniPath()) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::ReadGroup);
}

// Three kinds of exception that a handler has to stop: running out of memory with its own text, a
// standard exception whose what() is shown with a full stop added, and a value that has no text at
// all.
void TestAlarmLogic::anyExceptionEndsOnlyItsHandler_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("box");
    QTest::newRow("out of memory") << 0 << "Out of memory.";
    QTest::newRow("standard exception") << 1 << "vector::_M_range_check.";
    QTest::newRow("anything else") << 2 << "Unexpected error.";
}

void TestAlarmLogic::anyExceptionEndsOnlyItsHandler()
{
    QFETCH(int, kind);
    QFETCH(QString, box);

    Rig rig;
    rig.logic->formCreate();
    rig.view.log.clear();
    rig.view.dialogThrows = [kind] {
        if (kind == 0)
            throw std::bad_alloc();
        if (kind == 1)
            throw std::out_of_range("vector::_M_range_check");
        // An int is not derived from std::exception, so only a handler that catches everything
        // stops it.
        throw 42;
    };
    rig.logic->selectClick();
    QCOMPARE(rig.view.log, QStringList{errorBox(box)});

    // The program goes on: the next handler runs as usual.
    rig.view.dialogThrows = nullptr;
    rig.view.dialogAnswer = QStringLiteral("/home/u/gong.wav");
    rig.logic->selectClick();
    QCOMPARE(rig.view.soundField, QStringLiteral("gong.wav"));
}

// These locales write 19:05:10 with a colon, with a dot, or with a mark for the half of the day
// before or after it. The second in which the alarm rings must not depend on that.
void TestAlarmLogic::firesAtFirstTickOfItsSecond_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("repeat");
    QTest::newRow("sk, once") << "sk_SK" << false;
    QTest::newRow("sk, loop") << "sk_SK" << true;
    QTest::newRow("12-hour") << "en_US" << true;
    QTest::newRow("dot separator") << "fi_FI" << false;
    QTest::newRow("designator first") << "ko_KR" << false;
}

void TestAlarmLogic::firesAtFirstTickOfItsSecond()
{
    QFETCH(QString, locale);
    QFETCH(bool, repeat);

    Rig rig(locale);
    rig.logic->formCreate();
    rig.view.setRepeatChecked(repeat);
    rig.chooseSound(QStringLiteral("/snd/ring.wav"));
    rig.tickAt(QTime(19, 5, 8, 900));
    rig.arm(QTime(19, 5, 10));
    QVERIFY(rig.view.minimized);
    QVERIFY(rig.logonStart.present);

    // Two ticks in the second before, at 9.001 and 9.801 seconds past the minute, change nothing.
    // The next one comes 1 ms into second 10 and has to ring.
    rig.tickAt(QTime(19, 5, 9, 1));
    rig.tickAt(QTime(19, 5, 9, 801));
    QCOMPARE(rig.view.caption, CaptionArmed);
    // The sound starts before the alarm is stored as off or the logon start goes.
    QString iniAtSound;
    bool logonAtSound = false;
    // The file and the entry are looked at from inside the start of the sound, because their state
    // after the tick no longer shows what came first.
    rig.view.onSoundStart = [&] {
        iniAtSound = rig.ini();
        logonAtSound = rig.logonStart.present;
    };
    rig.tickAt(QTime(19, 5, 10, 1));
    QVERIFY2(iniAtSound.contains(QStringLiteral("Active=true")), qPrintable(iniAtSound));
    QVERIFY(logonAtSound);

    const QString clock = rig.logic->timeFormat().clockText(QTime(19, 5, 10));
    QCOMPARE(rig.view.clock, clock);
    // Nothing of the arming is left in the log, so this is the whole course of a ring: the window
    // goes to off, the sound starts, the window comes back, the logon entry goes, and the box
    // opens last.
    QCOMPARE(
        rig.view.log,
        (QStringList{QStringLiteral("title ") + TitleOff, QStringLiteral("caption ") + CaptionOff,
                     QStringLiteral("hint ") + HintOff, QStringLiteral("enable inputs"),
                     QStringLiteral("sound /snd/ring.wav ") + (repeat ? "loop" : "once"),
                     QStringLiteral("restore"), QStringLiteral("logon remove"),
                     QStringLiteral("open box %1 Vstávaj").arg(int(AlarmView::BoxIcon::Warning))}));
    QVERIFY(rig.ini().endsWith(QStringLiteral("[Stav]\nActive=false\n")));
    QVERIFY(rig.view.soundPlaying);

    // Closing the box ends the sound in the rows that play it once as well as in those that loop.
    rig.view.closeBox();
    QVERIFY(!rig.view.soundPlaying);
    QCOMPARE(rig.view.log.last(), QStringLiteral("stop sound"));
}

void TestAlarmLogic::firingOnlyOnceWhileBoxIsOpen()
{
    Rig rig;
    rig.logic->formCreate();
    rig.tickAt(QTime(6, 59, 59, 900));
    rig.arm(QTime(7, 0));
    // Fifteen ticks from 07:00:00.001 to 07:00:02.801, 200 ms apart. Five of them fall into the
    // alarm's own second, and only the first may ring.
    for (int ms = 1; ms < 3000; ms += 200)
        rig.tickAt(QTime(7, 0).addMSecs(ms));

    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
    // The filter would also find a "stop sound" entry, so a count of one means that the sound
    // started once and has not been stopped.
    QCOMPARE(rig.view.log.filter(QStringLiteral("sound")).size(), 1);
    // The clock label keeps running while the box is open.
    QCOMPARE(rig.view.clock, QStringLiteral("07:00:02"));
    QCOMPARE(rig.view.caption, CaptionOff);
}

// Each row gives two neighbouring ticks and says whether the second one rings. It does when the
// alarm's second came after the earlier tick and lies no more than 60 seconds before the later
// one, counted in whole seconds.
void TestAlarmLogic::catchUpAfterMissedTicks_data()
{
    QTest::addColumn<QDateTime>("previousTick");
    QTest::addColumn<QDateTime>("tick");
    QTest::addColumn<QTime>("alarm");
    QTest::addColumn<bool>("fires");
    // Armed only after the previous tick, which ran while the alarm was off (and an armed
    // tick ten minutes before it, so that a rule which forgot the ticks while off would see
    // a long gap).
    QTest::addColumn<bool>("armedAfterPrevious");

    const QDate day(2026, 12, 15);
    const QDate next = day.addDays(1);
    // Hides the at() of the whole file: here the date comes first, because some rows cross
    // midnight.
    auto at = [](QDate d, int h, int m, int s = 0, int ms = 0) {
        return QDateTime(d, QTime(h, m, s, ms));
    };

    QTest::newRow("tick in the second")
        << at(day, 7, 29, 59, 901) << at(day, 7, 30, 0, 101) << QTime(7, 30) << true << false;
    QTest::newRow("one tick late")
        << at(day, 7, 29, 59, 901) << at(day, 7, 30, 1, 1) << QTime(7, 30) << true << false;
    QTest::newRow("stalled 30 s") << at(day, 7, 29, 50) << at(day, 7, 30, 20) << QTime(7, 30)
                                  << true << false;
    // At 07:31:00.500 the alarm is 60 seconds old, since the milliseconds do not count. In the
    // next row, at 07:31:01, it is 61 seconds old and stays silent.
    QTest::newRow("woke 60 s after")
        << at(day, 7, 0) << at(day, 7, 31, 0, 500) << QTime(7, 30) << true << false;
    QTest::newRow("woke 61 s after")
        << at(day, 7, 0) << at(day, 7, 31, 1) << QTime(7, 30) << false << false;
    QTest::newRow("alarm already behind previous tick")
        << at(day, 7, 30, 1) << at(day, 7, 30, 1, 200) << QTime(7, 30) << false << false;
    QTest::newRow("not yet") << at(day, 7, 29, 58) << at(day, 7, 29, 59, 900) << QTime(7, 30)
                             << false << false;
    // The second tick lies before the first, so no second was missed, although 07:30:00 is only 30
    // seconds back.
    QTest::newRow("clock set back over the alarm")
        << at(day, 7, 31) << at(day, 7, 30, 30) << QTime(7, 30) << false << false;
    QTest::newRow("clock set forward over the alarm")
        << at(day, 7, 29, 50) << at(day, 7, 30, 10) << QTime(7, 30) << true << false;
    QTest::newRow("midnight alarm")
        << at(day, 23, 59, 59, 901) << at(next, 0, 0, 0, 101) << QTime(0, 0) << true << false;
    // The alarm belongs to the day before the tick: from 23:59:50 to 00:00:20 is 30 seconds. In
    // the row below, 00:01:00 is 70 seconds after it and too late.
    QTest::newRow("stall across midnight")
        << at(day, 23, 59, 40) << at(next, 0, 0, 20) << QTime(23, 59, 50) << true << false;
    QTest::newRow("too long across midnight")
        << at(day, 23, 58) << at(next, 0, 1) << QTime(23, 59, 50) << false << false;
    // The ticks are a whole day apart, but what counts is the latest 07:30:00, and that is only 20
    // seconds back.
    QTest::newRow("a day later") << at(day, 7, 30, 20) << at(next, 7, 30, 20) << QTime(7, 30)
                                 << true << false;

    // Armed for a second already past: nothing rings, whatever came before.
    QTest::newRow("armed for a few seconds past")
        << at(day, 7, 30, 0, 100) << at(day, 7, 30, 0, 300) << QTime(7, 29, 57) << false << true;
    // Armed inside the alarm's own second, and the next tick comes only in the next second:
    // a tick did run in that second, so there is nothing to catch up (the gap counts from the
    // start of the current second, not from the moment of the tick).
    QTest::newRow("armed in the alarm's second, next tick a second later")
        << at(day, 7, 30, 0, 100) << at(day, 7, 30, 1, 300) << QTime(7, 30) << false << true;
    // The same with the previous tick on the very first millisecond of the alarm's second: the
    // gap is then exactly the time since the alarm, and that is no miss either.
    QTest::newRow("previous tick on the alarm second's first millisecond")
        << at(day, 7, 30) << at(day, 7, 30, 1, 300) << QTime(7, 30) << false << true;
    // A tick just before the alarm's second while off, armed, then a stall: a miss.
    QTest::newRow("armed just before a missed second")
        << at(day, 7, 29, 59, 900) << at(day, 7, 30, 1, 300) << QTime(7, 30) << true << true;
}

void TestAlarmLogic::catchUpAfterMissedTicks()
{
    QFETCH(QDateTime, previousTick);
    QFETCH(QDateTime, tick);
    QFETCH(QTime, alarm);
    QFETCH(bool, fires);
    QFETCH(bool, armedAfterPrevious);

    Rig rig;
    rig.logic->formCreate();
    // Armed at the previous tick: hidden, the clock is watched from the arming on.
    rig.clock.time = previousTick;
    rig.arm(alarm);
    if (armedAfterPrevious) {
        // For a previous tick at 07:30:00.100 this is 07:20:00.100. The click that follows
        // switches the alarm off, so that the previous tick runs while off, and the alarm is then
        // armed anew.
        const QDateTime earlier = previousTick.addSecs(-600);
        rig.tickAt(earlier.time(), earlier.date());
        rig.logic->activeClick(); // disarmed
        QVERIFY(!rig.logic->isArmed());
        rig.tickAt(previousTick.time(), previousTick.date());
        rig.arm(alarm);
    } else {
        rig.tickAt(previousTick.time(), previousTick.date());
    }
    // The previous tick itself must not have been the one that rang.
    QCOMPARE(rig.view.caption, CaptionArmed);
    rig.tickAt(tick.time(), tick.date());
    QCOMPARE(rig.view.caption, fires ? CaptionOff : CaptionArmed);
    // The number of boxes has to agree with the caption: a ring switches the alarm off and opens
    // one box, and without a ring nothing opens.
    QCOMPARE(rig.view.openBoxes.size(), size_t(fires ? 1 : 0));
}

void TestAlarmLogic::lastingConversionErrorOpensOneBox()
{
    Rig rig;
    rig.logic->formCreate();
    rig.arm(QTime(7, 30));
    // The text is put in directly, because arming takes the time from the picker and would write
    // one that can be read.
    AlarmLogicTestAccess::setAlarmTime(*rig.logic, QStringLiteral("7:30:00 odp."));

    // Ten ticks from 07:00:00.000 to 07:00:01.800 all meet the unreadable time. The box that is
    // already open keeps further ones away, while the label runs on to 07:00:01.
    for (int i = 0; i < 10; ++i)
        rig.tickAt(QTime(7, 0).addMSecs(200 * i));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
    QCOMPARE(rig.view.openBoxes.front().icon, AlarmView::BoxIcon::Error);
    QCOMPARE(rig.view.openBoxes.front().text,
             QStringLiteral("'7:30:00 odp.' is not a valid time."));
    QCOMPARE(rig.view.caption, CaptionArmed);
    QCOMPARE(rig.view.clock, QStringLiteral("07:00:01"));

    rig.view.closeBox();
    // With the box closed and the time still unreadable, the next tick reports it again: the one
    // box counted here is a new one.
    rig.tickAt(QTime(7, 0, 2));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
}

void TestAlarmLogic::regionalSettingsChange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The alarm time as the old format wrote it, the clock at 7:00 in the new one, and the
    // box the ticks show (empty: none, the alarm rings at 19:30 instead).
    QTest::addColumn<QString>("alarmText");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("box");
    // The hours and minutes would make sense in both locales; the colon alone is enough for the
    // dot format to refuse the text.
    QTest::newRow("separator becomes a dot") << "sk_SK"
                                             << "fi_FI"
                                             << "19:30:00"
                                             << "7.00.00"
                                             << "'19:30:00' is not a valid time.";
    QTest::newRow("a designator the new format does not know")
        << "ko_KR"
        << "sk_SK" << QStringLiteral("오후 7:30:00") << "07:00:00"
        << QStringLiteral("'오후 7:30:00' is not a valid time.");
    // Without AM or PM the 12-hour format still takes 19:30:00 as half past seven in the evening,
    // so the alarm keeps its moment and no box opens.
    QTest::newRow("24 hours read by a 12-hour format") << "sk_SK"
                                                       << "en_US"
                                                       << "19:30:00"
                                                       << "07:00:00 AM" << QString();
    QTest::newRow("PM read by a 24-hour format") << "en_US"
                                                 << "sk_SK"
                                                 << "7:30:00 PM"
                                                 << "07:00:00" << QString();
}

void TestAlarmLogic::regionalSettingsChange()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, alarmText);
    QFETCH(QString, clock);
    QFETCH(QString, box);

    Rig rig(before);
    rig.logic->formCreate();
    rig.tickAt(QTime(6, 59, 59));
    rig.arm(QTime(19, 30));
    QCOMPARE(rig.logic->AlarmTime(), alarmText);
    // Arming has hidden the window, so the next tick is the alarm's second and not the next full
    // second.
    QCOMPARE(rig.nextTick(), std::optional(at(19, 30)));

    const TimeFormat format = TimeFormat::fromLocale(QLocale(after));
    rig.logic->regionalSettingsChanged(format);
    QCOMPARE(rig.view.pickerFormat, format.editFormat());
    QCOMPARE(rig.logic->timeFormat().timeText(QTime(19, 5, 9)), format.timeText(QTime(19, 5, 9)));
    // The text stays as written; only its reading changes.
    QCOMPARE(rig.logic->AlarmTime(), alarmText);

    if (box.isEmpty()) {
        // Hidden and armed, the program sleeps until the alarm, read in the new format.
        QCOMPARE(rig.nextTick(), std::optional(at(19, 30)));
        // This tick, long before the alarm, is made only to see the label in the new format.
        rig.tickAt(QTime(7, 0));
        QCOMPARE(rig.view.clock, clock);
        QVERIFY(rig.view.openBoxes.empty());
        rig.tickAt(QTime(19, 30));
        QCOMPARE(rig.view.caption, CaptionOff);
        QCOMPARE(rig.view.openBoxes.size(), size_t(1));
        return;
    }
    // An alarm time the new format cannot read needs the ticks that report it.
    QCOMPARE(rig.nextTick(), std::optional(at(7, 0)));
    rig.tickAt(QTime(7, 0));
    QCOMPARE(rig.view.clock, clock);
    // Four more ticks with the box open, from 07:00:01 to 07:00:04, must not add a second one.
    for (int i = 1; i < 5; ++i)
        rig.tickAt(QTime(7, 0, i));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
    QCOMPARE(rig.view.openBoxes.front().icon, AlarmView::BoxIcon::Error);
    QCOMPARE(rig.view.openBoxes.front().text, box);
    QCOMPARE(rig.view.caption, CaptionArmed);
    // The alarm's own second passes without ringing; the state stays armed.
    rig.tickAt(QTime(19, 30));
    QCOMPARE(rig.view.caption, CaptionArmed);
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
    // Closing the box leaves the text as unreadable as before, so the following tick opens a new
    // box.
    rig.view.closeBox();
    rig.tickAt(QTime(19, 30, 1));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
}

// While the alarm is off its time is not looked at: even text that is no time opens no box, at
// 07:00 or just after midnight. The ticks only move the label, which leaves no entry in the log.
void TestAlarmLogic::offStateOnlyRunsTheClock()
{
    Rig rig;
    rig.logic->formCreate();
    AlarmLogicTestAccess::setAlarmTime(*rig.logic, QStringLiteral("garbage"));
    rig.view.log.clear();
    rig.tickAt(QTime(7, 0, 0, 1));
    rig.tickAt(QTime(0, 0, 0, 1));
    QCOMPARE(rig.view.log, QStringList{});
    QCOMPARE(rig.view.clock, QStringLiteral("00:00:00"));
}

void TestAlarmLogic::nextAlarmSecond_data()
{
    // The suite runs with TZ=Europe/Bratislava: summer time ends on 25 October 2026 (03:00
    // CEST becomes 02:00 CET) and begins on 29 March 2026 (02:00 CET becomes 03:00 CEST).
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QTime>("alarm");
    QTest::addColumn<QDateTime>("next");
    // The rows around the clock changes are given in UTC, because 02:30 local time names two
    // moments on 25 October and none on 29 March.
    const auto utc = [](int month, int day, int h, int m) {
        return QDateTime(QDate(2026, month, day), QTime(h, m), Qt::UTC);
    };
    QTest::newRow("later today") << at(7, 0) << QTime(7, 30) << at(7, 30);
    QTest::newRow("earlier: tomorrow") << at(8, 0) << QTime(7, 30) << at(7, 30, 0, 0, 16);
    // The result has to lie after now: at exactly 07:30:00.000 today's alarm no longer counts and
    // the next one is tomorrow's.
    QTest::newRow("in its second: tomorrow")
        << at(7, 30, 0, 0) << QTime(7, 30) << at(7, 30, 0, 0, 16);
    QTest::newRow("last ms before it") << at(7, 29, 59, 999) << QTime(7, 30) << at(7, 30);
    QTest::newRow("midnight") << at(23, 59, 59, 500) << QTime(0, 0) << at(0, 0, 0, 0, 16);
    QTest::newRow("milliseconds of the picker ignored")
        << at(7, 0) << QTime(7, 30, 5, 700) << at(7, 30, 5);
    // 22:00 UTC is midnight in summer time, and the first 02:30 follows at 00:30 UTC. In the next
    // row it is already 02:45 in summer time, so the answer is the 02:30 of winter time, at 01:30
    // UTC.
    QTest::newRow("time that comes twice: the first")
        << utc(10, 24, 22, 0) << QTime(2, 30) << utc(10, 25, 0, 30);
    QTest::newRow("time that comes twice: the second")
        << utc(10, 25, 0, 45) << QTime(2, 30) << utc(10, 25, 1, 30);
    // On 29 March the clock goes from 02:00 straight to 03:00. The alarm moves to 30 March, where
    // 02:30 in summer time is 00:30 UTC.
    QTest::newRow("time skipped: the next day")
        << utc(3, 28, 22, 0) << QTime(2, 30) << utc(3, 30, 0, 30);
}

void TestAlarmLogic::nextAlarmSecond()
{
    QFETCH(QDateTime, now);
    QFETCH(QTime, alarm);
    QFETCH(QDateTime, next);
    // Some rows are in local time and some in UTC, so both sides are compared as milliseconds
    // since the epoch.
    QCOMPARE(AlarmLogic::nextAlarmSecond(now, alarm).toMSecsSinceEpoch(), next.toMSecsSinceEpoch());
}

void TestAlarmLogic::ticksFollowTheScreenAndTheState()
{
    Rig rig;
    rig.clock.time = at(6, 59, 58, 300);
    rig.logic->formCreate();
    // Created hidden and Off: nothing to wake up for.
    QCOMPARE(rig.nextTick(), std::nullopt);

    rig.logic->setOnScreen(true);
    QCOMPARE(rig.view.clock, QStringLiteral("06:59:58"));
    QCOMPARE(rig.nextTick(), at(6, 59, 59));
    // The ticks at 06:59:59, 07:00:00, 07:00:01 and 07:00:02 make four. Each is aimed at the start
    // of the next full second and not a second after the start at .300, so the label changes with
    // the clock.
    rig.runUntil(at(7, 0, 2, 500));
    QCOMPARE(rig.ticks, 4);
    QCOMPARE(rig.view.clock, QStringLiteral("07:00:02"));
    QCOMPARE(rig.nextTick(), at(7, 0, 3));

    // Hidden and Off: the label is not seen, and the timer is let go.
    rig.view.minimizeApplication();
    QCOMPARE(rig.nextTick(), std::nullopt);
    rig.runUntil(at(9, 0));
    QCOMPARE(rig.ticks, 4);

    // Back on screen: the label is right at once, then it ticks every second again.
    rig.view.restoreApplication();
    QCOMPARE(rig.view.clock, QStringLiteral("09:00:00"));
    QCOMPARE(rig.nextTick(), at(9, 0, 1));

    // Disarming on screen keeps the clock running.
    rig.view.textField = QStringLiteral("x");
    rig.view.picker = QTime(10, 0);
    // This click arms the alarm and hides the window; after the window is restored, the second
    // click disarms it. The fake clock still stands at 09:00:00, so the next tick is due at
    // 09:00:01.
    rig.logic->activeClick();
    rig.view.restoreApplication();
    rig.logic->activeClick();
    QCOMPARE(rig.view.caption, CaptionOff);
    QCOMPARE(rig.nextTick(), at(9, 0, 1));
}

void TestAlarmLogic::hiddenArmedSleepsUntilTheAlarmSecond()
{
    Rig rig;
    rig.clock.time = at(6, 0, 0, 400);
    rig.logic->formCreate();
    rig.logic->setOnScreen(true);
    rig.arm(QTime(7, 30));
    QVERIFY(rig.view.minimized);
    // One aim, at the alarm's second, and no tick at all before it.
    QCOMPARE(rig.timer.aims.last(), at(7, 30).toMSecsSinceEpoch());
    // Any aim set between arming and the alarm would raise this count, so comparing it later shows
    // that the timer was left alone for the hour and a half.
    const int aimsWhenArmed = rig.timer.aims.size();
    rig.runUntil(at(7, 29, 59, 999));
    QCOMPARE(rig.ticks, 0);
    QCOMPARE(rig.timer.aims.size(), aimsWhenArmed);
    QCOMPARE(rig.view.caption, CaptionArmed);

    rig.runUntil(at(7, 30, 0, 300));
    QCOMPARE(rig.rangAt, at(7, 30));
    // The alarm's own tick is the only one since the start at 06:00.
    QCOMPARE(rig.ticks, 1);
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
    // The window came back with the box: the clock ticks every second again.
    QVERIFY(!rig.view.minimized);
    QCOMPARE(rig.view.clock, QStringLiteral("07:30:00"));
    QCOMPARE(rig.nextTick(), at(7, 30, 1));
    rig.runUntil(at(7, 30, 5, 300));
    QCOMPARE(rig.view.clock, QStringLiteral("07:30:05"));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
}

void TestAlarmLogic::wakingFromSleep_data()
{
    QTest::addColumn<QDateTime>("resume");
    QTest::addColumn<bool>("rings");
    QTest::addColumn<QDateTime>("nextTick");
    // Armed for 07:30:00 and hidden; the machine sleeps from 07:00 until `resume`. A ring
    // brings the window back (ticks every second); otherwise it sleeps until the next 07:30.
    QTest::newRow("before the alarm") << at(7, 29) << false << at(7, 30);
    // After a ring the window is back, so the next tick is the next full second: from 07:30:00.700
    // that is 07:30:01.
    QTest::newRow("in its second") << at(7, 30, 0, 700) << true << at(7, 30, 1);
    QTest::newRow("30 s after") << at(7, 30, 30) << true << at(7, 30, 31);
    // The milliseconds do not count, so 07:31:00.900 is still 60 seconds after the alarm. One
    // second later it stays silent, and the timer goes to 07:30 on the 16th.
    QTest::newRow("60 s after") << at(7, 31, 0, 900) << true << at(7, 31, 1);
    QTest::newRow("61 s after") << at(7, 31, 1) << false << at(7, 30, 0, 0, 16);
    QTest::newRow("5 min after") << at(7, 35) << false << at(7, 30, 0, 0, 16);
    // Two alarm times passed during the sleep. Only the latest, 30 seconds back, matters, and it
    // rings once.
    QTest::newRow("a day and 30 s after") << at(7, 30, 30, 0, 16) << true << at(7, 30, 31, 0, 16);
}

void TestAlarmLogic::wakingFromSleep()
{
    QFETCH(QDateTime, resume);
    QFETCH(bool, rings);
    QFETCH(QDateTime, nextTick);

    Rig rig;
    rig.clock.time = at(6, 0);
    rig.logic->formCreate();
    rig.arm(QTime(7, 30));
    rig.runUntil(at(7, 0));
    // The clock goes from 07:00 to the moment of waking in one step, with no tick between, so the
    // logic has to work out what it missed.
    rig.timer.resumeAt(rig.clock, resume);

    QCOMPARE(rig.rangAt.isValid(), rings);
    QCOMPARE(rig.view.openBoxes.size(), size_t(rings ? 1 : 0));
    QCOMPARE(rig.view.caption, rings ? CaptionOff : CaptionArmed);
    QCOMPARE(rig.nextTick(), nextTick);
}

void TestAlarmLogic::clockSetWhileHiddenAndArmed_data()
{
    QTest::addColumn<QDateTime>("setAt");
    QTest::addColumn<QDateTime>("setTo");
    QTest::addColumn<QDateTime>("rangAt");
    // Armed for 07:30:00 and hidden since 06:00.
    QTest::newRow("back an hour") << at(7, 10) << at(6, 10) << at(7, 30);
    // The alarm rang at 07:30 and was armed again. Setting the clock back to 07:29:30 brings that
    // second round once more, and it rings again.
    QTest::newRow("back over the alarm second") << at(7, 45) << at(7, 29, 30) << at(7, 30);
    QTest::newRow("forward over the alarm") << at(7, 29, 50) << at(7, 30, 10) << at(7, 30, 10);
    // 07:31:30 is 90 seconds after the alarm, more than the 60 that are made up for, so the next
    // ring is on the 16th.
    QTest::newRow("forward past the minute")
        << at(7, 29, 50) << at(7, 31, 30) << at(7, 30, 0, 0, 16);
    QTest::newRow("forward to midnight")
        << at(23, 50) << at(0, 0, 20, 0, 16) << at(7, 30, 0, 0, 16);
}

void TestAlarmLogic::clockSetWhileHiddenAndArmed()
{
    QFETCH(QDateTime, setAt);
    QFETCH(QDateTime, setTo);
    QFETCH(QDateTime, rangAt);

    Rig rig;
    rig.clock.time = at(6, 0);
    rig.logic->formCreate();
    rig.arm(QTime(7, 30));
    // The day's alarm already rang (and was armed again) where the clock is set after it.
    if (setAt > at(7, 30)) {
        rig.runUntil(at(7, 30, 0, 500));
        QCOMPARE(rig.rangAt, at(7, 30));
        rig.view.closeBox();
        rig.runUntil(at(7, 31));
        // Forgets the first ring, so that from here on a valid time means a ring after the new
        // arming.
        rig.rangAt = QDateTime();
        rig.arm(QTime(7, 30));
    }
    rig.runUntil(setAt);
    QVERIFY(!rig.rangAt.isValid());

    rig.clock.time = setTo;
    // Reports the change to the logic, which then takes a tick. In the row that jumps to 07:30:10
    // that tick already rings, which is why the aim is checked only when nothing has rung.
    rig.timer.clockSet();
    // The tick of the clock change re-aims the timer; then the clock runs on a day.
    if (!rig.rangAt.isValid())
        QVERIFY(rig.nextTick() > setTo);
    rig.runUntil(rangAt.addSecs(1));
    QCOMPARE(rig.rangAt, rangAt);
    // Once: the box of this ring is the only one open three hours on.
    rig.runUntil(rangAt.addSecs(3 * 3600));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
}

void TestAlarmLogic::armedInItsOwnSecondRingsAtOnce()
{
    // A clock that ticked all through the second would ring at its next tick: so does this.
    Rig rig;
    rig.clock.time = at(7, 29, 59, 100);
    rig.logic->formCreate();
    rig.logic->setOnScreen(true);
    rig.runUntil(at(7, 30, 0, 300));
    rig.arm(QTime(7, 30));
    // The aim is the present moment. nextAlarmSecond() alone would give tomorrow, because it looks
    // for an alarm second that has not begun yet.
    QCOMPARE(rig.nextTick(), at(7, 30, 0, 300));
    rig.runUntil(at(7, 30, 0, 301));
    QCOMPARE(rig.rangAt, at(7, 30, 0, 300));
}

void TestAlarmLogic::unreadableAlarmTimeStillReportedWhileHidden()
{
    Rig rig;
    rig.clock.time = at(7, 0);
    rig.logic->formCreate();
    rig.arm(QTime(7, 30));
    AlarmLogicTestAccess::setAlarmTime(*rig.logic, QStringLiteral("7:30:00 odp."));
    // The timer is still aimed at 07:30, as it was before the text was replaced. The clock change
    // brings a tick now, and that tick finds the text unreadable.
    rig.timer.clockSet();
    rig.runUntil(at(7, 0, 5));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
    QCOMPARE(rig.view.openBoxes.front().icon, AlarmView::BoxIcon::Error);
    QCOMPARE(rig.view.caption, CaptionArmed);
    // It keeps ticking while the failure lasts, so the report comes back after it is closed.
    rig.view.closeBox();
    rig.runUntil(at(7, 0, 7));
    QCOMPARE(rig.view.openBoxes.size(), size_t(1));
}

// An empty text is refused before anything is stored: the warning is the only entry in the log, so
// no logon-start entry is written either, and the file stays as it was.
void TestAlarmLogic::armingRefusesEmptyText()
{
    Rig rig;
    rig.logic->formCreate();
    const QString before = rig.ini();
    rig.view.log.clear();
    rig.view.textField.clear();
    rig.logic->activeClick();

    QCOMPARE(
        rig.view.log,
        QStringList{
            QStringLiteral("box %1 Nezadali ste text!").arg(int(AlarmView::BoxIcon::Warning))});
    QCOMPARE(rig.view.caption, CaptionOff);
    QCOMPARE(rig.ini(), before);
}

void TestAlarmLogic::armingSavesAndHides()
{
    Rig rig;
    rig.logic->formCreate();
    rig.view.setRepeatChecked(true);
    rig.chooseSound(QStringLiteral("/snd/a b.wav"));
    rig.view.picker = QTime(6, 45, 30);
    // Three blanks are a text; only an empty field is refused. The file holds them in quotes,
    // which keeps them apart from an empty value.
    rig.view.textField = QStringLiteral("   ");
    rig.view.log.clear();
    rig.logic->activeClick();

    // The logon-start entry is written before the window turns to armed, and hiding the window
    // comes last, after the sound has been asked for.
    QCOMPARE(
        rig.view.log,
        (QStringList{QStringLiteral("logon write"), QStringLiteral("title ") + TitleArmed,
                     QStringLiteral("caption ") + CaptionArmed,
                     QStringLiteral("hint ") + HintArmedPrefix + QStringLiteral("6:45:30"),
                     QStringLiteral("disable inputs"), QStringLiteral("prepare sound /snd/a b.wav"),
                     QStringLiteral("minimize")}));
    QCOMPARE(rig.ini(), QStringLiteral("[Nastavenie]\nTime=6:45:30\nText=\"   \"\n"
                                       "Alarm=/snd/a b.wav\nRepeat=true\n[Stav]\nActive=true\n"));
    QCOMPARE(rig.logic->AlarmTime(), QStringLiteral("6:45:30"));
    // Arming does not touch the flag; the next close stores the state.
    QVERIFY(!rig.logic->ActiveFlag());
}

void TestAlarmLogic::armingWithoutSoundOutputSaysSo_data()
{
    QTest::addColumn<bool>("soundOutput");
    QTest::addColumn<bool>("userArms");
    QTest::newRow("armed, no server nor device") << false << true;
    QTest::newRow("armed, sound to be had") << true << true;
    QTest::newRow("started armed, no server nor device") << false << false;
}

void TestAlarmLogic::armingWithoutSoundOutputSaysSo()
{
    QFETCH(bool, soundOutput);
    QFETCH(bool, userArms);
    Rig rig;
    rig.view.soundOutput = soundOutput;
    // A file that is already armed makes formCreate() come up armed without any click.
    if (!userArms)
        writeFile(rig.logic->IniPath(),
                  QStringLiteral("[Nastavenie]\nTime=7:00:00\nText=x\n[Stav]\nActive=true\n"));
    rig.logic->formCreate();
    if (userArms) {
        rig.view.textField = QStringLiteral("x");
        rig.view.picker = QTime(8, 0);
        rig.view.log.clear();
        rig.logic->activeClick();
    }

    const QString box =
        QStringLiteral("box %1 ").arg(int(AlarmView::BoxIcon::Warning)) + NoSoundOutput;
    // The warning is for a user who has just armed the alarm. A start from an armed file gives
    // none, although it lacks an output just the same.
    const bool told = !soundOutput && userArms;
    QCOMPARE(rig.view.log.contains(box), told);
    QCOMPARE(rig.view.caption, CaptionArmed);
    if (told) {
        // After the sound is asked for and before the window goes into the tray, so that
        // the box is seen; the alarm stays armed all the same.
        const qsizetype at = rig.view.log.indexOf(box);
        // No sound was chosen, so the path after "prepare sound " is empty.
        QCOMPARE(rig.view.log.at(at - 1), QStringLiteral("prepare sound "));
        QCOMPARE(rig.view.log.at(at + 1), QStringLiteral("minimize"));
        QVERIFY(rig.ini().contains(QStringLiteral("Active=true")));
    }
}

void TestAlarmLogic::armingWithRefusedWriteStaysOff()
{
    Rig rig;
    rig.logic->formCreate();
    QVERIFY(QFile::remove(rig.logic->IniPath()));
    QVERIFY(QDir(rig.dir.path()).mkdir(DataFileName)); // a folder where the file should be
    rig.view.textField = QStringLiteral("x");
    rig.view.picker = QTime(8, 0);
    rig.view.log.clear();
    rig.logic->activeClick();

    // The entry goes again: nothing holds the alarm armed.
    QCOMPARE(rig.view.log,
             (QStringList{
                 QStringLiteral("logon write"), QStringLiteral("logon remove"),
                 errorBox(QStringLiteral("Unable to write to %1.").arg(rig.logic->IniPath()))}));
    QVERIFY(!rig.logonStart.present);
    QCOMPARE(rig.view.caption, CaptionOff);
    // The time from the picker has been taken over in memory, although it was not stored and the
    // alarm is off.
    QCOMPARE(rig.logic->AlarmTime(), QStringLiteral("8:00:00"));
}

void TestAlarmLogic::disarmingRemovesEntryAndClearsActive()
{
    Rig rig;
    rig.logic->formCreate();
    rig.arm(QTime(9, 0));
    rig.logic->activeClick();

    QCOMPARE(rig.view.log,
             (QStringList{QStringLiteral("logon remove"), QStringLiteral("title ") + TitleOff,
                          QStringLiteral("caption ") + CaptionOff,
                          QStringLiteral("hint ") + HintOff, QStringLiteral("enable inputs")}));
    QVERIFY(!rig.logonStart.present);
    QVERIFY(rig.ini().endsWith(QStringLiteral("[Stav]\nActive=false\n")));
    // Disarming changes only the state: the alarm time stays in the file for the next arming.
    QVERIFY(rig.ini().contains(QStringLiteral("Time=9:00:00")));
}

void TestAlarmLogic::failedStoreKeepsEntryWithFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("hostility");
    QTest::addColumn<bool>("entryBefore");

    // Five ways for a write to fail and three actions give fifteen rows. The entry starts out
    // agreeing with the file: absent before arming, present before disarming and firing.
    for (const char *hostility :
         {"read-only file", "folder in its place", "write error", "full disk", "read-only mount"}) {
        QTest::addRow("arm, %s", hostility) << "arm" << hostility << false;
        QTest::addRow("disarm, %s", hostility) << "disarm" << hostility << true;
        QTest::addRow("fire, %s", hostility) << "fire" << hostility << true;
    }
    // An entry that a run killed between its two writes left behind.
    QTest::newRow("arm, read-only file, stray entry") << "arm"
                                                      << "read-only file" << true;
}

// A store that fails leaves the file as it was, says so in the error box (after the alarm's own
// box when firing), and leaves the logon-start entry agreeing with the file.
void TestAlarmLogic::failedStoreKeepsEntryWithFile()
{
    QFETCH(QString, action);
    QFETCH(QString, hostility);
    QFETCH(bool, entryBefore);

    // Declared before the rig, so that the small file system is still there when the rig, whose
    // settings file lies on it, is destroyed.
    std::optional<HostileFiles::SmallFileSystem> disk;
    QString iniPath;
    if (hostility == u"full disk") {
        disk.emplace();
        if (!disk->ok())
            QSKIP("mounting a small tmpfs needs root");
        iniPath = disk->filePath(DataFileName);
    }
    Rig rig(QStringLiteral("sk_SK"), iniPath);
    rig.logic->formCreate();
    // A tick in the second before 09:00:00, so that the one at 09:00:00.001 is an ordinary alarm
    // tick with nothing to catch up.
    rig.tickAt(QTime(8, 59, 59, 901));
    if (action != u"arm")
        rig.arm(QTime(9, 0));
    // Set by hand after the arming, because the last row wants an entry that the file does not
    // call for.
    rig.logonStart.present = entryBefore;
    const QString path = rig.logic->IniPath();
    // For disarm and fire the file says Active=true by now, and that is what a refused store has
    // to leave behind.
    const QString before = rig.ini();

    // Held in optionals so that each obstacle can be lifted with reset() before the checks.
    // Declared after the rig, they also go before it when a check ends the test early.
    std::optional<HostileFiles::ReadOnlyMount> readOnly;
    std::optional<HostileFiles::FileSizeLimit> limit;
    if (hostility == u"read-only file") {
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (hostility == u"folder in its place") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir(rig.dir.path()).mkdir(DataFileName));
    } else if (hostility == u"write error") {
        // No file may grow beyond the present length of the settings file, so a store that needs
        // more room breaks off in the middle of writing.
        limit.emplace(rlim_t(QFileInfo(path).size()));
        QVERIFY(limit->ok());
    } else if (hostility == u"full disk") {
        QVERIFY(disk->fill());
    } else {
        readOnly.emplace(rig.dir.path());
        if (!readOnly->ok())
            QSKIP("a read-only bind mount needs root");
    }
    const QString box = errorBox(QStringLiteral("Unable to write to %1.").arg(path));
    rig.view.log.clear();

    if (action == u"fire") {
        rig.tickAt(QTime(9, 0, 0, 1));
        // The limit holds for every file of the process, the test's own log too.
        limit.reset();
        // The alarm comes first, and nothing covers it.
        QCOMPARE(rig.view.openBoxes.size(), size_t(1));
        QCOMPARE(rig.view.openBoxes.front().icon, AlarmView::BoxIcon::Warning);
        QVERIFY(rig.view.soundPlaying);
        // The error has waited behind the alarm's box and opens only now, which is why the count
        // is one before and after.
        rig.view.closeBox();
        QCOMPARE(rig.view.openBoxes.size(), size_t(1));
        QCOMPARE(rig.view.openBoxes.front().icon, AlarmView::BoxIcon::Error);
        QCOMPARE(rig.view.openBoxes.front().text,
                 QStringLiteral("Unable to write to %1.").arg(path));
        rig.view.closeBox();
    } else {
        rig.view.textField = QStringLiteral("Vstávaj");
        rig.view.picker = QTime(9, 0);
        rig.logic->activeClick();
        limit.reset();
        QCOMPARE(rig.view.log.filter(QStringLiteral("box ")), QStringList{box});
    }
    // The mount has to go before the permissions are set back, since nothing can be changed on it
    // while it is read-only.
    readOnly.reset();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    // Off in the window whatever the file says: the user asked for it, or it rang.
    QCOMPARE(rig.logic->isArmed(), false);
    QCOMPARE(rig.view.caption, CaptionOff);
    // After a refused disarming the window is off but the file still says Active=true, so the
    // entry has to stay. After a refused arming the file says Active=false, and even the stray
    // entry has to be gone.
    const QString after = rig.ini();
    if (hostility == u"folder in its place")
        QCOMPARE(after, QStringLiteral("<missing>"));
    else
        QCOMPARE(after, before);
    // Armed in the file means the entry is there; anything else, that it is gone.
    QCOMPARE(rig.logonStart.present, after.contains(QStringLiteral("Active=true")));
}

void TestAlarmLogic::startRepairsEntryFromFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("entryBefore");
    QTest::addColumn<bool>("entryAfter");

    const QString armed =
        QStringLiteral("[Nastavenie]\nTime=9:00:00\nText=x\n[Stav]\nActive=true\n");
    const QString off =
        QStringLiteral("[Nastavenie]\nTime=9:00:00\nText=x\n[Stav]\nActive=false\n");
    // Killed after the file was armed, before the entry was written.
    QTest::newRow("armed, no entry") << armed << false << true;
    // Killed after the file was stored as off, before the entry was removed.
    QTest::newRow("off, entry") << off << true << false;
    QTest::newRow("armed, entry") << armed << true << true;
    QTest::newRow("off, no entry") << off << false << false;
    // The null string means that no file is written at all. The first start then stores the alarm
    // as off, and an entry left over has to go.
    QTest::newRow("first start, entry") << QString() << true << false;
    // An armed file whose time no longer reads is still armed.
    QTest::newRow("armed with a bad time, no entry")
        << QStringLiteral("[Nastavenie]\nTime=x\nText=x\n[Stav]\nActive=true\n") << false << true;
}

void TestAlarmLogic::startRepairsEntryFromFile()
{
    QFETCH(QString, file);
    QFETCH(bool, entryBefore);
    QFETCH(bool, entryAfter);

    Rig rig;
    // Tests for null and not for empty: an empty file would be read as an existing one and would
    // not be a first start.
    if (!file.isNull())
        writeFile(rig.logic->IniPath(), file);
    rig.logonStart.present = entryBefore;
    rig.logic->formCreate();
    QCOMPARE(rig.logonStart.present, entryAfter);
}

// Only an armed alarm leads to a question, so in the first row the program may close although the
// prepared answer is no.
void TestAlarmLogic::closeQuery_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("mayClose");
    QTest::newRow("off") << false << false << true;
    QTest::newRow("armed, yes") << true << true << true;
    QTest::newRow("armed, no") << true << false << false;
}

void TestAlarmLogic::closeQuery()
{
    QFETCH(bool, armed);
    QFETCH(bool, answerYes);
    QFETCH(bool, mayClose);

    Rig rig;
    rig.logic->formCreate();
    if (armed)
        rig.arm(QTime(9, 0));
    rig.view.log.clear();
    rig.view.answerYes = answerYes;

    QCOMPARE(rig.logic->formCloseQuery(), mayClose);
    QCOMPARE(rig.view.log,
             armed ? QStringList{QStringLiteral("ask ") + QuitWhileArmed} : QStringList{});
    // The question itself changes nothing: even after a yes the alarm is still armed, and
    // formClose() is what stores that state.
    QCOMPARE(rig.view.caption, armed ? CaptionArmed : CaptionOff);
}

void TestAlarmLogic::closeSavesState_data()
{
    QTest::addColumn<bool>("fired");
    QTest::addColumn<QString>("active");
    // Quitting does not disarm: the file keeps Active=true, and the next start comes up armed.
    // Once the alarm has rung, the state stored is off.
    QTest::newRow("quit while armed") << false << "true";
    QTest::newRow("quit after firing") << true << "false";
}

void TestAlarmLogic::closeSavesState()
{
    QFETCH(bool, fired);
    QFETCH(QString, active);

    Rig rig;
    rig.logic->formCreate();
    // The backslashes, and the comma and accents of the text below, have to reach the file
    // unchanged, without quotes or escapes.
    rig.chooseSound(QStringLiteral("C:\\Windows\\Media\\ring.wav"));
    rig.arm(QTime(9, 0), QStringLiteral("Budík, ráno"));
    if (fired) {
        rig.tickAt(QTime(8, 59, 59, 901));
        rig.tickAt(QTime(9, 0, 0, 1));
        rig.view.closeBox();
    }
    // Changed after the arming, which has already stored true. Closing stores what the window
    // shows now, so the file ends with false.
    rig.view.setRepeatChecked(false);
    rig.logic->formClose();

    QCOMPARE(rig.ini(), QStringLiteral("[Nastavenie]\nTime=9:00:00\nText=Budík, ráno\n"
                                       "Alarm=C:\\Windows\\Media\\ring.wav\nRepeat=false\n"
                                       "[Stav]\nActive=%1\n")
                            .arg(active));
    QCOMPARE(rig.logic->ActiveFlag(), active == True);
}

// A refused write at closing is reported like one at arming, and the error box is the only thing
// that happens.
void TestAlarmLogic::closeWithRefusedWriteShowsError()
{
    Rig rig;
    rig.logic->formCreate();
    QVERIFY(QFile::remove(rig.logic->IniPath()));
    QVERIFY(QDir(rig.dir.path()).mkdir(DataFileName));
    rig.view.log.clear();
    rig.logic->formClose();
    QCOMPARE(
        rig.view.log,
        QStringList{errorBox(QStringLiteral("Unable to write to %1.").arg(rig.logic->IniPath()))});
}

void TestAlarmLogic::sessionEndAsksAndSaves()
{
    Rig rig;
    rig.logic->formCreate();
    rig.arm(QTime(9, 0), QStringLiteral("prvý"));
    rig.view.textField = QStringLiteral("typed later"); // never saved by arming
    rig.view.answerYes = false;
    // An answer of no keeps the session going and must not save the settings on the way.
    QVERIFY(!rig.logic->sessionEnd(true));
    QVERIFY(!rig.ini().contains(QStringLiteral("typed later")));

    rig.view.answerYes = true;
    QVERIFY(rig.logic->sessionEnd(true));
    // The field's text at this moment is saved, not the one the alarm was armed with, while Active
    // stays true.
    QVERIFY(rig.ini().contains(QStringLiteral("Text=typed later")));
    QVERIFY(rig.ini().endsWith(QStringLiteral("Active=true\n")));

    // A session manager that allows no questions still gets the settings saved.
    rig.view.textField = QStringLiteral("third");
    rig.view.log.clear();
    QVERIFY(rig.logic->sessionEnd(false));
    QVERIFY(rig.ini().contains(QStringLiteral("Text=third")));
    QVERIFY(rig.view.log.filter(QStringLiteral("ask")).isEmpty());

    // Where the platform ends the program without its closing handler: the question, and
    // the file as the last save left it.
    rig.view.textField = QStringLiteral("never saved");
    rig.view.answerYes = false;
    QVERIFY(!rig.logic->sessionEnd(true, false));
    rig.view.answerYes = true;
    QVERIFY(rig.logic->sessionEnd(true, false));
    QVERIFY(!rig.ini().contains(QStringLiteral("never saved")));
    QVERIFY(rig.ini().contains(QStringLiteral("Text=third")));
}

// A double click on the clock copies its time into the picker, at 07:05:09.300 without the
// milliseconds. While the alarm is armed it does nothing, so the picker stays at 09:00 and not at
// 07:06.
void TestAlarmLogic::clockDoubleClickTakesTime()
{
    Rig rig;
    rig.logic->formCreate();
    rig.tickAt(QTime(7, 5, 9, 300));
    rig.logic->casDblClick();
    QCOMPARE(rig.view.picker, QTime(7, 5, 9));

    rig.arm(QTime(9, 0));
    rig.tickAt(QTime(7, 6, 0, 1));
    rig.logic->casDblClick();
    QCOMPARE(rig.view.picker, QTime(9, 0));
}

void TestAlarmLogic::soundDialog()
{
    Rig rig;
    rig.logic->formCreate();
    rig.view.dialogAnswer = QStringLiteral("/home/u/Zvuky/gong.wav");
    rig.logic->selectClick();
    // No sound has been chosen yet, so the dialog opens with nothing selected. The second time it
    // gets the full path, although the window shows only the file name.
    QCOMPARE(rig.view.dialogPreset, QString());
    QCOMPARE(rig.logic->AlarmSound(), QStringLiteral("/home/u/Zvuky/gong.wav"));
    QCOMPARE(rig.view.soundField, QStringLiteral("gong.wav"));

    // An empty optional stands for a cancelled dialog, which has to leave both the stored path and
    // the field as they were.
    rig.view.dialogAnswer.reset(); // cancelled
    rig.logic->selectClick();
    QCOMPARE(rig.view.dialogPreset, QStringLiteral("/home/u/Zvuky/gong.wav"));
    QCOMPARE(rig.logic->AlarmSound(), QStringLiteral("/home/u/Zvuky/gong.wav"));
    QCOMPARE(rig.view.soundField, QStringLiteral("gong.wav"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAlarmLogic)
#include "TestAlarmLogic.moc"
