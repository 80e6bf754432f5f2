#include "SoundPlayer.h"

#include "Logging.h"
#include "WavDecoder.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioSink>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMediaDevices>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The sink's buffer: slack for a GUI thread that stalls (on a loaded desktop half a second
// was seen to run dry). PulseAudio may grant less (a null sink gives about one second). It
// costs no delay: the first write fills it and playing starts, and a stop drops what is
// buffered.
constexpr qint64 BufferUs = 2'000'000;
// Topping the buffer up this often keeps it nearly full.
constexpr int FeedMs = 40;
// Qt reconnects to a restarted PulseAudio server only after some seconds; until then every
// new sink fails at once, so trying again is cheap.
constexpr int RetryMs = 250;
// How long after its last sample a sound played once is still on its way to the speaker.
constexpr qint64 TailMs = 150;
// Qt's decoder may wait on a GStreamer pipeline; an alarm does not wait for it forever.
constexpr int QtDecoderTimeoutMs = 10'000;

using Sound = SoundPlayer::Sound;

// One output sample from the decoded frames at `frame`, for output channel `out` of `outCh`.
float mixed(const std::vector<float> &in, qint64 frame, int inCh, int out, int outCh)
{
    const float *f = in.data() + frame * inCh;
    if (inCh == outCh)
        return f[out];
    if (inCh == 1)
        return f[0];
    if (outCh == 1 || inCh < outCh) {
        if (inCh < outCh)
            return f[out % inCh];
        float sum = 0;
        for (int c = 0; c < inCh; ++c)
            sum += f[c];
        return sum / float(inCh);
    }
    // More channels than the output has: each output channel takes the average of every
    // inCh-th input channel from its own (front left and right stay on their sides).
    float sum = 0;
    int count = 0;
    for (int c = out; c < inCh; c += outCh, ++count)
        sum += f[c];
    return sum / float(count);
}

void putSample(char *to, QAudioFormat::SampleFormat format, float v)
{
    v = std::clamp(v, -1.0f, 1.0f);
    switch (format) {
    case QAudioFormat::UInt8:
        *reinterpret_cast<quint8 *>(to) = quint8(std::lround(128.0f + v * 127.0f));
        break;
    case QAudioFormat::Int16:
        *reinterpret_cast<qint16 *>(to) = qint16(std::lround(v * 32767.0f));
        break;
    case QAudioFormat::Int32:
        *reinterpret_cast<qint32 *>(to) = qint32(std::llround(double(v) * 2147483647.0));
        break;
    default:
        *reinterpret_cast<float *>(to) = v;
        break;
    }
}

float getSample(const char *from, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return (float(*reinterpret_cast<const quint8 *>(from)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16:
        return float(*reinterpret_cast<const qint16 *>(from)) / 32768.0f;
    case QAudioFormat::Int32:
        return float(double(*reinterpret_cast<const qint32 *>(from)) / 2147483648.0);
    default:
        return *reinterpret_cast<const float *>(from);
    }
}

// The format closest to the sound's own that the device takes: its rate, its channels, then
// stereo or mono, then the device's own rate.
QAudioFormat formatFor(const QAudioDevice &device, int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isNull() || device.isFormatSupported(format))
        return format;
    const QAudioFormat preferred = device.preferredFormat();
    for (int r : {rate, preferred.sampleRate(), 48000, 44100}) {
        for (int ch : {channels, std::min(channels, 2), 1, preferred.channelCount()}) {
            for (auto sample : {QAudioFormat::Float, QAudioFormat::Int16, QAudioFormat::Int32,
                                QAudioFormat::UInt8}) {
                format.setSampleRate(r);
                format.setChannelCount(ch);
                format.setSampleFormat(sample);
                if (r > 0 && ch > 0 && device.isFormatSupported(format))
                    return format;
            }
        }
    }
    return preferred;
}

