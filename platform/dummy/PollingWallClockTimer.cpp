#include "PollingWallClockTimer.h"

// This folder has no wall-clock timer of its own: the portable one stands in, and a change of
// the time zone shows from the next start.
std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent)
{
    return std::make_unique<PollingWallClockTimer>(parent);
}
