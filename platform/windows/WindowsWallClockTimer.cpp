#include "WindowsWallClockTimer.h"

#include "Logging.h"

#include <QDateTime>

#include <time.h>

std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent)
{
    return std::make_unique<WindowsWallClockTimer>(parent);
}

WindowsWallClockTimer::WindowsWallClockTimer(QObject *parent, std::function<int()> localOffset)
    : PollingWallClockTimer(parent), m_localOffset(std::move(localOffset))
{
    if (!m_localOffset)
        m_localOffset = [] {
            return int(QDateTime::currentDateTime().offsetFromUtc());
        };
    m_lastOffset = m_localOffset();
    connect(&m_broadcasts, &SystemBroadcastWindow::timeChanged, this,
            &WindowsWallClockTimer::onTimeChanged);
}

void WindowsWallClockTimer::onTimeChanged()
{
    // The C library keeps the zone it read until asked to read it again.
    _tzset();
    const int offset = m_localOffset();
    if (offset != std::exchange(m_lastOffset, offset)) {
        qCDebug(lcTimer) << "the time zone changed; local time is now UTC" << offset << "s";
        Q_EMIT zoneChanged();
        return;
    }
    // A set clock may have passed the aim, and shows a new time either way.
    clockWasSet();
}
