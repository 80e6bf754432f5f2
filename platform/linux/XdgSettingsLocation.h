#pragma once

#include "SettingsLocation.h"

// The XDG Base Directory rules: the user's configuration folder is $XDG_CONFIG_HOME, or
// ~/.config when it is unset or not an absolute path.
class XdgSettingsLocation : public SettingsLocation
{
public:
    QString userConfigDir() const override;
    QString dataIniPath(const QString &programDir,
                        const QString &configDir = QString()) const override;
};
