#include "WallClock.h"

#include "Logging.h"
#include "PollingWallClockTimer.h"
#include "TimeZoneWatch.h"
#include "TimerFdWallClockTimer.h"

namespace {

// A new time zone moves every local time while the wall clock goes on: whoever aimed the timer
// at a local time aims afresh.
std::unique_ptr<WallClockTimer> followingTheZone(std::unique_ptr<WallClockTimer> timer)
{
    TimeZoneWatch *watch = createTimeZoneWatch(timer.get()).release();
    QObject::connect(watch, &TimeZoneWatch::changed, timer.get(), &WallClockTimer::zoneChanged);
    return timer;
}

} // namespace

std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent)
{
    auto timer = std::make_unique<TimerFdWallClockTimer>(parent);
    if (timer->isValid())
        return followingTheZone(std::move(timer));
    qCWarning(lcTimer) << "no timerfd: the wall-clock timer checks the clock once a minute";
    return followingTheZone(std::make_unique<PollingWallClockTimer>(parent));
}
