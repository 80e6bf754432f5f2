#include "AlsaSoundOutput.h"

#include "Logging.h"

#include <alsa/asoundlib.h>

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How much the device is asked to hold. A stop drops it, so its length does not delay the
// silence; a GUI thread that stalls cannot run it dry, as it is fed from a thread of its own.
constexpr unsigned BufferUs = 100'000;
// The most a feeding thread waits at once, so that a stop is heard promptly.
constexpr int WaitSliceMs = 20;

// libasound prints its errors to the terminal by default; they belong in the program's log.
void logAlsaError(const char *file, int line, const char *function, int err, const char *fmt, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, fmt);
    std::vsnprintf(message, sizeof message, fmt, arguments);
    va_end(arguments);
    qCDebug(lcSound).noquote() << QStringLiteral("ALSA: %1 (%2:%3 %4%5)")
                                      .arg(QString::fromLocal8Bit(message),
                                           QString::fromLocal8Bit(file), QString::number(line),
                                           QString::fromLocal8Bit(function),
                                           err ? QStringLiteral(": ") +
                                                     QString::fromLocal8Bit(snd_strerror(err))
                                               : QString());
}

void routeAlsaErrors()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&logAlsaError); });
}

QString alsaError(int err)
{
    return QString::fromLocal8Bit(snd_strerror(err));
}

// Opens the device without waiting for it to be free; nullptr and why where it cannot.
snd_pcm_t *openDevice(const QByteArray &device, QString *why)
{
    routeAlsaErrors();
    snd_pcm_t *pcm = nullptr;
    const int err =
        snd_pcm_open(&pcm, device.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        *why = alsaError(err);
        return nullptr;
    }
    return pcm;
}

} // namespace

struct AlsaSoundOutput::Link
{
    std::mutex mutex;
    AlsaSoundOutput *output;

    // Runs `call` with the output on its (GUI) thread, unless the output is gone by then.
    template <typename F> void post(F call)
    {
        std::lock_guard lock(mutex);
        if (AlsaSoundOutput *to = output)
            QMetaObject::invokeMethod(
                to, [to, call = std::move(call)] { call(to); }, Qt::QueuedConnection);
    }
};

struct AlsaSoundOutput::Stream
{
    QByteArray device;
    SoundFormat format;
    std::shared_ptr<SoundSource> source;
    quint64 generation = 0;
    std::shared_ptr<Link> link;

    std::mutex mutex;
    std::condition_variable changed;
    bool corked = false;
    bool stopped = false;
    bool done = false;

    void stop()
    {
        std::lock_guard lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    bool isStopped()
    {
        std::lock_guard lock(mutex);
        return stopped;
    }
    // Waits up to `slice` for a stop; whether one came.
    bool stoppedWithin(std::chrono::milliseconds slice)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, slice, [this] { return stopped; });
    }

    void run();
    // Writes `frames` frames; false when the device fails or a stop comes first.
    bool write(snd_pcm_t *pcm, const void *data, qint64 frames, size_t frameBytes, QString *why);
};

bool AlsaSoundOutput::Stream::write(snd_pcm_t *pcm, const void *data, qint64 frames,
                                    size_t frameBytes, QString *why)
{
    const char *bytes = static_cast<const char *>(data);
    while (frames > 0) {
        if (isStopped())
            return false;
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, bytes, snd_pcm_uframes_t(frames));
        if (n == -EAGAIN) {
            snd_pcm_wait(pcm, WaitSliceMs);
            continue;
        }
        if (n < 0) {
            // An underrun (the thread was late) or a suspended device is resumed; anything
            // else ends the stream.
            n = snd_pcm_recover(pcm, int(n), 1);
            if (n < 0) {
                *why = alsaError(int(n));
                return false;
            }
            continue;
        }
        bytes += size_t(n) * frameBytes;
        frames -= n;
    }
    return true;
}

void AlsaSoundOutput::Stream::run()
{
    QString why;
    snd_pcm_t *pcm = openDevice(device, &why);
    bool asFloat = true;
    if (pcm) {
        int err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     unsigned(format.channels), unsigned(format.rate), 1, BufferUs);
        // A device that takes no float samples (a card used without ALSA's converting plug)
        // takes 16-bit ones.
        if (err < 0) {
            asFloat = false;
            err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     unsigned(format.channels), unsigned(format.rate), 1, BufferUs);
        }
        if (err < 0) {
            why = alsaError(err);
            snd_pcm_close(pcm);
            pcm = nullptr;
        }
    }
    const quint64 id = generation;
    bool failed = pcm == nullptr;
    bool ended = false;
    if (pcm) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !corked || stopped; });
        }
        if (!isStopped())
            link->post([id](AlsaSoundOutput *output) { output->startedStream(id); });
        const qint64 chunk = std::max(1, format.rate / 50);
        const size_t channels = size_t(format.channels);
        std::vector<float> samples(size_t(chunk) * channels);
        std::vector<qint16> ints(asFloat ? 0 : samples.size());
        const Clock::time_point start = Clock::now();
        qint64 written = 0;
        while (!failed && !ended && !isStopped()) {
            const qint64 got = source->read(samples.data(), chunk);
            ended = got < chunk;
            const void *data = samples.data();
            size_t frameBytes = channels * sizeof(float);
            if (!asFloat) {
                for (size_t i = 0; i < size_t(got) * channels; ++i)
                    ints[i] = qint16(std::clamp(samples[i], -1.0F, 1.0F) * 32767.0F);
                data = ints.data();
                frameBytes = channels * sizeof(qint16);
            }
            if (got > 0 && !write(pcm, data, got, frameBytes, &why))
                failed = !isStopped();
            written += got;
            // A device without a clock of its own (a file, the null device) takes everything
            // at once: the sound is fed no faster than it plays, so that a looped one costs
            // what it would on a card.
            for (;;) {
                const double played =
                    std::chrono::duration<double>(Clock::now() - start).count() * format.rate;
                const double ahead = double(written) - played - format.rate * BufferUs / 1e6;
                if (ahead <= 0)
                    break;
                const auto wait =
                    std::min(std::chrono::milliseconds(WaitSliceMs),
                             std::chrono::milliseconds(qint64(ahead * 1000 / format.rate) + 1));
                if (stoppedWithin(wait))
                    break;
            }
        }
        if (ended && !failed && !isStopped()) {
            // What the device holds still plays; a stop meanwhile waits for it at most its
            // buffer's length, on this thread.
            snd_pcm_nonblock(pcm, 0);
            snd_pcm_drain(pcm);
        } else {
            snd_pcm_drop(pcm);
        }
        snd_pcm_close(pcm);
    }
    const bool stoppedFirst = isStopped();
    if (!stoppedFirst && (failed || ended))
        link->post(
            [id, failed, why](AlsaSoundOutput *output) { output->streamDone(id, failed, why); });
    std::lock_guard lock(mutex);
    done = true;
    changed.notify_all();
}

