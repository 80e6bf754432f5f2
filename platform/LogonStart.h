#pragma once

#include "LogonStartEntry.h"

#include <QString>

#include <memory>

// The desktop's own way of starting a program when the user logs on, for the program file at
// programPath; empty: the running program's own file, however the system spells its name
// (Qt has no path for a name that is not UTF-8).
std::unique_ptr<LogonStartEntry> createLogonStartEntry(const QString &programPath);
