#pragma once

#include "SoundOutput.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// A decoded sound as the output takes it.
struct Sound
{
    // The file path, or the built-in sound's resource path.
    QString source;
    // The file as it was decoded; a change means decoding it again.
    qint64 size = -1;
    QDateTime modified;
    SoundFormat format;
    std::vector<float> samples;
    // Set when the file could not be decoded: why.
    QString error;

    qint64 frames() const
    {
        return format.channels > 0 ? qint64(samples.size()) / format.channels : 0;
    }
};

// Plays a sound from memory: once, or round after round by wrapping around, so that not one
// sample of silence comes between rounds. read() runs on the output's thread; whether it
// loops may change from any thread.
class SoundRing : public SoundSource
{
public:
    SoundRing(std::shared_ptr<const Sound> sound, bool loop)
        : m_sound(std::move(sound)), m_loop(loop)
    {
    }

    qint64 read(float *to, qint64 frames) override
    {
        const qint64 total = m_sound->frames();
        const int channels = m_sound->format.channels;
        qint64 given = 0;
        while (given < frames && total > 0) {
            if (m_position >= total) {
                if (!m_loop.load(std::memory_order_relaxed))
                    break;
                m_position = 0;
            }
            const qint64 n = std::min(frames - given, total - m_position);
            std::copy_n(m_sound->samples.data() + m_position * channels, n * channels,
                        to + given * channels);
            m_position += n;
            given += n;
        }
        return given;
    }

    void setLoop(bool loop) { m_loop.store(loop, std::memory_order_relaxed); }
    const std::shared_ptr<const Sound> &sound() const { return m_sound; }

private:
    std::shared_ptr<const Sound> m_sound;
    qint64 m_position = 0;
    std::atomic<bool> m_loop;
};