// Frames at `rate` with `channels` into `to`: channels mixed or spread, the rate changed by
// linear interpolation (the last frame leads into the first, so a loop stays smooth).
QByteArray convert(const std::vector<float> &in, int rate, int channels, const QAudioFormat &to)
{
    const qint64 inFrames = qint64(in.size()) / channels;
    const int outCh = to.channelCount();
    const qint64 outFrames =
        to.sampleRate() == rate ? inFrames : std::max<qint64>(1, inFrames * to.sampleRate() / rate);
    const int bytes = to.bytesPerSample();
    QByteArray out(outFrames * outCh * bytes, Qt::Uninitialized);
    char *o = out.data();
    const double step = double(rate) / to.sampleRate();
    for (qint64 i = 0; i < outFrames; ++i) {
        const double pos = i * step;
        const qint64 a = std::min<qint64>(qint64(pos), inFrames - 1);
        const qint64 b = (a + 1) % inFrames;
        const float t = float(pos - double(a));
        for (int c = 0; c < outCh; ++c, o += bytes) {
            float v = mixed(in, a, channels, c, outCh);
            if (t > 0)
                v += t * (mixed(in, b, channels, c, outCh) - v);
            putSample(o, to.sampleFormat(), v);
        }
    }
    return out;
}

std::vector<float> floatsOf(const QByteArray &pcm, const QAudioFormat &format)
{
    const int bytes = format.bytesPerSample();
    std::vector<float> out(size_t(bytes > 0 ? pcm.size() / bytes : 0));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = getSample(pcm.constData() + qsizetype(i) * bytes, format.sampleFormat());
    return out;
}

// The sound in a format the device takes, converting when it does not take this one.
std::shared_ptr<const Sound> forDevice(const std::shared_ptr<const Sound> &sound,
                                       const QAudioDevice &device)
{
    if (device.isNull() || device.isFormatSupported(sound->format))
        return sound;
    const QAudioFormat to =
        formatFor(device, sound->format.sampleRate(), sound->format.channelCount());
    qCDebug(lcSound) << "output refuses" << sound->format << "converting to" << to;
    auto converted = std::make_shared<Sound>(*sound);
    converted->format = to;
    converted->pcm = convert(floatsOf(sound->pcm, sound->format), sound->format.sampleRate(),
                             sound->format.channelCount(), to);
    return converted;
}

std::shared_ptr<Sound> readAndDecode(const QString &path, qint64 size, const QDateTime &modified,
                                     const QAudioDevice &device)
{
    QFile file(path);
    std::shared_ptr<Sound> sound;
    if (!file.open(QIODevice::ReadOnly)) {
        sound = std::make_shared<Sound>();
        sound->source = path;
        sound->error = file.errorString();
    } else {
        // No more than can ever be decoded is read, however large the file.
        sound = SoundPlayer::decode(
            file.read(WavDecoder::inputBytesFor(WavDecoder::DefaultMaxBytes)), path, device);
    }
    sound->size = size;
    sound->modified = modified;
    return sound;
}

} // namespace

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent)
{
    m_feedTimer.setInterval(FeedMs);
    connect(&m_feedTimer, &QTimer::timeout, this, &SoundPlayer::feed);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(RetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &SoundPlayer::openSink);
}

SoundPlayer::~SoundPlayer()
{
    stop();
}

QString SoundPlayer::defaultSound()
{
    return QStringLiteral(":/sounds/alarm.wav");
}

