#include "Ticker.h"

#include <QtTest>

class TestTicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aimsJustPastTheNextBoundary_data();
    void aimsJustPastTheNextBoundary();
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

QTEST_GUILESS_MAIN(TestTicker)
#include "TestTicker.moc"
