/*
 * Checks that a ticker always aims at the next whole second and that its ticks come from its
 * timer. The data rows pair a moment with the second that must follow it, and nextSecond is
 * compared on them without any ticker. The last test drives a ticker by hand through a fake clock
 * and a fake timer, so no real time passes: the clock is set first, then the ticker is aimed, then
 * the timer fires.
 */
#include "Ticker.h"
#include "fakes/AlarmFakes.h"

#include <QtTest>

class TestTicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aimsAtTheStartOfTheNextSecond_data();
    void aimsAtTheStartOfTheNextSecond();
    void ticksWhenTheTimerGoesOffAndWhenTheClockIsSet();
};

void TestTicker::aimsAtTheStartOfTheNextSecond_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("next");
    const QDate day(2026, 12, 15);
    QTest::newRow("on the second")
        << QDateTime(day, QTime(7, 30, 0)) << QDateTime(day, QTime(7, 30, 1));
    QTest::newRow("just past it") << QDateTime(day, QTime(7, 30, 0, 1))
                                  << QDateTime(day, QTime(7, 30, 1));
    QTest::newRow("last ms") << QDateTime(day, QTime(7, 30, 0, 999))
                             << QDateTime(day, QTime(7, 30, 1));
    QTest::newRow("into the next day")
        << QDateTime(day, QTime(23, 59, 59, 500)) << QDateTime(day.addDays(1), QTime(0, 0));
    // Summer time ends: 02:59:59 CEST is followed by 02:00:00 CET.
    QTest::newRow("clocks go back")
        << QDateTime(QDate(2026, 10, 25), QTime(0, 59, 59, 500), Qt::UTC)
        << QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC);
    // Rounding must go down, not towards zero: -1500 ms lies in the second that starts at -2000,
    // so the next is -1000. Cutting -1.5 to -1 and adding one would give 0.
    QTest::newRow("before the epoch") << QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)
                                      << QDateTime::fromMSecsSinceEpoch(-1000, Qt::UTC);
}

void TestTicker::aimsAtTheStartOfTheNextSecond()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, next);
    QCOMPARE(Ticker::nextSecond(now).toMSecsSinceEpoch(), next.toMSecsSinceEpoch());
    QCOMPARE(Ticker::nextSecond(now).toLocalTime().time().msec(), 0);
}

void TestTicker::ticksWhenTheTimerGoesOffAndWhenTheClockIsSet()
{
    FakeClock clock;
    FakeWallClockTimer timer;
    Ticker ticker(clock, timer);
    int ticks = 0;
    connect(&ticker, &Ticker::tick, this, [&] { ++ticks; });

    clock.time = QDateTime(QDate(2026, 12, 15), QTime(7, 0, 0, 400));
    ticker.aimAtNextSecond();
    QCOMPARE(ticker.nextTick(), QDateTime(QDate(2026, 12, 15), QTime(7, 0, 1)));
    QVERIFY(ticker.isActive());
    QCOMPARE(ticks, 0);

    timer.fire();
    QCOMPARE(ticks, 1);
    QVERIFY(!ticker.isActive());
    // A clock change ticks even though nothing is aimed any more after the fire.
    timer.clockSet();
    QCOMPARE(ticks, 2);

    ticker.aimAt(QDateTime(QDate(2026, 12, 16), QTime(7, 30)));
    ticker.stop();
    QCOMPARE(ticker.nextTick(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestTicker)
#include "TestTicker.moc"