std::shared_ptr<SoundPlayer::Sound> SoundPlayer::decode(QByteArray bytes, const QString &source,
                                                        const QAudioDevice &device)
{
    auto sound = std::make_shared<Sound>();
    sound->source = source;
    WavDecoder::Result wav = WavDecoder::decode(bytes);
    // A large file's bytes go before its samples are copied for the output.
    bytes = QByteArray();
    if (!wav.ok()) {
        sound->error = wav.message;
        sound->needsQtDecoder = wav.error == WavDecoder::Error::UnsupportedEncoding;
        return sound;
    }
    if (wav.cut)
        qCWarning(lcSound) << source << "is longer than"
                           << WavDecoder::DefaultMaxBytes / (1024 * 1024)
                           << "MB of audio; only its beginning plays";
    // (Only so much of a long file is read that the cap is reached, so a cut file seems short.)
    if (wav.shortData && !wav.cut)
        qCWarning(lcSound) << source << ":" << wav.message;
    sound->format = formatFor(device, wav.sampleRate, wav.channels);
    if (sound->format.sampleFormat() == QAudioFormat::Float &&
        sound->format.sampleRate() == wav.sampleRate &&
        sound->format.channelCount() == wav.channels) {
        sound->pcm = QByteArray(reinterpret_cast<const char *>(wav.samples.data()),
                                qsizetype(wav.samples.size() * sizeof(float)));
    } else {
        sound->pcm = convert(wav.samples, wav.sampleRate, wav.channels, sound->format);
    }
    qCDebug(lcSound) << "decoded" << source << wav.frames() << "frames, encoding" << Qt::hex
                     << wav.encoding << Qt::dec << "as" << sound->format;
    return sound;
}

SoundPlayer::Stamp SoundPlayer::stampOf(const QString &path)
{
    const QFileInfo info(path);
    Stamp stamp;
    stamp.readable = !path.isEmpty() && info.isFile() && info.isReadable();
    if (stamp.readable) {
        stamp.size = info.size();
        stamp.modified = info.lastModified();
    }
    return stamp;
}

bool SoundPlayer::matches(const Sound &sound, const QString &path, const Stamp &stamp)
{
    return sound.source == path && sound.size == stamp.size && sound.modified == stamp.modified;
}

void SoundPlayer::prepare(const QString &path)
{
    // A play waiting for its decoding keeps it.
    if (m_playWhenLoaded)
        return;
    const Stamp stamp = stampOf(path);
    if (!stamp.readable) {
        if (!path.isEmpty())
            qCWarning(lcSound) << path << "cannot be read; the default sound will play";
        defaultSoundData();
        return;
    }
    if (m_prepared && matches(*m_prepared, path, stamp))
        return;
    if (!m_loadingPath.isEmpty() && m_loadingPath == path && m_loadingStamp.size == stamp.size &&
        m_loadingStamp.modified == stamp.modified)
        return;
    load(path, stamp, false);
}

void SoundPlayer::load(const QString &path, const Stamp &stamp, bool playWhenReady)
{
    const quint64 generation = ++m_generation;
    delete m_qtDecoder;
    m_loadingPath = path;
    m_loadingStamp = stamp;
    m_playWhenLoaded = playWhenReady;
    // Asking for the output here also connects Qt to the sound server ahead of the alarm.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();

    // Decoding runs on a worker thread: a large file never holds up the clock's tick.
    using Result = std::shared_ptr<const Sound>;
    auto promise = std::make_shared<QPromise<Result>>();
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            loaded(watcher->result(), generation);
    });
    watcher->setFuture(promise->future());
    const qint64 size = stamp.size;
    const QDateTime modified = stamp.modified;
    QThreadPool::globalInstance()->start([promise, path, size, modified, device] {
        promise->start();
        promise->addResult(Result(readAndDecode(path, size, modified, device)));
        promise->finish();
    });
}

void SoundPlayer::loaded(const std::shared_ptr<const Sound> &sound, quint64 generation)
{
    if (generation != m_generation)
        return;
    if (sound->needsQtDecoder) {
        qCDebug(lcSound) << sound->source << ":" << sound->error << "- trying Qt's decoder";
        decodeWithQt(sound->source, m_loadingStamp, generation);
        return;
    }
    m_loadingPath.clear();
    m_prepared = sound;
    const bool play = std::exchange(m_playWhenLoaded, false) && m_ringing;
    if (!sound->error.isEmpty()) {
        qCWarning(lcSound).noquote() << QStringLiteral("%1 cannot be played (%2); the default "
                                                       "sound plays instead")
                                            .arg(sound->source, sound->error);
        if (play)
            begin(defaultSoundData());
    } else if (play) {
        begin(sound);
    }
}

