// Windows announces a set clock or a new time zone to every top-level window; the timer tells
// the program which of the two it was, at once.

#include "WindowsWallClockTimer.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

#include <windows.h>

namespace {

// As the date and time settings announce it: to every top-level window, waiting for each.
void announceTimeChange()
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_TIMECHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

} // namespace

class TestWindowsWallClockTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeChangeIsTold_data()
    {
        QTest::addColumn<int>("offsetBefore");
        QTest::addColumn<int>("offsetAfter");
        QTest::addColumn<bool>("aimed");
        QTest::addColumn<bool>("zone");
        QTest::newRow("new zone, hidden and off") << 3600 << -18000 << false << true;
        QTest::newRow("new zone, ticking") << 3600 << 7200 << true << true;
        QTest::newRow("clock set, hidden and off") << 3600 << 3600 << false << false;
        QTest::newRow("clock set, ticking") << 3600 << 3600 << true << false;
    }
    void timeChangeIsTold()
    {
        QFETCH(int, offsetBefore);
        QFETCH(int, offsetAfter);
        QFETCH(bool, aimed);
        QFETCH(bool, zone);

        int offset = offsetBefore;
        WindowsWallClockTimer timer(nullptr, [&offset] { return offset; });
        QVERIFY(timer.isListening());
        QSignalSpy zoneChanged(&timer, &WallClockTimer::zoneChanged);
        QSignalSpy clockChanged(&timer, &WallClockTimer::clockChanged);
        QSignalSpy fired(&timer, &WallClockTimer::fired);
        const qint64 aim = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        if (aimed)
            timer.aimAt(aim);

        offset = offsetAfter;
        announceTimeChange();
        QSignalSpy &told = zone ? zoneChanged : clockChanged;
        QTRY_COMPARE(told.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(zoneChanged.size() + clockChanged.size(), 1);
        QCOMPARE(fired.size(), 0);
        // The aim stands either way.
        QCOMPARE(timer.aim(), aimed ? std::optional(aim) : std::nullopt);

        // Told again with nothing new, it is a set clock.
        announceTimeChange();
        QTRY_COMPARE(clockChanged.size(), zone ? 1 : 2);
        QCOMPARE(zoneChanged.size(), zone ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestWindowsWallClockTimer)
#include "TestWindowsWallClockTimer.moc"
