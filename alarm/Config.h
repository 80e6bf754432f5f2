#pragma once

#include <QString>

// The keys of "Data.ini", in the order in which the settings are written. The enumerators say
// what a key holds; the key texts keep the Windows program's spelling ("Alarm" is the sound's
// path, "Active" the stored armed state).
enum class ConfigKey
{
    Time,
    Text,
    SoundPath,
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
    {ConfigKey::Time, "Nastavenie", "Time"},       {ConfigKey::Text, "Nastavenie", "Text"},
    {ConfigKey::SoundPath, "Nastavenie", "Alarm"}, {ConfigKey::Repeat, "Nastavenie", "Repeat"},
    {ConfigKey::Active, "Stav", "Active"},
};

inline const ConfigKeyInfo &configKeyInfo(ConfigKey key)
{
    return ConfigKeys[static_cast<int>(key)];
}
