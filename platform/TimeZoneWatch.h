#pragma once

#include <QObject>

#include <memory>

// Tells when the system's time zone changes (a laptop that travels, timedatectl set-timezone).
// Before it tells, the C library has read the zone again, so that local times already follow
// the new one. createWallClockTimer() attaches one to the timer it makes.
class TimeZoneWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

std::unique_ptr<TimeZoneWatch> createTimeZoneWatch(QObject *parent = nullptr);
