// Any bytes as a sound file: nothing crashes, the output never grows past the cap, and what
// decodes is whole frames of samples in range.

#include "FuzzCheck.h"
#include "WavDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A small cap, so that a header that claims gigabytes is cut here quickly.
    constexpr qsizetype Cap = 1024 * 1024;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const WavDecoder::Result result = WavDecoder::decode(bytes, Cap);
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
    return 0;
}
