#pragma once

#include <QString>

// What the window asks of the alarm's sound. The player that does it lives in the sound
// module, with the sound server's client library and the decoders (LazyAlarmSound).
class AlarmSound
{
public:
    virtual ~AlarmSound() = default;

    // The alarm is armed with this sound: get it and the sound server ready. Returns at once.
    virtual void prepare(const QString &path) = 0;
    // Plays the file (or the built-in sound) once, or until stop(). Returns at once.
    virtual void play(const QString &path, bool loop) = 0;
    // Silent at once.
    virtual void stop() = 0;
};
