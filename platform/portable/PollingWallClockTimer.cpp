#include "PollingWallClockTimer.h"

#include "Logging.h"

#include <QDateTime>

namespace {

// How far the wall clock may drift from the steady clock between two looks before it counts
// as set.
constexpr qint64 ClockSetThresholdMs = 1000;

} // namespace

PollingWallClockTimer::PollingWallClockTimer(QObject *parent) : WallClockTimer(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PollingWallClockTimer::onTimeout);
}

void PollingWallClockTimer::aimAt(qint64 msSinceEpoch)
{
    m_aim = msSinceEpoch;
    m_lastWallMs = QDateTime::currentMSecsSinceEpoch();
    m_sinceLastLook.start();
    wait();
}

void PollingWallClockTimer::cancel()
{
    m_aim.reset();
    m_timer.stop();
}

void PollingWallClockTimer::wait()
{
    const qint64 left = *m_aim - QDateTime::currentMSecsSinceEpoch();
    m_timer.start(int(qBound(qint64(0), left, qint64(LongestWaitMs))));
}

void PollingWallClockTimer::look(bool toldSet)
{
    if (!m_aim) {
        if (toldSet)
            Q_EMIT clockChanged();
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool clockSet =
        toldSet || qAbs(now - (m_lastWallMs + m_sinceLastLook.elapsed())) > ClockSetThresholdMs;
    m_lastWallMs = now;
    m_sinceLastLook.start();
    if (now >= *m_aim) {
        m_aim.reset();
        Q_EMIT fired();
    } else {
        // Early against the wall clock (a slewed or set clock): wait for the rest.
        wait();
    }
    if (clockSet) {
        qCDebug(lcTimer) << "wall clock changed";
        Q_EMIT clockChanged();
    }
}
