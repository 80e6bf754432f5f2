#include "WallClock.h"

#include "Logging.h"
#include "PollingWallClockTimer.h"
#include "TimerFdWallClockTimer.h"

std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent)
{
    auto timer = std::make_unique<TimerFdWallClockTimer>(parent);
    if (timer->isValid())
        return timer;
    qCWarning(lcTimer) << "no timerfd: the wall-clock timer checks the clock once a minute";
    return std::make_unique<PollingWallClockTimer>(parent);
}
