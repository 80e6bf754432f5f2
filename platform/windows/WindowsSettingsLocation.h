#pragma once

#include "SettingsLocation.h"

// Data.ini beside Kikrik.exe, where a copy unzipped anywhere keeps it; where that folder
// cannot be written (an install under Program Files), in %APPDATA%\Kikrik.
class WindowsSettingsLocation : public SettingsLocation
{
public:
    QString userConfigDir() const override;
    QString dataIniPath(const QString &programDir, const QString &configDir) const override;

    // Whether a file can be made in folder: Windows' permissions are only known by trying.
    static bool canCreateFiles(const QString &folder);
};
