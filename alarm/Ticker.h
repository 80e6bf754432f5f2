#pragma once

#include "Clock.h"
#include "WallClockTimer.h"

#include <QDateTime>
#include <QObject>

#include <optional>

// The window's clock timer. It does not tick at a fixed rate: whoever drives it aims each tick
// at the wall-clock instant where something is to happen (the start of the next second while
// the clock is on screen, the alarm's second while it is not), and between ticks the program
// sleeps. A tick also runs when the wall clock is set, so that the next one can be re-aimed.
class Ticker : public QObject
{
    Q_OBJECT
public:
    Ticker(const Clock &clock, WallClockTimer &timer, QObject *parent = nullptr);

    // The next tick at the start of the second after the clock's now.
    void aimAtNextSecond();
    // The next tick at a wall-clock instant.
    void aimAt(const QDateTime &instant);
    void stop();
    bool isActive() const { return m_timer.aim().has_value(); }
    // Where the next tick is aimed; nothing while no tick is due.
    std::optional<QDateTime> nextTick() const;

    // The start of the second after now.
    static QDateTime nextSecond(const QDateTime &now);

Q_SIGNALS:
    void tick();
    // The time zone changed (WallClockTimer::zoneChanged); no tick comes with it.
    void zoneChanged();

private:
    const Clock &m_clock;
    WallClockTimer &m_timer;
};
