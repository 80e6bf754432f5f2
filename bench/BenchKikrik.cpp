/*
 * Times single operations of the alarm logic, the time format and the settings file, then measures
 * the real timer's punctuality. The timed cases prepare their objects outside QBENCHMARK, whose
 * body may run many times, so only the repeated call is measured. Where a result is checked, that
 * happens after the loop, on what the last pass left behind. The punctuality case instead needs a
 * running event loop and takes about ten seconds of real time.
 */
#include "AlarmLogic.h"
#include "IniFile.h"
#include "Ticker.h"
#include "TimeFormat.h"
#include "WallClockTimer.h"
#include "fakes/AlarmRig.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// What one tick, the settings file and the time text cost, and how close to the start
// of each second the real timer brings the tick.
class BenchKikrik : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tickArmed();
    void timeText();
    void readTime();
    void iniRead();
    void iniWrite();
    void tickLateness();
};

void BenchKikrik::tickArmed()
{
    AlarmRig rig;
    rig.logic->formCreate();
    rig.view.textField = QStringLiteral("x");
    rig.view.picker = QTime(23, 59, 59);
    rig.logic->activeClick();
    rig.view.log.clear();
    // Each pass moves the clock on by 200 ms and wraps at 23 hours: after 22:59:59.8 comes 00:00.
    // The alarm time of 23:59:59 is therefore never reached, however many passes run, and the
    // alarm stays armed.
    qint64 ms = 0;
    QBENCHMARK
    {
        rig.clock.time = QDateTime(QDate(2026, 12, 15), QTime::fromMSecsSinceStartOfDay(int(ms)));
        ms = (ms + 200) % (23 * 3600 * 1000);
        rig.logic->timerTimer();
    }
    QCOMPARE(rig.view.caption, QStringLiteral("&Deaktivovať"));
}

void BenchKikrik::timeText()
{
    const TimeFormat format = TimeFormat::fromLocale(QLocale(QStringLiteral("en_US")));
    QString text;
    QBENCHMARK
    {
        text = format.clockText(QTime(19, 5, 9));
    }
    QCOMPARE(text, QStringLiteral("07:05:09 PM"));
}

void BenchKikrik::readTime()
{
    const TimeFormat format = TimeFormat::fromLocale(QLocale(QStringLiteral("en_US")));
    int ms = 0;
    QBENCHMARK
    {
        ms = format.readTime(QStringLiteral("07:05:09 PM"));
    }
    // 19:05:09 is 68,709 seconds after midnight, so 68,709,000 ms.
    QCOMPARE(ms, (19 * 3600 + 5 * 60 + 9) * 1000);
}

void BenchKikrik::iniRead()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("Data.ini")));
    ini.writeString(QStringLiteral("Nastavenie"), QStringLiteral("Time"),
                    QStringLiteral("7:30:00"));
    ini.writeString(QStringLiteral("Stav"), QStringLiteral("Active"), QStringLiteral("true"));
    QString value;
    // Section and key are asked for in lower case though written with capitals, so the check below
    // also needs names matched regardless of case.
    QBENCHMARK
    {
        value = ini.readString(QStringLiteral("stav"), QStringLiteral("active"));
    }
    QCOMPARE(value, QStringLiteral("true"));
}

void BenchKikrik::iniWrite()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("Data.ini")));
    // Counts up so that every pass writes a different value.
    int i = 0;
    QBENCHMARK
    {
        ini.writeString(QStringLiteral("Nastavenie"), QStringLiteral("Text"), QString::number(++i));
    }
}

void BenchKikrik::tickLateness()
{
    // Ten seconds of the system's wall-clock timer aimed at the start of each second, as the
    // clock on screen is: how many milliseconds after the second begins does the tick run?
    SystemClock clock;
    const std::unique_ptr<WallClockTimer> timer = createWallClockTimer();
    Ticker ticker(clock, *timer);
    QList<int> lateness;
    // Each tick aims the next one, so the chain runs until stop().
    connect(&ticker, &Ticker::tick, this, [&] {
        lateness << QTime::currentTime().msec();
        ticker.aimAtNextSecond();
    });
    ticker.aimAtNextSecond();
    // Runs the event loop while waiting; on a timeout the test fails and returns here.
    QTRY_VERIFY_WITH_TIMEOUT(lateness.size() >= 10, 30000);
    ticker.stop();
    std::sort(lateness.begin(), lateness.end());
    qInfo("tick of each second, ms after the second began: min %d, median %d, max %d "
          "(%d seconds)",
          lateness.first(), lateness.at(lateness.size() / 2), lateness.last(),
          int(lateness.size()));
}

QTEST_GUILESS_MAIN(BenchKikrik)
#include "BenchKikrik.moc"
