#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Turns a sound file into interleaved float samples in [-1, 1] through libsndfile: every WAV
// layout (integer and float PCM, EXTENSIBLE, A-law, µ-law, IMA and Microsoft ADPCM, GSM 6.10,
// G.721/G.723), Ogg Vorbis and Opus, FLAC, MP3 and the rest libsndfile reads.
//
// The bytes may come from anywhere, so nothing in them is trusted: a damaged file gives an
// error or the part that is really there, never a crash, and the output never grows beyond
// the cap however long the file says it is; the file itself is read as it is decoded, never
// whole.
namespace SoundDecoder {

struct Result
{
    // Why decoding failed; empty when it did not.
    QString error;
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;
    // The file holds more audio than the cap: the rest was left out.
    bool cut = false;

    bool ok() const { return error.isEmpty(); }
    qsizetype frames() const { return channels > 0 ? qsizetype(samples.size()) / channels : 0; }
};

// About 2.5 minutes of 48 kHz stereo, far beyond any alarm sound; a longer file is cut.
constexpr qsizetype DefaultMaxBytes = 50 * 1024 * 1024;

Result decodeFile(const QString &path, qsizetype maxBytes = DefaultMaxBytes);
Result decodeBytes(const QByteArray &bytes, qsizetype maxBytes = DefaultMaxBytes);

// The samples as a sound server takes them anywhere: mono or stereo (more channels are mixed
// down, each side from its own channels), at a rate no higher than 192 kHz. Never more memory
// than the decoded sound and its result together.
void fitForOutput(Result &sound);

// File name patterns of the formats read besides WAV ("*.flac", "*.oga", ...).
QStringList otherPatterns();

} // namespace SoundDecoder
