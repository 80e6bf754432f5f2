#include "TimeZoneWatch.h"

// Without a way to watch the zone, the program follows a new zone from its next start.
std::unique_ptr<TimeZoneWatch> createTimeZoneWatch(QObject *parent)
{
    return std::make_unique<TimeZoneWatch>(parent);
}
