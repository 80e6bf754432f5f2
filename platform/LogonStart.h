#pragma once

#include "LogonStartEntry.h"

#include <QString>

#include <memory>

// The desktop's own way of starting a program when the user logs on, for the program file at
// programPath.
std::unique_ptr<LogonStartEntry> createLogonStartEntry(const QString &programPath);
