#pragma once

#include "SoundOutput.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// The sound server through libpulse, which PulseAudio and PipeWire (pipewire-pulse) both
// serve. libpulse runs its own thread (pa_threaded_mainloop): the stream is fed there, from
// memory, so a busy GUI thread cannot run it dry, and nothing on the GUI thread ever waits
// for the server. The thread exists only while the program wants the server.
class PulseSoundOutput : public SoundOutput
{
    Q_OBJECT
public:
    PulseSoundOutput();
    ~PulseSoundOutput() override;

    void connectToServer() override;
    void disconnectFromServer() override;
    bool isServerUp() const override { return m_up; }
    bool isConnecting() const override { return m_context && !m_up; }
    bool open(SoundFormat format, std::shared_ptr<SoundSource> source, bool corked) override;
    void resume() override;
    void stop() override;
    bool isOpen() const override { return m_stream != nullptr; }
    bool probe() override;

    // What the callbacks on libpulse's thread share with this object.
    struct ContextLink;
    struct StreamLink;

private:
    void contextReady(quint64 generation);
    void contextLost(quint64 generation);
    void endOfStream(quint64 generation);
    void failedStream(quint64 generation);
    // Both under the main loop's lock.
    void dropStream();
    void dropContext();

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::unique_ptr<ContextLink> m_contextLink;
    std::unique_ptr<StreamLink> m_streamLink;
    // Events from libpulse's thread that arrive after what they speak of was dropped are
    // recognised by these.
    quint64 m_generation = 0;
    quint64 m_streamGeneration = 0;
    bool m_up = false;
};
