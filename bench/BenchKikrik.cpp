#include "AlarmLogic.h"
#include "IniFile.h"
#include "Ticker.h"
#include "TimeFormat.h"
#include "core/FakeView.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// What one 200 ms tick, the settings file and the time text cost, and how close to the start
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
    QTemporaryDir dir;
    FakeView view;
    FakeClock clock;
    FakeLogonStart logon(view.log);
    AlarmLogic logic({view, clock, logon, TimeFormat::fromLocale(QLocale(QStringLiteral("sk_SK"))),
                      dir.filePath(QStringLiteral("Data.ini")), QString()});
    view.logic = &logic;
    logic.formCreate();
    view.textField = QStringLiteral("x");
    view.picker = QTime(23, 59, 59);
    logic.activeClick();
    view.log.clear();
    qint64 ms = 0;
    QBENCHMARK
    {
        clock.time = QDateTime(QDate(2026, 12, 15), QTime::fromMSecsSinceStartOfDay(int(ms)));
        ms = (ms + 200) % (23 * 3600 * 1000);
        logic.timerTimer();
    }
    QCOMPARE(view.caption, QStringLiteral("&Deaktivovať"));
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
    int i = 0;
    QBENCHMARK
    {
        ini.writeString(QStringLiteral("Nastavenie"), QStringLiteral("Text"), QString::number(++i));
    }
}

void BenchKikrik::tickLateness()
{
    // Five seconds of the real timer: how many milliseconds after each second begins does
    // its first tick run?
    SystemClock clock;
    Ticker ticker(clock);
    QList<int> firstTickLateness;
    int lastSecond = -1;
    connect(&ticker, &Ticker::tick, this, [&] {
        const QTime now = QTime::currentTime();
        if (now.second() != lastSecond) {
            if (lastSecond != -1)
                firstTickLateness << now.msec();
            lastSecond = now.second();
        }
    });
    ticker.start();
    QTest::qWait(5300);
    ticker.stop();
    QVERIFY(!firstTickLateness.isEmpty());
    std::sort(firstTickLateness.begin(), firstTickLateness.end());
    qInfo("first tick of each second, ms after the second began: min %d, median %d, max %d "
          "(%d seconds)",
          firstTickLateness.first(), firstTickLateness.at(firstTickLateness.size() / 2),
          firstTickLateness.last(), int(firstTickLateness.size()));
}

QTEST_GUILESS_MAIN(BenchKikrik)
#include "BenchKikrik.moc"
