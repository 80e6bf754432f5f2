#pragma once

#include <QString>

#include <memory>

// Makes the desktop start the program when the user logs on, while the alarm is armed.
// Every failure is swallowed: arming, disarming and firing go on regardless.
class LogonStartEntry
{
public:
    virtual ~LogonStartEntry() = default;
    virtual void write() noexcept = 0;
    virtual void remove() noexcept = 0;
};

// The platform's own mechanism, starting the program file at programPath.
std::unique_ptr<LogonStartEntry> createLogonStartEntry(const QString &programPath);
