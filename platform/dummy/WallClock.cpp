/*
 * Hands out the portable polling timer, passing parent to its constructor.
 */
#include "WallClock.h"

#include "PollingWallClockTimer.h"

std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent)
{
    return std::make_unique<PollingWallClockTimer>(parent);
}
