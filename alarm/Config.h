#pragma once

#include <QString>

// The keys of "Data.ini", in the order in which the settings are written.
enum class ConfigKey
{
    Time,
    Text,
    Alarm,
    Repeat,
    Active
};

struct ConfigKeyInfo
{
    ConfigKey key;
    const char *section;
    const char *name;
};

inline constexpr ConfigKeyInfo ConfigKeys[] = {
    {ConfigKey::Time, "Nastavenie", "Time"},   {ConfigKey::Text, "Nastavenie", "Text"},
    {ConfigKey::Alarm, "Nastavenie", "Alarm"}, {ConfigKey::Repeat, "Nastavenie", "Repeat"},
    {ConfigKey::Active, "Stav", "Active"},
};

inline const ConfigKeyInfo &configKeyInfo(ConfigKey key)
{
    return ConfigKeys[static_cast<int>(key)];
}
