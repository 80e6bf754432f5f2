#include "Ticker.h"

Ticker::Ticker(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Ticker::onTimeout);
}

void Ticker::start()
{
    m_timer.start(msUntilNextTick(m_clock.now()));
}

void Ticker::stop()
{
    m_timer.stop();
}

int Ticker::msUntilNextTick(const QDateTime &now)
{
    // Aim one millisecond past the boundary, so that a timer that wakes a hair early still
    // lands in the new second rather than at the end of the old one.
    const int intoInterval = static_cast<int>(now.toMSecsSinceEpoch() % IntervalMs);
    const int delay = (IntervalMs + 1 - intoInterval) % IntervalMs;
    return delay == 0 ? IntervalMs : delay;
}

void Ticker::onTimeout()
{
    // Re-aim before the handler runs: a handler that takes long (or opens a box) must not
    // shift the following ticks.
    m_timer.start(msUntilNextTick(m_clock.now()));
    Q_EMIT tick();
}
