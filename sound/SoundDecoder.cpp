#include "SoundDecoder.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace SoundDecoder {

namespace {

constexpr int MaxRate = 192'000;
// Frames asked of libsndfile at a time.
constexpr sf_count_t ChunkFrames = 16384;

struct Closer
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using File = std::unique_ptr<SNDFILE, Closer>;

// libsndfile's view of bytes in memory.
struct Memory
{
    const QByteArray *bytes;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void *user)
{
    return static_cast<Memory *>(user)->bytes->size();
}

sf_count_t memorySeek(sf_count_t offset, int whence, void *user)
{
    auto *m = static_cast<Memory *>(user);
    const sf_count_t size = m->bytes->size();
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = m->at + offset;
    else if (whence == SEEK_END)
        to = size + offset;
    if (to < 0)
        return -1;
    m->at = to;
    return to;
}

sf_count_t memoryRead(void *into, sf_count_t count, void *user)
{
    auto *m = static_cast<Memory *>(user);
    const sf_count_t size = m->bytes->size();
    const sf_count_t n = std::clamp<sf_count_t>(size - m->at, 0, std::max<sf_count_t>(count, 0));
    if (n > 0)
        std::memcpy(into, m->bytes->constData() + m->at, size_t(n));
    m->at += n;
    return n;
}

sf_count_t memoryWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t memoryTell(void *user)
{
    return static_cast<Memory *>(user)->at;
}

Result decode(SNDFILE *opened, const SF_INFO &info, qsizetype maxBytes)
{
    Result result;
    File file(opened);
    if (!file) {
        result.error = QString::fromUtf8(sf_strerror(nullptr));
        return result;
    }
    if (info.channels <= 0 || info.channels > 1024 || info.samplerate <= 0) {
        result.error =
            QStringLiteral("%1 channels at %2 Hz").arg(info.channels).arg(info.samplerate);
        return result;
    }
    // Integer files are scaled to [-1, 1]; a float file is clipped below.
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const size_t channels = size_t(info.channels);
    const size_t maxFrames = size_t(maxBytes) / sizeof(float) / channels;
    // The length the header claims is a hint only: room for it up to the cap, no more.
    if (info.frames > 0)
        result.samples.reserve(std::min<size_t>(size_t(info.frames), maxFrames) * channels);
    size_t frames = 0;
    for (;;) {
        const size_t room = maxFrames - frames;
        if (room == 0) {
            // Whether anything follows decides whether the sound was cut.
            float probe[1024];
            result.cut = channels <= std::size(probe) && sf_readf_float(file.get(), probe, 1) > 0;
            if (channels > std::size(probe))
                result.cut = true;
            break;
        }
        const sf_count_t want = sf_count_t(std::min<size_t>(room, ChunkFrames));
        if (result.samples.capacity() < (frames + size_t(want)) * channels) {
            // Growing by half, never past the cap.
            const size_t grown =
                std::max(result.samples.capacity() * 3 / 2, (frames + size_t(want)) * channels);
            result.samples.reserve(std::min(grown, maxFrames * channels));
        }
        result.samples.resize((frames + size_t(want)) * channels);
        const sf_count_t got =
            sf_readf_float(file.get(), result.samples.data() + frames * channels, want);
        frames += size_t(std::max<sf_count_t>(got, 0));
        result.samples.resize(frames * channels);
        if (got < want)
            break;
    }
    if (frames == 0) {
        result.samples = {};
        result.error = QStringLiteral("no audio");
        return result;
    }
    for (float &v : result.samples)
        v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    result.sampleRate = info.samplerate;
    result.channels = info.channels;
    return result;
}

// One output sample from frame `f` of `in`, for output channel `out` of `outCh`: a mono sound
// plays on both sides, more channels are averaged, each output side from every outCh-th
// channel from its own (front left and right stay on their sides).
float mixed(const float *f, int inCh, int out, int outCh)
{
    if (inCh == outCh)
        return f[out];
    if (inCh == 1)
        return f[0];
    float sum = 0;
    int count = 0;
    for (int c = out; c < inCh; c += outCh, ++count)
        sum += f[c];
    return sum / float(count);
}

} // namespace

Result decodeFile(const QString &path, qsizetype maxBytes)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    Result result = decode(file, info, maxBytes);
    return result;
}

Result decodeBytes(const QByteArray &bytes, qsizetype maxBytes)
{
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    Memory memory{&bytes};
    SF_INFO info{};
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    return decode(file, info, maxBytes);
}

void fitForOutput(Result &sound)
{
    const int inCh = sound.channels;
    const int outCh = std::min(inCh, 2);
    const int outRate = sound.sampleRate > MaxRate ? 48000 : sound.sampleRate;
    if (inCh <= 0 || (inCh == outCh && outRate == sound.sampleRate))
        return;
    const qint64 inFrames = sound.frames();
    const qint64 outFrames =
        std::max<qint64>(1, qint64(double(inFrames) * outRate / sound.sampleRate));
    std::vector<float> out(size_t(outFrames * outCh));
    const double step = double(sound.sampleRate) / outRate;
    const float *in = sound.samples.data();
    for (qint64 i = 0; i < outFrames; ++i) {
        // Linear interpolation; the last frame leads into the first, so a loop stays smooth.
        const double pos = double(i) * step;
        const qint64 a = std::min<qint64>(qint64(pos), inFrames - 1);
        const qint64 b = (a + 1) % inFrames;
        const float t = float(pos - double(a));
        for (int c = 0; c < outCh; ++c) {
            float v = mixed(in + a * inCh, inCh, c, outCh);
            if (t > 0)
                v += t * (mixed(in + b * inCh, inCh, c, outCh) - v);
            out[size_t(i * outCh + c)] = v;
        }
    }
    sound.samples = std::move(out);
    sound.channels = outCh;
    sound.sampleRate = outRate;
}

QStringList otherPatterns()
{
    QStringList patterns;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO format{};
        format.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof(format)) != 0 ||
            !format.extension)
            continue;
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format.extension);
        if (pattern != QStringLiteral("*.wav") && !patterns.contains(pattern))
            patterns << pattern;
    }
    // Ogg is read as Vorbis or Opus; the desktops' own sounds are named after them.
    for (const char *extra : {"*.oga", "*.opus", "*.mp3"}) {
        const QString pattern = QString::fromLatin1(extra);
        if (patterns.contains(QStringLiteral("*.ogg")) && !patterns.contains(pattern))
            patterns << pattern;
    }
    return patterns;
}

} // namespace SoundDecoder
