#pragma once

#include "LogonStartEntry.h"

#include <QString>

// The logon start of Windows: a string value under the user's Run key, named for the program
// and holding its full path, which Explorer starts at every logon.
class RegistryRunEntry : public LogonStartEntry
{
public:
    // runKey: the key under HKEY_CURRENT_USER that holds the value (tests pass one of their
    // own); valueName: the value's name.
    RegistryRunEntry(QString programPath, QString runKey = defaultRunKey(),
                     QString valueName = QStringLiteral("Kikrik"));

    void write() noexcept override;
    void remove() noexcept override;

    static QString defaultRunKey();
    // The value as it stands now; empty when there is none.
    QString currentValue() const;

private:
    QString m_programPath;
    QString m_runKey;
    QString m_valueName;
};