void SoundPlayer::decodeWithQt(const QString &path, const Stamp &stamp, quint64 generation)
{
    auto *decoder = new QAudioDecoder(this);
    m_qtDecoder = decoder;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Without an output format GStreamer gives nothing for several PCM layouts.
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setSampleRate(device.isNull() ? 48000 : device.preferredFormat().sampleRate());
    format.setChannelCount(device.isNull() ? 2
                                           : std::min(2, device.preferredFormat().channelCount()));
    decoder->setAudioFormat(format);

    auto sound = std::make_shared<Sound>();
    sound->source = path;
    sound->size = stamp.size;
    sound->modified = stamp.modified;
    auto over = std::make_shared<bool>(false);
    auto done = [this, decoder, sound, generation, over](const QString &error) {
        if (std::exchange(*over, true))
            return;
        decoder->disconnect(this);
        decoder->stop();
        decoder->deleteLater();
        if (generation != m_generation)
            return;
        if (!error.isEmpty())
            sound->error = QStringLiteral("Qt's decoder: ") + error;
        else if (sound->pcm.isEmpty())
            sound->error = QStringLiteral("Qt's decoder gave no audio");
        loaded(sound->error.isEmpty() ? forDevice(sound, QMediaDevices::defaultAudioOutput())
                                      : sound,
               generation);
    };
    connect(decoder, &QAudioDecoder::bufferReady, this, [decoder, sound, done] {
        const QAudioBuffer buffer = decoder->read();
        if (!buffer.isValid())
            return;
        if (!sound->format.isValid())
            sound->format = buffer.format();
        if (buffer.format() != sound->format)
            return;
        sound->pcm.append(buffer.constData<char>(), buffer.byteCount());
        if (sound->pcm.size() >= WavDecoder::DefaultMaxBytes) {
            qCWarning(lcSound) << sound->source << "is longer than"
                               << WavDecoder::DefaultMaxBytes / (1024 * 1024)
                               << "MB of audio; only its beginning plays";
            done({});
        }
    });
    connect(decoder, &QAudioDecoder::finished, this, [done] { done({}); });
    connect(decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
            [decoder, done](QAudioDecoder::Error) { done(decoder->errorString()); });
    QTimer::singleShot(QtDecoderTimeoutMs, decoder,
                       [done] { done(QStringLiteral("no result in time")); });
    decoder->setSource(QUrl::fromLocalFile(path));
    decoder->start();
}

std::shared_ptr<const SoundPlayer::Sound> SoundPlayer::defaultSoundData()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!m_default) {
        // Small enough to decode right here, from the program's resources.
        QFile file(defaultSound());
        m_default = decode(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                           defaultSound(), device);
        if (!m_default->error.isEmpty())
            qCWarning(lcSound) << "the default sound cannot be decoded:" << m_default->error;
    }
    return m_default;
}

void SoundPlayer::play(const QString &path, bool loop)
{
    stop();
    m_ringing = true;
    m_loop = loop;
    if (path.isEmpty()) {
        begin(defaultSoundData());
        return;
    }
    // The file may have changed since it was prepared: its size and time say so cheaply.
    const Stamp stamp = stampOf(path);
    if (!stamp.readable) {
        qCWarning(lcSound) << path << "cannot be read; the default sound plays instead";
        begin(defaultSoundData());
        return;
    }
    if (m_prepared && matches(*m_prepared, path, stamp)) {
        if (m_prepared->error.isEmpty()) {
            begin(m_prepared);
        } else {
            qCWarning(lcSound).noquote()
                << QStringLiteral("%1 cannot be played (%2); the default sound plays instead")
                       .arg(path, m_prepared->error);
            begin(defaultSoundData());
        }
        return;
    }
    if (m_loadingPath == path && m_loadingStamp.size == stamp.size &&
        m_loadingStamp.modified == stamp.modified) {
        m_playWhenLoaded = true;
        return;
    }
    qCDebug(lcSound) << path << "is not prepared or has changed; decoding it now";
    load(path, stamp, true);
}

void SoundPlayer::begin(std::shared_ptr<const Sound> sound)
{
    m_current = std::move(sound);
    m_position = 0;
    m_allWritten = false;
    m_retryWarned = false;
    openSink();
}

