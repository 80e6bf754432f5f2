#pragma once

#include <QDateTime>

// Where the program takes the current local time from; tests put in a clock of their own so
// that nothing ever sleeps.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
