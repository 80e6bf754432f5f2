#include "fakes/AlarmRig.h"

#include <QtTest>

#include <ctime>

// The system's time zone changes while the program runs (a laptop that travels). The platform
// re-reads the zone and reports it through the wall-clock timer; here the test sets TZ itself
// and reports it the same way. The clock then shows the new zone's time, and the
// alarm is due at the first second the local clock shows its time, in the new zone.
class TestTimeZoneChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void alarmFollowsTheZone_data();
    void alarmFollowsTheZone();

private:
    QByteArray m_zone;
};

namespace {

void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

QDateTime utc(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s), Qt::UTC);
}

} // namespace

void TestTimeZoneChange::init()
{
    m_zone = qgetenv("TZ");
    setZone("Europe/Bratislava");
}

void TestTimeZoneChange::cleanup()
{
    setZone(m_zone);
}

void TestTimeZoneChange::alarmFollowsTheZone_data()
{
    QTest::addColumn<QByteArray>("zone"); // after the change; Europe/Bratislava before it
    QTest::addColumn<bool>("onScreen");
    QTest::addColumn<QTime>("alarm");
    QTest::addColumn<QDateTime>("changeAt");
    QTest::addColumn<QDateTime>("rangAt");

    // Armed at 06:45 in Bratislava. The zone changes at 07:00 there: 06:00 in London, 15:00 in
    // Tokyo, 01:00 in New York.
    const QDateTime seven = utc(15, 6, 0);
    for (const bool onScreen : {false, true}) {
        const char *where = onScreen ? "on screen" : "in the tray";
        QTest::addRow("%s: west, the alarm comes an hour later", where)
            << QByteArray("Europe/London") << onScreen << QTime(8, 0) << seven << utc(15, 8, 0);
        QTest::addRow("%s: far west, the alarm's time comes again", where)
            << QByteArray("America/New_York") << onScreen << QTime(6, 30) << seven
            << utc(15, 11, 30);
        // The clock jumps from 07:00:20 to 15:00:20: it never shows 15:00:00 today, and
        // 20 seconds are no missed tick to catch up with.
        QTest::addRow("%s: east, a jump past the alarm's time waits for the next day", where)
            << QByteArray("Asia/Tokyo") << onScreen << QTime(15, 0) << seven.addSecs(20)
            << utc(16, 6, 0);
        QTest::addRow("%s: east, the alarm comes hours earlier", where)
            << QByteArray("Asia/Tokyo") << onScreen << QTime(16, 0) << seven << utc(15, 7, 0);
    }
}

void TestTimeZoneChange::alarmFollowsTheZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(bool, onScreen);
    QFETCH(QTime, alarm);
    QFETCH(QDateTime, changeAt);
    QFETCH(QDateTime, rangAt);

    AlarmRig rig;
    rig.clock.time = utc(15, 5, 45).toLocalTime();
    rig.logic->formCreate();
    rig.view.picker = alarm;
    rig.view.textField = QStringLiteral("Vstávaj");
    rig.logic->activeClick();
    rig.logic->setOnScreen(onScreen);
    rig.runUntil(changeAt.addMSecs(-500).toLocalTime());
    QVERIFY(!rig.rangAt.isValid());

    setZone(zone);
    rig.clock.time = changeAt.toLocalTime();
    Q_EMIT rig.timer.zoneChanged();
    if (onScreen)
        QCOMPARE(rig.view.clock,
                 changeAt.toLocalTime().time().toString(QStringLiteral("HH:mm:ss")));
    rig.runUntil(rangAt.addSecs(1).toLocalTime());
    QVERIFY2(rig.rangAt.isValid(), "the alarm did not ring");
    QCOMPARE(rig.rangAt.toMSecsSinceEpoch(), rangAt.toMSecsSinceEpoch());
    QCOMPARE(rig.rangAt.time(), alarm);
}

QTEST_GUILESS_MAIN(TestTimeZoneChange)
#include "TestTimeZoneChange.moc"