void SoundPlayer::openSink()
{
    if (!m_ringing || !m_current || m_sink)
        return;
    if (m_current->pcm.isEmpty()) {
        qCWarning(lcSound) << "nothing to play";
        m_ringing = false;
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        if (!std::exchange(m_retryWarned, true))
            qCWarning(lcSound) << "no sound output; trying again while the alarm rings";
        m_retryTimer.start();
        return;
    }
    // The output may have changed since the sound was decoded.
    m_current = forDevice(m_current, device);
    const QAudioFormat &format = m_current->format;

    auto *sink = new QAudioSink(device, format, this);
    sink->setBufferSize(format.bytesForDuration(BufferUs));
    QIODevice *io = sink->start();
    if (!io || sink->error() != QAudio::NoError) {
        if (!std::exchange(m_retryWarned, true))
            qCWarning(lcSound) << "the sound output" << device.description()
                               << "does not open (error" << sink->error()
                               << "); trying again while the alarm rings";
        delete sink;
        m_retryTimer.start();
        return;
    }
    connect(sink, &QAudioSink::stateChanged, this, &SoundPlayer::sinkStateChanged);
    m_sink = sink;
    m_io = io;
    m_sinceStart.start();
    feed();
    m_feedTimer.start();
    qCDebug(lcSound) << "playing" << m_current->source << "on" << device.description()
                     << (m_loop ? "in a loop" : "once") << "with a buffer of"
                     << format.durationForBytes(qint32(sink->bufferSize())) / 1000 << "ms";
    Q_EMIT sourceChanged(m_current->source);
}

void SoundPlayer::feed()
{
    if (!m_sink || !m_io)
        return;
    const QByteArray &pcm = m_current->pcm;
    const int frame = m_current->format.bytesPerFrame();
    qint64 free = m_sink->bytesFree();
    while (free >= frame) {
        if (m_position >= pcm.size()) {
            if (m_loop) {
                m_position = 0;
            } else {
                m_allWritten = true;
                // Silence after a sound played once: the sink starts playing only when its
                // buffer is full, which a short sound alone would never fill.
                const QByteArray zeros(free - free % frame, '\0');
                m_io->write(zeros);
                break;
            }
        }
        const qint64 written =
            m_io->write(pcm.constData() + m_position, std::min(free, pcm.size() - m_position));
        if (written <= 0)
            break;
        m_position += written;
        free -= written;
    }
    if (m_allWritten) {
        const qint64 lengthMs =
            m_current->format.durationForBytes(
                qint32(std::min<qint64>(pcm.size(), std::numeric_limits<qint32>::max()))) /
            1000;
        if (m_sinceStart.elapsed() >= lengthMs + TailMs) {
            closeSink();
            m_ringing = false;
            Q_EMIT finished();
        }
    }
}

void SoundPlayer::sinkStateChanged()
{
    if (!m_sink)
        return;
    const QAudio::Error error = m_sink->error();
    if (error == QAudio::NoError || error == QAudio::UnderrunError)
        return;
    // The sound server went away (or the device did): a new sink once it is back.
    qCWarning(lcSound) << "the sound output failed (error" << error
                       << "); trying again while the alarm rings";
    m_retryWarned = true;
    closeSink();
    m_retryTimer.start();
}

void SoundPlayer::closeSink()
{
    m_feedTimer.stop();
    m_io = nullptr;
    if (QAudioSink *sink = m_sink) {
        m_sink = nullptr;
        sink->disconnect(this);
        // reset() drops what is buffered; stop() would let it play out first.
        sink->reset();
        sink->deleteLater();
    }
}

void SoundPlayer::stop()
{
    m_ringing = false;
    m_playWhenLoaded = false;
    m_retryTimer.stop();
    closeSink();
}

bool SoundPlayer::isSounding() const
{
    return m_sink &&
           (m_sink->state() == QAudio::ActiveState || m_sink->state() == QAudio::IdleState);
}

QString SoundPlayer::currentSource() const
{
    return m_current ? m_current->source : QString();
}
