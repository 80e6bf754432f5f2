#pragma once

#include <QObject>

#include <memory>
#include <optional>

// A one-shot timer aimed at an instant of the wall clock rather than after a span of time, so
// that it still goes off at its second when the clock is set or the machine sleeps through
// it. The system's own implementation lives with the other operating-system services; tests
// put in one they fire by hand.
//
// Declared here rather than in platform/ because the alarm logic is handed one and links Qt
// Core only; its create function is defined by the platform/ folder CMake builds.
class WallClockTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Aims the timer at msSinceEpoch (UTC) and drops any earlier aim. An instant that has
    // already passed goes off at once, but never from inside this call.
    virtual void aimAt(qint64 msSinceEpoch) = 0;
    virtual void cancel() = 0;
    // Where the timer is aimed, while it has not gone off.
    virtual std::optional<qint64> aim() const = 0;

Q_SIGNALS:
    // The wall clock has reached the aim (late when the machine was asleep). Never early.
    void fired();
    // The wall clock was set (or the machine woke up): local times may now fall elsewhere, so
    // whoever aimed the timer should decide afresh. The aim itself still stands.
    void clockChanged();
    // The system's time zone changed: the wall clock went on as it was, but local times now
    // fall elsewhere. Reported by the platform once local times follow the new zone.
    void zoneChanged();
};

// The system's timer that follows the wall clock through clock changes and sleep, and reports
// changes of the time zone where the platform can watch them.
std::unique_ptr<WallClockTimer> createWallClockTimer(QObject *parent = nullptr);
