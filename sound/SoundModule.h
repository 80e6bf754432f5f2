#pragma once

#include "AlarmSound.h"

#include <QStringList>

// The one entry of the sound module, found by the name SoundModule::EntryName. Only the
// version is read before the program knows the module is its own build.
struct SoundModule
{
    static constexpr const char *EntryName = "kikrikSoundModule";
    using Entry = const SoundModule *(*)();

    // KIKRIK_VERSION of the build the module belongs to.
    const char *version;
    // A new player; the caller owns it.
    AlarmSound *(*createPlayer)();
    // File name patterns of the formats read besides WAV ("*.flac", "*.oga", ...).
    QStringList (*otherPatterns)();
};
