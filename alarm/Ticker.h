#pragma once

#include "Clock.h"

#include <QObject>
#include <QTimer>

// The 200 ms clock. Each tick is aimed at the next multiple of 200 ms of the wall clock, so
// that the label changes and the alarm fires a few milliseconds after a second begins rather
// than up to a whole interval late, and a slow tick does not push the rest out of step.
class Ticker : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 200;

    explicit Ticker(const Clock &clock, QObject *parent = nullptr);

    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }

    // Milliseconds from now until the tick after the next 200 ms boundary of the wall clock.
    static int msUntilNextTick(const QDateTime &now);

signals:
    void tick();

private:
    void onTimeout();

    const Clock &m_clock;
    QTimer m_timer;
};
