#include "Ticker.h"

Ticker::Ticker(const Clock &clock, WallClockTimer &timer, QObject *parent)
    : QObject(parent), m_clock(clock), m_timer(timer)
{
    connect(&m_timer, &WallClockTimer::fired, this, &Ticker::tick);
    connect(&m_timer, &WallClockTimer::clockChanged, this, &Ticker::tick);
    connect(&m_timer, &WallClockTimer::zoneChanged, this, &Ticker::zoneChanged);
}

void Ticker::aimAtNextSecond()
{
    aimAt(nextSecond(m_clock.now()));
}

void Ticker::aimAt(const QDateTime &instant)
{
    m_timer.aimAt(instant.toMSecsSinceEpoch());
}

void Ticker::stop()
{
    m_timer.cancel();
}

std::optional<QDateTime> Ticker::nextTick() const
{
    const std::optional<qint64> aim = m_timer.aim();
    if (!aim)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*aim);
}

QDateTime Ticker::nextSecond(const QDateTime &now)
{
    const qint64 ms = now.toMSecsSinceEpoch();
    // Whole seconds of the epoch are whole seconds of local time: no zone is offset by a
    // fraction of a second.
    return QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000 + 1000);
}
