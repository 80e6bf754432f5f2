// Any bytes as a sound file, through the decoder the player uses (libsndfile): nothing
// crashes, the output never grows past the cap, and what decodes is whole frames of samples
// in range.

#include "FuzzCheck.h"
#include "SoundDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A small cap, so that a header that claims gigabytes is cut here quickly.
    constexpr qsizetype Cap = 1024 * 1024;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SoundDecoder::Result result = SoundDecoder::decodeBytes(bytes, Cap);
    if (!result.ok()) {
        FUZZ_CHECK(result.samples.empty());
        return 0;
    }
    FUZZ_CHECK(result.channels > 0);
    FUZZ_CHECK(result.sampleRate > 0);
    FUZZ_CHECK(qsizetype(result.samples.size() * sizeof(float)) <= Cap);
    FUZZ_CHECK(result.samples.size() % size_t(result.channels) == 0);
    FUZZ_CHECK(result.frames() > 0);
    for (const float sample : result.samples)
        FUZZ_CHECK(std::isfinite(sample) && sample >= -1.0f && sample <= 1.0f);
    // What the output gets is as sound.
    SoundDecoder::fitForOutput(result);
    FUZZ_CHECK(result.channels >= 1 && result.channels <= 2);
    FUZZ_CHECK(result.sampleRate > 0 && result.sampleRate <= 192000);
    FUZZ_CHECK(result.frames() > 0);
    return 0;
}
