// The real wall-clock timers against the real clock. Nothing here sets the system clock.
#include "PollingWallClockTimer.h"
#include "WallClockTimer.h"

#ifdef Q_OS_LINUX
#include "TimerFdWallClockTimer.h"
#endif

#include <QDateTime>
#include <QFile>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Factory = std::function<std::unique_ptr<WallClockTimer>()>;

// Records, by the wall clock, when each shot arrived.
struct Shots
{
    explicit Shots(WallClockTimer &timer)
    {
        QObject::connect(&timer, &WallClockTimer::fired, &timer,
                         [this] { at << QDateTime::currentMSecsSinceEpoch(); });
    }
    QList<qint64> at;
};

// Generous: the machine may be loaded; this only keeps a broken timer from hanging the suite.
constexpr int Patience = 10000;

} // namespace

Q_DECLARE_METATYPE(Factory)

class TestWallClockTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firesAtItsInstantNeverBefore_data();
    void firesAtItsInstantNeverBefore();
    void passedInstantFiresOnceButNotFromInsideTheAim_data();
    void passedInstantFiresOnceButNotFromInsideTheAim();
    void reaimReplacesAndCancelSilences_data();
    void reaimReplacesAndCancelSilences();
#ifdef Q_OS_LINUX
    void kernelHoldsAnAbsoluteTimerCancelledBySet();
#endif

private:
    void implementations();
};

void TestWallClockTimer::implementations()
{
    QTest::addColumn<Factory>("make");
    QTest::newRow("system") << Factory([] { return createWallClockTimer(); });
    QTest::newRow("polling fallback")
        << Factory([] { return std::make_unique<PollingWallClockTimer>(); });
}

void TestWallClockTimer::firesAtItsInstantNeverBefore_data()
{
    implementations();
}

void TestWallClockTimer::firesAtItsInstantNeverBefore()
{
    QFETCH(Factory, make);
    const std::unique_ptr<WallClockTimer> timer = make();
    Shots shots(*timer);
    const qint64 instant = QDateTime::currentMSecsSinceEpoch() + 300;
    timer->aimAt(instant);
    QCOMPARE(timer->aim(), std::optional<qint64>(instant));

    QTRY_COMPARE_WITH_TIMEOUT(shots.at.size(), 1, Patience);
    QVERIFY2(shots.at.first() >= instant,
             qPrintable(QStringLiteral("went off %1 ms early").arg(instant - shots.at.first())));
    qInfo("went off %lld ms after its instant", shots.at.first() - instant);
    QCOMPARE(timer->aim(), std::nullopt);
}

void TestWallClockTimer::passedInstantFiresOnceButNotFromInsideTheAim_data()
{
    implementations();
}

void TestWallClockTimer::passedInstantFiresOnceButNotFromInsideTheAim()
{
    // An instant slept through (here: five seconds ago) goes off as soon as the program
    // looks, which is how a timer aimed before a suspend rings after the resume.
    QFETCH(Factory, make);
    const std::unique_ptr<WallClockTimer> timer = make();
    Shots shots(*timer);
    timer->aimAt(QDateTime::currentMSecsSinceEpoch() - 5000);
    QCOMPARE(shots.at.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(shots.at.size(), 1, Patience);
    // Going off once does not keep it going off: a second, later timer is the yardstick.
    const std::unique_ptr<WallClockTimer> later = make();
    Shots laterShots(*later);
    later->aimAt(QDateTime::currentMSecsSinceEpoch() + 200);
    QTRY_COMPARE_WITH_TIMEOUT(laterShots.at.size(), 1, Patience);
    QCOMPARE(shots.at.size(), 1);
}

void TestWallClockTimer::reaimReplacesAndCancelSilences_data()
{
    implementations();
}

void TestWallClockTimer::reaimReplacesAndCancelSilences()
{
    QFETCH(Factory, make);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const std::unique_ptr<WallClockTimer> moved = make();
    const std::unique_ptr<WallClockTimer> cancelled = make();
    const std::unique_ptr<WallClockTimer> yardstick = make();
    Shots movedShots(*moved), cancelledShots(*cancelled), yardstickShots(*yardstick);

    moved->aimAt(start + 100);
    moved->aimAt(start + 400);
    cancelled->aimAt(start + 100);
    cancelled->cancel();
    QCOMPARE(cancelled->aim(), std::nullopt);
    yardstick->aimAt(start + 600);

    QTRY_COMPARE_WITH_TIMEOUT(yardstickShots.at.size(), 1, Patience);
    QCOMPARE(movedShots.at.size(), 1);
    QVERIFY(movedShots.at.first() >= start + 400);
    QCOMPARE(cancelledShots.at.size(), 0);
}

#ifdef Q_OS_LINUX
namespace {

// What the kernel itself records for a timerfd: "settime flags", "it_value" and so on.
QMap<QString, QString> timerFdInfo(int fd)
{
    QFile file(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    QMap<QString, QString> info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            info.insert(QString::fromLatin1(line.left(colon)).trimmed(),
                        QString::fromLatin1(line.mid(colon + 1)).trimmed());
    }
    return info;
}

} // namespace

void TestWallClockTimer::kernelHoldsAnAbsoluteTimerCancelledBySet()
{
    // Setting the clock is the only way to make the kernel cancel the timer, and a test must
    // not do that to the machine. What can be checked is that the kernel holds the timer on
    // the realtime clock, absolute, with cancel-on-set, for as long as it is aimed; what the
    // program does when it is cancelled is proven with the logic's fake timer.
    TimerFdWallClockTimer timer;
    QVERIFY(timer.isValid());
    QCOMPARE(timerFdInfo(timer.fd()).value(QStringLiteral("clockid")), QStringLiteral("0"));

    timer.aimAt(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
    QMap<QString, QString> info = timerFdInfo(timer.fd());
    // TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET
    QCOMPARE(info.value(QStringLiteral("settime flags")), QStringLiteral("03"));
    const QStringList remaining =
        info.value(QStringLiteral("it_value")).remove(u'(').remove(u')').split(u',');
    QCOMPARE(remaining.size(), 2);
    QVERIFY(remaining.first().trimmed().toLongLong() > 3500);

    timer.cancel();
    info = timerFdInfo(timer.fd());
    QCOMPARE(info.value(QStringLiteral("it_value")), QStringLiteral("(0, 0)"));
}
#endif

QTEST_GUILESS_MAIN(TestWallClockTimer)
#include "TestWallClockTimer.moc"
