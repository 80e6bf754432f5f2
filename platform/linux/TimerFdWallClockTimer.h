#pragma once

#include "WallClockTimer.h"

class QSocketNotifier;

// A timerfd on CLOCK_REALTIME with an absolute expiry: the kernel fires it when the wall
// clock reaches the instant, however the clock got there, and on resume when the instant
// passed during sleep. TFD_TIMER_CANCEL_ON_SET makes a clock change wake it too.
class TimerFdWallClockTimer : public WallClockTimer
{
    Q_OBJECT
public:
    explicit TimerFdWallClockTimer(QObject *parent = nullptr);
    ~TimerFdWallClockTimer() override;

    // False when the kernel refused the timer (the caller then needs another one).
    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    void aimAt(qint64 msSinceEpoch) override;
    void cancel() override;
    std::optional<qint64> aim() const override { return m_aim; }

private:
    bool arm(qint64 msSinceEpoch);
    void onReadable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::optional<qint64> m_aim;
};
