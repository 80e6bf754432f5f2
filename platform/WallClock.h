#pragma once

#include "WallClockTimer.h"

#include <memory>

// The system's timer that follows the wall clock through clock changes and sleep, and reports
// changes of the time zone where the platform can watch it (TimeZoneWatch.h).
std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent = nullptr);
