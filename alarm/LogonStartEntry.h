#pragma once

#include <QString>

// Makes the desktop start the program when the user logs on, while the alarm is armed.
// Every failure is swallowed: arming, disarming and firing go on regardless.
class LogonStartEntry
{
public:
    virtual ~LogonStartEntry() = default;
    virtual void write() noexcept = 0;
    virtual void remove() noexcept = 0;
};
