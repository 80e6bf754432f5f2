#include "PulseSoundOutput.h"

#include "Logging.h"

#include <pulse/pulseaudio.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <utility>

namespace {

// The server's buffer for the stream (without PA_STREAM_ADJUST_LATENCY: the server adds its
// own). The stream is fed on libpulse's own thread, so the GUI thread cannot run it dry; with
// a much shorter buffer and adjusted latency pipewire-pulse dropped samples early in some
// streams on a loaded machine (the sound suite's loop case). A stop drops the buffer, so its
// length does not delay the silence.
constexpr pa_usec_t TargetLatencyUs = 100'000;
// How long the question whether a server answers waits for one that has stopped.
constexpr int ProbeTimeoutMs = 1000;

// Runs `call` on the object's (GUI) thread, unless the object is gone by then.
template <typename F> void post(PulseSoundOutput *to, F call)
{
    QMetaObject::invokeMethod(to, std::move(call), Qt::QueuedConnection);
}

// Holds the main loop's lock for a scope, since libpulse's objects are not thread-safe. Callbacks
// on libpulse's thread already run under the lock and must not use it. A null loop makes it do
// nothing, which contextLost() needs when the thread did not start.
class Locker
{
public:
    explicit Locker(pa_threaded_mainloop *loop) : m_loop(loop)
    {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~Locker()
    {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

} // namespace

// User data of the context's state callback. The generation is a copy, so libpulse's thread never
// reads m_generation, which the GUI thread changes.
struct PulseSoundOutput::ContextLink
{
    PulseSoundOutput *output;
    quint64 generation;
};

// Touched only on libpulse's thread once the stream is connected, and under the lock.
struct PulseSoundOutput::StreamLink
{
    PulseSoundOutput *output;
    quint64 generation;
    // Shared ownership keeps the source alive for as long as libpulse's thread may read from it.
    std::shared_ptr<SoundSource> source;
    size_t frameBytes;
    // Set at the first short read. From then on fill() does nothing, so the source is not read
    // past its end and the drain is requested once.
    bool ended = false;
    // Resumed before the server made the stream ready: libpulse refuses to uncork a stream
    // that is not ready yet, so it is uncorked the moment it is.
    bool resumeWhenReady = false;

    // Call it only on a ready stream, under the lock or on libpulse's thread. The unrefs just give
    // up our handles; both operations still go ahead.
    static void uncork(pa_stream *stream)
    {
        if (pa_operation *op = pa_stream_cork(stream, 0, nullptr, nullptr))
            pa_operation_unref(op);
        // Asking at once, not waiting for the server to ask: a sound shorter than the buffer
        // starts too.
        if (pa_operation *op = pa_stream_trigger(stream, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // Writes up to `wanted` bytes, in several rounds if libpulse hands out smaller buffers. With
    // 8-byte frames and 1004 wanted, one round can write 125 frames (1000 bytes); the 4 left are
    // less than a frame and end the loop. Had the source given only 100 frames, 800 bytes would be
    // written and the drain started.
    void fill(pa_stream *stream, size_t wanted)
    {
        while (!ended && wanted >= frameBytes) {
            void *buffer = nullptr;
            size_t bytes = wanted;
            if (pa_stream_begin_write(stream, &buffer, &bytes) < 0 || !buffer)
                return;
            bytes = std::min(bytes, wanted);
            bytes -= bytes % frameBytes;
            const qint64 frames = qint64(bytes / frameBytes);
            const qint64 got = frames > 0 ? source->read(static_cast<float *>(buffer), frames) : 0;
            if (got > 0)
                pa_stream_write(stream, buffer, size_t(got) * frameBytes, nullptr, 0,
                                PA_SEEK_RELATIVE);
            else
                pa_stream_cancel_write(stream);
            // The buffer cannot hold one frame. This is not the end of the sound, and without the
            // return `wanted` would never shrink and the loop would not end.
            if (frames == 0)
                return;
            wanted -= size_t(got) * frameBytes;
            if (got < frames) {
                ended = true;
                // A drain also starts a stream whose sound is shorter than its buffer.
                pa_operation *drain = pa_stream_drain(
                    stream,
                    [](pa_stream *, int, void *userdata) {
                        // Copied out of the link here, because the link may be destroyed before
                        // the posted call runs.
                        auto *link = static_cast<StreamLink *>(userdata);
                        PulseSoundOutput *output = link->output;
                        const quint64 generation = link->generation;
                        post(output, [output, generation] { output->endOfStream(generation); });
                    },
                    this);
                if (drain)
                    pa_operation_unref(drain);
            }
        }
    }
};

PulseSoundOutput::PulseSoundOutput() = default;

PulseSoundOutput::~PulseSoundOutput()
{
    // The thread has to be stopped before the links are destroyed, as its callbacks point into
    // them.
    disconnectFromServer();
}

// Returns without waiting; the outcome comes later as serverChanged(). Does nothing while a
// context exists, connected or not. The thread outlives a lost context, so a new attempt reuses
// it.
void PulseSoundOutput::connectToServer()
{
    if (m_context)
        return;
    if (!m_loop) {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            qCWarning(lcSound) << "libpulse's thread does not start";
            if (m_loop)
                pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
            // No attempt has begun, so the current number is sent and contextLost() accepts it.
            // Posting lets this method return before the signal is emitted.
            const quint64 generation = m_generation;
            post(this, [this, generation] { contextLost(generation); });
            return;
        }
    }
    Locker lock(m_loop);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kikrik");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "kikrik");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "kikrik");
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Kikrik", properties);
    pa_proplist_free(properties);
    // Raised before the callback is installed, so events still queued from an earlier context no
    // longer match.
    const quint64 generation = ++m_generation;
    if (!m_context) {
        post(this, [this, generation] { contextLost(generation); });
        return;
    }
    m_contextLink = std::make_unique<ContextLink>(ContextLink{this, generation});
    // Installed before connecting, so no change of state is missed. The states on the way to ready
    // are ignored.
    pa_context_set_state_callback(
        m_context,
        [](pa_context *context, void *userdata) {
            auto *link = static_cast<ContextLink *>(userdata);
            PulseSoundOutput *output = link->output;
            const quint64 generation = link->generation;
            switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                post(output, [output, generation] { output->contextReady(generation); });
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                post(output, [output, generation] { output->contextLost(generation); });
                break;
            default:
                break;
            }
        },
        m_contextLink.get());
    // No autospawn: a desktop starts its own server, and the program tries again until it is
    // there.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        post(this, [this, generation] { contextLost(generation); });
}

void PulseSoundOutput::contextReady(quint64 generation)
{
    if (generation != m_generation || !m_context)
        return;
    {
        Locker lock(m_loop);
        qCDebug(lcSound) << "connected to the sound server" << pa_context_get_server(m_context);
    }
    // Set before the signal, so that a slot can call open() straight away.
    m_up = true;
    Q_EMIT serverChanged(true);
}

// Also runs when no thread or context could be made; `why` is then empty. The loop is kept for the
// next attempt. A stream dropped here gets no signal of its own, only serverChanged(false).
void PulseSoundOutput::contextLost(quint64 generation)
{
    if (generation != m_generation)
        return;
    QString why;
    {
        Locker lock(m_loop);
        // Read before dropContext(), because the error code belongs to the context.
        if (m_context)
            why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        dropStream();
        dropContext();
    }
    qCDebug(lcSound) << (m_up ? "lost the sound server:" : "no sound server:") << why;
    m_up = false;
    // Once per attempt, however many ways libpulse says it.
    ++m_generation;
    Q_EMIT serverChanged(false);
}

// Emits nothing: the caller asked for it. Raising the generation makes context events still in the
// queue stale.
void PulseSoundOutput::disconnectFromServer()
{
    if (!m_loop)
        return;
    {
        Locker lock(m_loop);
        dropStream();
        dropContext();
    }
    // The lock must be released by now: stopping waits for the thread to finish, and the thread
    // needs the lock to do so.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    ++m_generation;
    m_up = false;
}

// True means the stream was requested, not that it plays; a later refusal arrives as
// streamFailed(). With `corked` it stays silent until resume().
bool PulseSoundOutput::open(SoundFormat format, std::shared_ptr<SoundSource> source, bool corked)
{
    if (!m_up || !m_context)
        return false;
    // Comes before the format check, so the previous sound ends even if the new format is refused.
    stop();
    Locker lock(m_loop);
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = uint32_t(format.rate);
    sampleFormat.channels = uint8_t(format.channels);
    if (!pa_sample_spec_valid(&sampleFormat)) {
        qCWarning(lcSound) << "the server takes no" << format.channels << "channels at"
                           << format.rate << "Hz";
        return false;
    }
    pa_proplist *properties = pa_proplist_new();
    // Policies that duck or cork music leave an alarm alone, and mixers group it.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "alarm");
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Alarm");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "kikrik");
    m_stream = pa_stream_new_with_proplist(m_context, "Alarm", &sampleFormat, nullptr, properties);
    pa_proplist_free(properties);
    if (!m_stream) {
        qCWarning(lcSound) << "no stream:" << pa_strerror(pa_context_errno(m_context));
        return false;
    }
    const quint64 generation = ++m_streamGeneration;
    // The frame size is 4 bytes per channel, so 8 for stereo.
    m_streamLink = std::make_unique<StreamLink>(
        StreamLink{this, generation, std::move(source), pa_frame_size(&sampleFormat)});
    pa_stream_set_write_callback(
        m_stream,
        [](pa_stream *stream, size_t bytes, void *userdata) {
            static_cast<StreamLink *>(userdata)->fill(stream, bytes);
        },
        m_streamLink.get());
    pa_stream_set_state_callback(
        m_stream,
        [](pa_stream *stream, void *userdata) {
            auto *link = static_cast<StreamLink *>(userdata);
            // The state is tested first, so the flag survives the earlier states and is cleared
            // only when it is acted on.
            if (pa_stream_get_state(stream) == PA_STREAM_READY &&
                std::exchange(link->resumeWhenReady, false))
                StreamLink::uncork(stream);
            if (pa_stream_get_state(stream) != PA_STREAM_FAILED)
                return;
            PulseSoundOutput *output = link->output;
            const quint64 generation = link->generation;
            post(output, [output, generation] { output->failedStream(generation); });
        },
        m_streamLink.get());
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    // At 48000 Hz stereo, 100 ms is 4800 frames of 8 bytes, or 38400 bytes. The fields set to -1
    // leave the choice to the server; for prebuf that means playback waits for about a full
    // buffer, hence the trigger and the drain for short sounds.
    attributes.tlength = uint32_t(pa_usec_to_bytes(TargetLatencyUs, &sampleFormat));
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS);
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        qCWarning(lcSound) << "the stream does not open:"
                           << pa_strerror(pa_context_errno(m_context));
        dropStream();
        return false;
    }
    // Posted, so the caller has the result of open() before the signal. The check drops it if a
    // later open() has made another stream.
    if (!corked)
        post(this, [this, generation] {
            if (generation == m_streamGeneration)
                Q_EMIT streamStarted();
        });
    return true;
}

void PulseSoundOutput::resume()
{
    if (!m_stream)
        return;
    {
        Locker lock(m_loop);
        // The state callback runs under the same lock, so the stream cannot become ready between
        // this test and setting the flag.
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
            StreamLink::uncork(m_stream);
        else
            m_streamLink->resumeWhenReady = true;
    }
    // Emitted outside the lock, so slots do not hold up libpulse's thread, and even if the stream
    // is still waiting to become ready.
    Q_EMIT streamStarted();
}

void PulseSoundOutput::stop()
{
    if (!m_stream)
        return;
    Locker lock(m_loop);
    dropStream();
}

void PulseSoundOutput::endOfStream(quint64 generation)
{
    if (generation != m_streamGeneration || !m_stream)
        return;
    // Dropped first, so isOpen() is already false when slots hear of the end.
    stop();
    Q_EMIT streamEnded();
}

void PulseSoundOutput::failedStream(quint64 generation)
{
    if (generation != m_streamGeneration || !m_stream)
        return;
    // Asked of the context itself, since m_up may still be true while contextLost() waits in the
    // queue.
    bool serverUp = false;
    {
        Locker lock(m_loop);
        serverUp = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
        if (serverUp)
            qCWarning(lcSound) << "the stream failed:" << pa_strerror(pa_context_errno(m_context));
        dropStream();
    }
    // A lost server says so through its context.
    if (serverUp)
        Q_EMIT streamFailed();
}

// The callbacks go first, so disconnecting cannot call them, and the link last, since it is their
// user data. This also releases the link's share of the source.
void PulseSoundOutput::dropStream()
{
    if (!m_stream)
        return;
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    // Disconnecting cancels a drain still on its way, so nothing answers through the link.
    m_streamLink.reset();
}

void PulseSoundOutput::dropContext()
{
    if (!m_context)
        return;
    // Otherwise our own disconnect would reach the callback as a terminated context and be posted
    // as a loss. Streams must be dropped before this.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_contextLink.reset();
}

bool PulseSoundOutput::probe()
{
    if (m_up)
        return true;
    // A connection of its own on a loop of its own, run right here: the question is asked
    // once, at arming, and must not disturb the connection the player keeps.
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Kikrik");
    bool answered = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const QDeadlineTimer deadline(ProbeTimeoutMs);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                answered = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // A server that took the connection but does not answer is there, only stopped or
            // busy: it plays once it goes on, and the sound device would lead back to it.
            if (deadline.hasExpired()) {
                qCDebug(lcSound) << "the sound server took the connection but does not answer";
                answered = true;
                break;
            }
            const int timeoutUs = int(std::max<qint64>(deadline.remainingTime(), 1) * 1000);
            if (pa_mainloop_prepare(loop, timeoutUs) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (!answered)
        qCDebug(lcSound) << "no sound server answers:"
                         << (context ? pa_strerror(pa_context_errno(context)) : "no context");
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answered;
}

// The object comes back unconnected; open() returns false until connectToServer() has succeeded.
std::unique_ptr<SoundOutput> createSoundOutput()
{
    return std::make_unique<PulseSoundOutput>();
}
