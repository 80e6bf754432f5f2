#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// What the window asks of the alarm's sound.
class AlarmSound
{
public:
    virtual ~AlarmSound() = default;

    // The alarm is armed with this sound: get it and the sound output ready. Returns at once.
    virtual void prepare(const QString &path) = 0;
    // Plays the file (or the built-in sound) once, or until stop(). Returns at once.
    virtual void play(const QString &path, bool loop) = 0;
    // Silent at once.
    virtual void stop() = 0;

    // Whether a sound would be heard now: a sound server answers, or the sound device opens.
    // Asked when the user arms, so that a silent alarm is told of before it rings; it may
    // wait a bounded moment for the answer.
    virtual bool canPlay() = 0;
    // File name patterns of the formats played besides WAV ("*.flac", "*.oga", ...).
    virtual QStringList otherPatterns() const = 0;
};

// The alarm's sound on the system the program is built for.
std::unique_ptr<AlarmSound> createAlarmSound();
