#pragma once

#include "PollingWallClockTimer.h"
#include "SystemBroadcastWindow.h"

#include <functional>

// The portable timer, told at once by Windows when the clock is set or the time zone changes
// (WM_TIMECHANGE, which does not say which of the two it was): a new offset of local time from
// UTC is a new zone, anything else a clock that was set.
class WindowsWallClockTimer : public PollingWallClockTimer
{
    Q_OBJECT
public:
    // localOffset: the offset of local time from UTC now, in seconds; the system's when empty.
    explicit WindowsWallClockTimer(QObject *parent = nullptr,
                                   std::function<int()> localOffset = {});

    bool isListening() const { return m_broadcasts.isListening(); }

private:
    void onTimeChanged();

    SystemBroadcastWindow m_broadcasts;
    std::function<int()> m_localOffset;
    int m_lastOffset = 0;
};
