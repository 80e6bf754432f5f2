#pragma once

#include "WallClockTimer.h"

#include <memory>

// The system's timer that follows the wall clock through clock changes and sleep.
std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent = nullptr);
