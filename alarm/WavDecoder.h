#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Turns the bytes of a RIFF WAVE file into interleaved float samples in [-1, 1] at the file's
// own rate and channel count. It reads what Windows' own player reads: integer PCM of 8 to 32
// bits, 32- and 64-bit float, WAVE_FORMAT_EXTENSIBLE, A-law, µ-law, IMA ADPCM and Microsoft
// ADPCM, with any number of channels.
//
// The bytes may come from anywhere, so nothing in them is trusted: a header that lies about a
// size, a cut-off file or an empty one gives an error result (or the part that is really
// there, for a data chunk shorter than it claims), never a crash, and the output never grows
// beyond the cap however large the file says it is.
class WavDecoder
{
public:
    enum class Error
    {
        None,
        // Not a RIFF WAVE file at all, or nothing but its first bytes.
        NotWave,
        // A header that cannot be right: no format or data chunk, a cut-off format chunk,
        // channel counts, rates or block sizes that do not fit together.
        BadHeader,
        // A well-formed file in an encoding not read here (another decoder may know it).
        UnsupportedEncoding,
        // A well-formed file without a single whole sample.
        NoAudio,
    };

    struct Result
    {
        Error error = Error::NotWave;
        // Why decoding failed, or what was worked around; for the log.
        QString message;
        // The wFormatTag, or for WAVE_FORMAT_EXTENSIBLE the sub-format's.
        quint16 encoding = 0;
        int sampleRate = 0;
        int channels = 0;
        std::vector<float> samples;
        // The file holds more audio than the cap: the rest was left out.
        bool cut = false;
        // The data chunk claims more bytes than the file has: what is there was decoded.
        bool shortData = false;

        bool ok() const { return error == Error::None; }
        qsizetype frames() const { return channels > 0 ? qsizetype(samples.size()) / channels : 0; }
    };

    // About 2.5 minutes of 48 kHz stereo, far beyond any alarm sound; a longer file is cut.
    static constexpr qsizetype DefaultMaxBytes = 50 * 1024 * 1024;

    // The file bytes that can yield at most maxDecodedBytes of samples (the densest encoding
    // is 64-bit float, two file bytes per output byte), with room for the headers.
    static constexpr qint64 inputBytesFor(qsizetype maxDecodedBytes)
    {
        return 2 * qint64(maxDecodedBytes) + 1024 * 1024;
    }

    static Result decode(const QByteArray &bytes, qsizetype maxDecodedBytes = DefaultMaxBytes);
};
