#pragma once

#include <QString>

#include <memory>

// Where "Data.ini" lives: beside the program when a Data.ini is already there or the folder
// can be written (a portable copy), otherwise in the user's configuration folder.
class SettingsLocation
{
public:
    virtual ~SettingsLocation() = default;

    // The user's configuration folder.
    virtual QString userConfigDir() const = 0;

    // programDir: the running program's folder; configDir: the per-user configuration folder
    // (empty: userConfigDir()). Creates <configDir>/Kikrik when it is chosen.
    virtual QString dataIniPath(const QString &programDir,
                                const QString &configDir = QString()) const = 0;
};

std::unique_ptr<SettingsLocation> createSettingsLocation();
