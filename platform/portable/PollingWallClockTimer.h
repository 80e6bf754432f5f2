#pragma once

#include "WallClockTimer.h"

#include <QElapsedTimer>
#include <QTimer>

// A wall-clock timer for systems without one of their own: an ordinary timer, never aimed
// more than a minute ahead, that looks at the wall clock each time it wakes. A clock set or a
// sleep is then noticed within a minute at the latest.
class PollingWallClockTimer : public WallClockTimer
{
    Q_OBJECT
public:
    static constexpr int LongestWaitMs = 60 * 1000;

    explicit PollingWallClockTimer(QObject *parent = nullptr);

    void aimAt(qint64 msSinceEpoch) override;
    void cancel() override;
    std::optional<qint64> aim() const override { return m_aim; }

protected:
    // The system says the clock was set: looks at it now, goes off when the aim is reached,
    // and reports the change.
    void clockWasSet() { look(true); }

private:
    void wait();
    void onTimeout() { look(false); }
    void look(bool toldSet);

    QTimer m_timer;
    std::optional<qint64> m_aim;
    // The wall clock at the last look, and the steady time since, to tell a set clock.
    qint64 m_lastWallMs = 0;
    QElapsedTimer m_sinceLastLook;
};
