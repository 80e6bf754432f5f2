#include "TimerFdWallClockTimer.h"

#include "InotifyTimeZoneWatch.h"
#include "Logging.h"
#include "PollingWallClockTimer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// A new time zone moves every local time while the wall clock goes on: whoever aimed the timer
// at a local time aims afresh.
std::unique_ptr<WallClockTimer> followingTheZone(std::unique_ptr<WallClockTimer> timer)
{
    if (InotifyTimeZoneWatch *watch = InotifyTimeZoneWatch::watchSystemZone(timer.get()))
        QObject::connect(watch, &InotifyTimeZoneWatch::changed, timer.get(),
                         &WallClockTimer::zoneChanged);
    return timer;
}

} // namespace

std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent)
{
    auto timer = std::make_unique<TimerFdWallClockTimer>(parent);
    if (timer->isValid())
        return followingTheZone(std::move(timer));
    qCWarning(lcTimer) << "no timerfd: the wall-clock timer checks the clock once a minute";
    return followingTheZone(std::make_unique<PollingWallClockTimer>(parent));
}

TimerFdWallClockTimer::TimerFdWallClockTimer(QObject *parent) : WallClockTimer(parent)
{
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcTimer, "timerfd_create: %s", std::strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TimerFdWallClockTimer::onReadable);
}

TimerFdWallClockTimer::~TimerFdWallClockTimer()
{
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
}

bool TimerFdWallClockTimer::arm(qint64 msSinceEpoch)
{
    itimerspec expiry{};
    // Zero would disarm the timer; the epoch itself has long passed anyway.
    const qint64 ms = qMax<qint64>(msSinceEpoch, 1);
    expiry.it_value.tv_sec = ms / 1000;
    expiry.it_value.tv_nsec = (ms % 1000) * 1000 * 1000;
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) == 0)
        return true;
    qCWarning(lcTimer, "timerfd_settime: %s", std::strerror(errno));
    return false;
}

void TimerFdWallClockTimer::aimAt(qint64 msSinceEpoch)
{
    if (m_fd < 0)
        return;
    if (arm(msSinceEpoch))
        m_aim = msSinceEpoch;
    else
        m_aim.reset();
}

void TimerFdWallClockTimer::cancel()
{
    m_aim.reset();
    if (m_fd < 0)
        return;
    const itimerspec disarmed{};
    ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
}

void TimerFdWallClockTimer::onReadable()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    if (got == sizeof expirations) {
        qCDebug(lcTimer) << "wall-clock timer went off";
        m_aim.reset();
        Q_EMIT fired();
        return;
    }
    if (got < 0 && errno == ECANCELED) {
        // The clock was set, or the machine resumed. The kernel dropped the timer: arm it
        // again at the same instant (at once, should that have passed) before the owner hears.
        qCDebug(lcTimer) << "wall clock changed";
        if (m_aim && !arm(*m_aim))
            m_aim.reset();
        Q_EMIT clockChanged();
        return;
    }
    if (got < 0 && errno != EAGAIN && errno != EINTR)
        qCWarning(lcTimer, "reading the wall-clock timer: %s", std::strerror(errno));
}
