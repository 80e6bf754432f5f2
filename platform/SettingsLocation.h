#pragma once

#include <QString>

// Where "Data.ini" lives: beside the program when a Data.ini is already there or the folder
// can be written (a portable copy), otherwise in the user's configuration folder.
namespace SettingsLocation {

// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config when it is unset or not an
// absolute path.
QString userConfigDir();

// programDir: the running program's folder; configDir: the per-user configuration folder
// (empty: $XDG_CONFIG_HOME or ~/.config). Creates <configDir>/Kikrik when it is chosen.
QString dataIniPath(const QString &programDir, const QString &configDir = QString());

} // namespace SettingsLocation