AlsaSoundOutput::AlsaSoundOutput(QByteArray device)
    : m_device(std::move(device)), m_link(std::make_shared<Link>())
{
    m_link->output = this;
}

AlsaSoundOutput::~AlsaSoundOutput()
{
    {
        std::lock_guard lock(m_link->mutex);
        m_link->output = nullptr;
    }
    stop();
    // A thread still letting the device go is waited for a moment, so that the device is
    // closed before the program ends; one that hangs in a driver is left to the exit.
    for (const std::shared_ptr<Stream> &stream : m_stopped) {
        std::unique_lock lock(stream->mutex);
        stream->changed.wait_for(lock, std::chrono::milliseconds(BufferUs / 1000 * 5),
                                 [&] { return stream->done; });
    }
}

void AlsaSoundOutput::connectToServer()
{
    if (m_up || m_checking)
        return;
    m_checking = true;
    const quint64 generation = ++m_generation;
    std::thread([link = m_link, device = m_device, generation] {
        QString why;
        snd_pcm_t *pcm = openDevice(device, &why);
        const bool up = pcm != nullptr;
        if (pcm)
            snd_pcm_close(pcm);
        link->post([generation, up, why](AlsaSoundOutput *output) {
            output->checked(generation, up, why);
        });
    }).detach();
}

void AlsaSoundOutput::checked(quint64 generation, bool up, const QString &why)
{
    if (generation != m_generation)
        return;
    m_checking = false;
    m_up = up;
    if (up)
        qCDebug(lcSound) << "the sound device" << m_device << "opens";
    else
        qCDebug(lcSound).noquote() << QStringLiteral("the sound device %1 does not open: %2")
                                          .arg(QString::fromLocal8Bit(m_device), why);
    Q_EMIT serverChanged(up);
}

void AlsaSoundOutput::disconnectFromServer()
{
    stop();
    ++m_generation;
    m_up = false;
    m_checking = false;
}

bool AlsaSoundOutput::open(SoundFormat format, std::shared_ptr<SoundSource> source, bool corked)
{
    if (!m_up || format.rate <= 0 || format.channels <= 0)
        return false;
    stop();
    auto stream = std::make_shared<Stream>();
    stream->device = m_device;
    stream->format = format;
    stream->source = std::move(source);
    stream->generation = ++m_generation;
    stream->link = m_link;
    stream->corked = corked;
    m_stream = stream;
    std::thread([stream] { stream->run(); }).detach();
    return true;
}

void AlsaSoundOutput::resume()
{
    if (!m_stream)
        return;
    std::lock_guard lock(m_stream->mutex);
    m_stream->corked = false;
    m_stream->changed.notify_all();
}

void AlsaSoundOutput::stop()
{
    if (!m_stream)
        return;
    m_stream->stop();
    std::erase_if(m_stopped, [](const std::shared_ptr<Stream> &stream) {
        std::lock_guard lock(stream->mutex);
        return stream->done;
    });
    m_stopped.push_back(std::move(m_stream));
    m_stream.reset();
}

void AlsaSoundOutput::startedStream(quint64 generation)
{
    if (m_stream && generation == m_stream->generation)
        Q_EMIT streamStarted();
}

void AlsaSoundOutput::streamDone(quint64 generation, bool failed, const QString &why)
{
    if (!m_stream || generation != m_stream->generation)
        return;
    stop();
    if (!failed) {
        Q_EMIT streamEnded();
        return;
    }
    qCWarning(lcSound).noquote() << QStringLiteral("the sound device %1 failed: %2")
                                        .arg(QString::fromLocal8Bit(m_device), why);
    // A device that no longer opens is no longer there.
    m_up = false;
    Q_EMIT streamFailed();
}

bool AlsaSoundOutput::probe()
{
    QString why;
    snd_pcm_t *pcm = openDevice(m_device, &why);
    if (!pcm) {
        qCDebug(lcSound).noquote() << QStringLiteral("the sound device %1 does not open: %2")
                                          .arg(QString::fromLocal8Bit(m_device), why);
        return false;
    }
    snd_pcm_close(pcm);
    return true;
}

std::unique_ptr<SoundOutput> createSoundDevice()
{
    return std::make_unique<AlsaSoundOutput>();
}
