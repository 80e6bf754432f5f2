#pragma once

#include <QString>

#include <memory>

// Makes the desktop start the program when the user logs on, while the alarm is armed.
// Every failure is swallowed: arming, disarming and firing go on regardless.
//
// Declared here rather than in platform/ because the alarm logic is handed one and links Qt
// Core only, including nothing from platform/; its create function is defined by the
// platform/ folder CMake builds.
class LogonStartEntry
{
public:
    virtual ~LogonStartEntry() = default;
    virtual void write() noexcept = 0;
    virtual void remove() noexcept = 0;
};

// The desktop's own way of starting a program when the user logs on, for the program file at
// programPath; empty: the running program's own file, however the system spells its name
// (Qt has no path for a name that is not UTF-8). Defined by the platform/ folder CMake builds.
std::unique_ptr<LogonStartEntry> createLogonStartEntry(const QString &programPath);
