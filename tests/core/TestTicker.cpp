#include "Ticker.h"

#include <QtTest>

class TestTicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aimsJustPastTheNextBoundary_data();
    void aimsJustPastTheNextBoundary();
    void reAimsBeforeItEmits();
};

void TestTicker::aimsJustPastTheNextBoundary_data()
{
    QTest::addColumn<int>("msIntoSecond");
    QTest::addColumn<int>("delay");
    QTest::newRow("on a boundary") << 0 << 1;
    QTest::newRow("just past it") << 1 << 200;
    QTest::newRow("mid interval") << 101 << 100;
    QTest::newRow("end of interval") << 199 << 2;
    QTest::newRow("last ms of the second") << 999 << 2;
    QTest::newRow("late tick") << 437 << 164;
}

void TestTicker::aimsJustPastTheNextBoundary()
{
    QFETCH(int, msIntoSecond);
    QFETCH(int, delay);
    const QDateTime now(QDate(2026, 12, 15), QTime(7, 30, 0).addMSecs(msIntoSecond));
    QCOMPARE(Ticker::msUntilNextTick(now), delay);
    // Wherever a tick lands, the next one is one millisecond into a 200 ms step, so every
    // second's first tick comes right after the second begins.
    QCOMPARE(now.addMSecs(delay).time().msec() % Ticker::IntervalMs, 1);
}

void TestTicker::reAimsBeforeItEmits()
{
    // The next tick is set before the handler runs: a handler that takes long or opens a box
    // cannot shift the ticks after it, and a handler that stops the clock keeps it stopped.
    SystemClock clock;
    Ticker ticker(clock);
    int ticks = 0;
    bool nextAimedInHandler = false;
    connect(&ticker, &Ticker::tick, this, [&] {
        ++ticks;
        nextAimedInHandler = ticker.isActive();
        ticker.stop();
    });
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 1, 10'000);
    QVERIFY(nextAimedInHandler);
    QVERIFY(!ticker.isActive());
}

QTEST_GUILESS_MAIN(TestTicker)
#include "TestTicker.moc"
