/*
 * Stands in for a sound server by reading the source on a timer and discarding the samples. open()
 * refuses until connectToServer() has been called; resume() starts the timer, and a short read or
 * stop() lets the source go.
 */
#include "SoundOutput.h"

#include <QTimer>

#include <vector>

namespace {

// Where there is no sound port yet: a server that is always there and plays in silence, at
// the sound's own pace, so that a sound played once still ends when it would have.
class SilentSoundOutput : public SoundOutput
{
public:
    SilentSoundOutput()
    {
        m_clock.setInterval(50);
        connect(&m_clock, &QTimer::timeout, this, [this] {
            // Each tick takes a twentieth of a second, matching the 50 ms interval: at 44100 Hz
            // stereo, 2205 frames in 4410 floats.
            std::vector<float> scratch(size_t(m_format.rate / 20 * m_format.channels));
            const qint64 frames = m_format.rate / 20;
            if (m_source->read(scratch.data(), frames) < frames) {
                // Stopping comes before the signal, so that a slot may open the next sound without
                // losing it here.
                stop();
                Q_EMIT streamEnded();
            }
        });
    }
    void connectToServer() override
    {
        // Only the first call announces the server, and from the event loop, after this call has
        // returned.
        if (!std::exchange(m_up, true))
            QTimer::singleShot(0, this, [this] { Q_EMIT serverChanged(true); });
    }
    void disconnectFromServer() override
    {
        stop();
        m_up = false;
    }
    bool isServerUp() const override { return m_up; }
    bool isConnecting() const override { return false; }
    bool open(SoundFormat format, std::shared_ptr<SoundSource> source, bool corked) override
    {
        if (!m_up || format.rate <= 0 || format.channels <= 0)
            return false;
        m_format = format;
        m_source = std::move(source);
        // A corked sound counts as open but is not read until resume().
        if (!corked)
            resume();
        return true;
    }
    void resume() override
    {
        if (m_source && !m_clock.isActive()) {
            m_clock.start();
            Q_EMIT streamStarted();
        }
    }
    void stop() override
    {
        m_clock.stop();
        m_source.reset();
    }
    bool isOpen() const override { return m_source != nullptr; }
    bool probe() override { return true; }

private:
    bool m_up = false;
    SoundFormat m_format;
    std::shared_ptr<SoundSource> m_source;
    QTimer m_clock;
};

} // namespace

std::unique_ptr<SoundOutput> createSoundOutput()
{
    return std::make_unique<SilentSoundOutput>();
}

std::unique_ptr<SoundOutput> createSoundDevice()
{
    return nullptr;
}
