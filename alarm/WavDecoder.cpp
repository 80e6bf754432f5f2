/*
 * Turns the bytes of a RIFF WAVE file into interleaved float samples, about -1 to 1, held in a
 * Result. decode() walks the chunks to find the format, the frame total and the audio data,
 * settles the real encoding, checks the header numbers, and then hands the data to one Decoder
 * method. That Decoder writes straight into the result's samples and stops at a frame budget
 * worked out from maxDecodedBytes. The checks must come before the decoding, because Decoder
 * divides by the channel count and sizes its fixed arrays on the strength of them.
 */
#include "WavDecoder.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

enum Tag : quint16
{
    TagPcm = 0x0001,
    TagMsAdpcm = 0x0002,
    TagFloat = 0x0003,
    TagALaw = 0x0006,
    TagMuLaw = 0x0007,
    TagImaAdpcm = 0x0011,
    TagExtensible = 0xFFFE,
};

// Far more than any real file (WAVE names 18 speaker positions); bounds the per-frame work.
constexpr int MaxChannels = 64;
constexpr int MinRate = 100;
constexpr int MaxRate = 1'000'000;

// The bytes after the format code in every KSDATAFORMAT_SUBTYPE_* GUID WAVE uses.
constexpr std::array<unsigned char, 14> GuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian reads that never go past `size`; the callers check the bounds first, these
// only keep a mistake there from becoming a crash.
struct Bytes
{
    // Borrowed from the caller's QByteArray, which must outlive this view and the Decoder that
    // copies it.
    const uchar *data;
    qint64 size;

    quint16 u16(qint64 at) const
    {
        // A read that does not fit whole gives 0, the same as a stored zero, so a caller that must
        // tell them apart has to check the size itself.
        return at >= 0 && at + 2 <= size ? qFromLittleEndian<quint16>(data + at) : 0;
    }
    qint16 s16(qint64 at) const { return qint16(u16(at)); }
    quint32 u32(qint64 at) const
    {
        return at >= 0 && at + 4 <= size ? qFromLittleEndian<quint32>(data + at) : 0;
    }
};

struct Format
{
    // Stays 0xFFFE for an extensible file; decode() keeps the resolved code in its own variable,
    // which is why plain() is handed a tag.
    quint16 tag = 0;
    int channels = 0;
    int rate = 0;
    // Bytes in one frame for PCM, float and companded data, but bytes in a whole compressed block
    // for the ADPCM encodings.
    int blockAlign = 0;
    int bits = 0;
    // The bytes after the 16 common ones (cbSize and what it covers), as far as present.
    qint64 extraAt = 0;
    qint64 extraSize = 0;
};

// The XOR undoes the bit inversion A-law applies on the wire. The low four bits are then the
// mantissa, the next three the segment, and a set top bit means positive. For 0xAA the XOR gives
// 0xFF: t is 240, the segment 7, and (240 + 264) << 6 is 32256, about 0.984.
float fromALaw(quint8 a)
{
    a ^= 0x55;
    int t = (a & 0x0f) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return float((a & 0x80) ? t : -t) / 32768.0f;
}

// Bytes are stored inverted, and the bias 0x84 is added before the shift and taken off after it.
// 0xFF inverts to 0 and gives 132 - 132 = 0; 0x00 inverts to 0xFF and gives 132 - (252 << 7) =
// -32124, about -0.98.
float fromMuLaw(quint8 u)
{
    u = ~u;
    int t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return float((u & 0x80) ? (0x84 - t) : (t - 0x84)) / 32768.0f;
}

// Decodes into `out` until the data or the frame budget ends. Each returns false only for a
// block layout that cannot be decoded at all.
class Decoder
{
public:
    // Keeps references to the format and the output, so both must outlive it. The output should
    // start empty, since plain() sizes it from the beginning while the ADPCM methods append, and a
    // Decoder serves for one decoding call.
    Decoder(Bytes file, const Format &format, qint64 dataAt, qint64 dataSize, qint64 maxFrames,
            std::vector<float> &out)
        : m_file(file), m_format(format), m_at(dataAt), m_size(dataSize), m_maxFrames(maxFrames),
          m_out(out)
    {
    }

    // Whole frames of fixed-size samples: integer PCM, float, A-law, µ-law.
    void plain(int bytesPerSample, bool isFloat, quint16 tag)
    {
        const int ch = m_format.channels;
        const qint64 frameBytes = qint64(bytesPerSample) * ch;
        // The division drops an incomplete frame at the end: 10 bytes of 16-bit stereo are 2
        // frames, and the last 2 bytes are ignored.
        qint64 frames = std::min(m_size / frameBytes, m_maxFrames);
        m_cut = m_size / frameBytes > m_maxFrames;
        m_out.resize(size_t(frames * ch));
        const uchar *p = m_file.data + m_at;
        float *o = m_out.data();
        const qint64 count = frames * ch;
        for (qint64 i = 0; i < count; ++i, p += bytesPerSample) {
            float v = 0;
            if (tag == TagALaw) {
                v = fromALaw(*p);
            } else if (tag == TagMuLaw) {
                v = fromMuLaw(*p);
            } else if (isFloat) {
                // The NaN test has to come before the clamp, which would let a NaN through; an
                // infinity simply lands on -1 or 1.
                double d = bytesPerSample == 4 ? double(qFromLittleEndian<float>(p))
                                               : qFromLittleEndian<double>(p);
                // A NaN or an infinity would poison the resampler and the sink.
                v = d != d ? 0.0f : float(std::clamp(d, -1.0, 1.0));
            } else {
                // The width is that of the container, not the declared bits, so the value is
                // scaled by the full container: 12-bit audio in 16-bit containers is read as
                // left-justified.
                switch (bytesPerSample) {
                case 1:
                    // Samples of one byte are unsigned with silence at 128: 0 becomes -1 and 255
                    // becomes 127/128.
                    v = float(int(*p) - 128) / 128.0f;
                    break;
                case 2:
                    v = float(qFromLittleEndian<qint16>(p)) / 32768.0f;
                    break;
                case 3: {
                    // The three bytes go into the top of a 32-bit word so that the shift back down
                    // copies the sign bit: FF FF FF becomes 0xFFFFFF00 and then -1.
                    const qint32 s =
                        qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 8;
                    v = float(s) / 8388608.0f;
                    break;
                }
                default:
                    v = float(double(qFromLittleEndian<qint32>(p)) / 2147483648.0);
                    break;
                }
            }
            o[i] = v;
        }
    }

    // Each block restarts the predictor from its own header, so blocks decode independently. False
    // comes back only before anything is written; running into the frame limit still counts as
    // success. totalFrames is negative when the file gave no total.
    bool imaAdpcm(qint64 declaredPerBlock, qint64 totalFrames)
    {
        static constexpr std::array<int, 89> Steps = {
            7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,
            23,    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,
            73,    80,    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,
            230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
            724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
            2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,
            7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
            22385, 24623, 27086, 29794, 32767};
        static constexpr std::array<int, 16> IndexShift = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                           -1, -1, -1, -1, 2, 4, 6, 8};
        const int ch = m_format.channels;
        const qint64 block = m_format.blockAlign;
        const qint64 header = 4 * qint64(ch);
        // A group of codes is four bytes per channel, the same size as the header, so header
        // doubles as the group size here and in the loop below.
        if (block <= header || (block - header) % header != 0)
            return false;
        // Eight samples per group and one from the header: a mono block of 1024 bytes gives 1020 /
        // 4 * 8 + 1 = 2041. A smaller declared count trims the padding at the block's end; a
        // larger one is ignored, as the bytes could not supply it.
        qint64 perBlock = (block - header) / header * 8 + 1;
        if (declaredPerBlock > 0 && declaredPerBlock < perBlock)
            perBlock = declaredPerBlock;

        std::array<int, MaxChannels> pred{}, index{};
        // Codes are stored eight at a time per channel, so eight frames are gathered here and
        // interleaved before being output.
        std::vector<float> frame(size_t(8) * ch);
        for (qint64 at = 0; at + header <= m_size && !full(totalFrames); at += block) {
            const uchar *b = m_file.data + m_at + at;
            // The last block may be cut short; its whole groups are still decoded and the
            // remainder is dropped.
            const qint64 avail = std::min(block, m_size - at);
            for (int c = 0; c < ch; ++c) {
                pred[c] = qFromLittleEndian<qint16>(b + 4 * c);
                // The byte can hold up to 255, while the step table ends at index 88.
                index[c] = std::clamp(int(b[4 * c + 2]), 0, 88);
            }
            qint64 inBlock = 1;
            if (!put1(pred.data(), totalFrames))
                break;
            // Then groups of four bytes per channel, eight samples each.
            for (qint64 g = header; g + header <= avail && inBlock < perBlock; g += header) {
                for (int c = 0; c < ch; ++c) {
                    for (int k = 0; k < 8; ++k) {
                        // The low half of each byte comes first: k = 0 is the low nibble of the
                        // group's first byte, k = 7 the high nibble of its fourth.
                        const int n = (b[g + 4 * c + k / 2] >> ((k & 1) * 4)) & 0x0f;
                        const int step = Steps[size_t(index[c])];
                        // Bits 4, 2 and 1 add the step, its half and its quarter to a constant
                        // eighth; bit 8 is the sign. With step 7, code 7 gives 0 + 1 + 3 + 7 = 11
                        // and moves the index from 0 to 8, where the step is 16.
                        int diff = step >> 3;
                        if (n & 1)
                            diff += step >> 2;
                        if (n & 2)
                            diff += step >> 1;
                        if (n & 4)
                            diff += step;
                        pred[c] = std::clamp(pred[c] + ((n & 8) ? -diff : diff), -32768, 32767);
                        index[c] = std::clamp(index[c] + IndexShift[size_t(n)], 0, 88);
                        frame[size_t(k * ch + c)] = float(pred[c]) / 32768.0f;
                    }
                }
                const qint64 take = std::min<qint64>(8, perBlock - inBlock);
                for (qint64 k = 0; k < take; ++k) {
                    if (!putFloats(frame.data() + k * ch, totalFrames))
                        return true;
                }
                inBlock += take;
            }
        }
        return true;
    }

    // Predicts each sample from the two before it and adds the code times an adaptive delta. Like
    // imaAdpcm(), it restarts at every block and returns false only before writing.
    bool msAdpcm(qint64 declaredPerBlock, qint64 totalFrames)
    {
        // Factors in 256ths, chosen by the unsigned code: after code 8 a delta of 100 becomes 300,
        // after code 0 it becomes 89. The floor of 16 applied below keeps delta from shrinking to
        // nothing.
        static constexpr std::array<int, 16> Adapt = {230, 230, 230, 230, 307, 409, 512, 614,
                                                      768, 614, 512, 409, 307, 230, 230, 230};
        // The standard pairs, in 256ths, stay in use unless the format chunk holds a complete
        // table of its own.
        std::vector<std::array<int, 2>> coefs = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                 {240, 0}, {460, -208}, {392, -232}};
        // cbSize, samples per block, the number of coefficient pairs, then the pairs.
        const qint64 e = m_format.extraAt;
        if (m_format.extraSize >= 6) {
            const qint64 count = m_file.u16(e + 4);
            // The table must fit whole: 7 pairs need 6 + 28 = 34 bytes. A zero count is passed
            // over too, so coefs is never empty and size() - 1 below cannot wrap.
            if (count > 0 && 6 + count * 4 <= m_format.extraSize) {
                coefs.resize(size_t(count));
                for (qint64 i = 0; i < count; ++i)
                    coefs[size_t(i)] = {m_file.s16(e + 6 + 4 * i), m_file.s16(e + 8 + 4 * i)};
            }
        }
        const int ch = m_format.channels;
        if (ch > 2)
            return false;
        const qint64 block = m_format.blockAlign;
        const qint64 header = 7 * qint64(ch);
        if (block < header)
            return false;
        // Two codes per byte shared among the channels, plus the two samples in the header: a mono
        // block of 256 bytes gives 249 * 2 + 2 = 500.
        qint64 perBlock = (block - header) * 2 / ch + 2;
        if (declaredPerBlock > 0 && declaredPerBlock < perBlock)
            perBlock = declaredPerBlock;

        for (qint64 at = 0; at + header <= m_size && !full(totalFrames); at += block) {
            const uchar *b = m_file.data + m_at + at;
            const qint64 avail = std::min(block, m_size - at);
            std::array<qint64, 2> c1{}, c2{}, delta{};
            std::array<int, 2> s1{}, s2{};
            for (int c = 0; c < ch; ++c) {
                // An index beyond the table falls back to the last pair.
                const auto &pair = coefs[std::min<size_t>(b[c], coefs.size() - 1)];
                c1[c] = pair[0];
                c2[c] = pair[1];
                // Header fields are grouped by kind, not by channel. In stereo the indices are
                // bytes 0-1, the deltas 2-5, the newer samples 6-9 and the older ones 10-13.
                delta[c] = qFromLittleEndian<qint16>(b + ch + 2 * c);
                s1[c] = qFromLittleEndian<qint16>(b + 3 * ch + 2 * c);
                s2[c] = qFromLittleEndian<qint16>(b + 5 * ch + 2 * c);
            }
            // The header holds the block's first two samples, the older one second.
            if (!put1(s2.data(), totalFrames) || (perBlock > 1 && !put1(s1.data(), totalFrames)))
                break;
            qint64 inBlock = 2;
            std::array<int, 2> frame{};
            // Runs on across bytes: in stereo a byte holds one code for each channel, in mono two
            // successive samples.
            int c = 0;
            for (qint64 i = header; i < avail && inBlock < perBlock; ++i) {
                for (int shift : {4, 0}) {
                    // The high half comes first, the reverse of IMA. The raw code picks the
                    // adaptation factor, while its two's complement value (15 is -1) scales the
                    // delta.
                    const int n = (b[i] >> shift) & 0x0f;
                    const int signedN = n >= 8 ? n - 16 : n;
                    // The coefficients are 64-bit because two products of 16-bit extremes add up
                    // to 2^31, one more than an int holds.
                    const qint64 predicted = (s1[c] * c1[c] + s2[c] * c2[c]) >> 8;
                    const int p =
                        int(std::clamp<qint64>(predicted + signedN * delta[c], -32768, 32767));
                    s2[c] = s1[c];
                    s1[c] = p;
                    // Real files never come near the upper bound; a forged one could overflow.
                    delta[c] = std::clamp<qint64>((Adapt[size_t(n)] * delta[c]) >> 8, 16, 1 << 24);
                    frame[c] = p;
                    if (++c == ch) {
                        c = 0;
                        if (!put1(frame.data(), totalFrames))
                            return true;
                        // Leaves only the nibble loop; the byte loop then ends on its own
                        // condition. Without it a mono block with an odd count would yield one
                        // frame too many.
                        if (++inBlock >= perBlock)
                            break;
                    }
                }
            }
        }
        return true;
    }

    bool cut() const { return m_cut; }

private:
    // Besides answering, this records the cut. The ADPCM loops ask only when another block or
    // frame is at hand, so a file that exactly fills the budget is not reported as cut.
    bool full(qint64 totalFrames)
    {
        const qint64 frames = qint64(m_out.size()) / m_format.channels;
        if (frames >= m_maxFrames) {
            // More would follow: cut, unless the file itself ends here.
            m_cut = m_cut || totalFrames < 0 || frames < totalFrames;
            return true;
        }
        return totalFrames >= 0 && frames >= totalFrames;
    }
    // Reads one value per channel, already interleaved. False means the limit was reached and
    // nothing was appended.
    bool put1(const int *values, qint64 totalFrames)
    {
        if (full(totalFrames))
            return false;
        for (int c = 0; c < m_format.channels; ++c)
            m_out.push_back(float(values[c]) / 32768.0f);
        return true;
    }
    bool putFloats(const float *values, qint64 totalFrames)
    {
        if (full(totalFrames))
            return false;
        m_out.insert(m_out.end(), values, values + m_format.channels);
        return true;
    }

    Bytes m_file;
    const Format &m_format;
    qint64 m_at;
    qint64 m_size;
    qint64 m_maxFrames;
    std::vector<float> &m_out;
    bool m_cut = false;
};

// Starts from a fresh Result, so samples or header fields gathered before the failure do not reach
// the caller.
WavDecoder::Result failure(WavDecoder::Error error, const QString &message)
{
    WavDecoder::Result result;
    result.error = error;
    result.message = message;
    return result;
}

} // namespace

WavDecoder::Result WavDecoder::decode(const QByteArray &bytes, qsizetype maxDecodedBytes)
{
    const Bytes file{reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()};
    if (file.size < 12 || std::memcmp(file.data, "RIFF", 4) != 0 ||
        std::memcmp(file.data + 8, "WAVE", 4) != 0)
        return failure(Error::NotWave, QStringLiteral("not a RIFF WAVE file"));

    // The RIFF size is often wrong (files cut short, or written by a stream that never went
    // back to fill it in), so the chunks are walked to the end of the bytes that are there.
    Format format;
    bool haveFormat = false;
    // -1 marks a chunk not yet seen; factFrames keeps it when there is no usable fact chunk, which
    // the ADPCM methods take as an unknown total.
    qint64 dataAt = -1, dataSize = 0, dataClaimed = 0, factFrames = -1;
    for (qint64 at = 12; at + 8 <= file.size;) {
        const char *id = reinterpret_cast<const char *>(file.data + at);
        const qint64 size = file.u32(at + 4);
        const qint64 body = at + 8;
        // The claimed size moves the walk on, while only the present part may be read. Both are
        // 64-bit, so a claim near 4 GiB cannot wrap the position.
        const qint64 present = std::min(size, file.size - body);
        if (std::memcmp(id, "fmt ", 4) == 0 && !haveFormat) {
            if (present < 16 || size < 16)
                return failure(Error::BadHeader, QStringLiteral("format chunk cut short"));
            format.tag = file.u16(body);
            format.channels = file.u16(body + 2);
            // Capped before the conversion, as a value above the int range could turn negative:
            // 4000000000 becomes 1000001 and is refused later as out of range.
            format.rate = int(std::min<quint32>(file.u32(body + 4), quint32(MaxRate) + 1));
            format.blockAlign = file.u16(body + 12);
            format.bits = file.u16(body + 14);
            format.extraAt = body + 16;
            format.extraSize = present - 16;
            haveFormat = true;
        } else if (std::memcmp(id, "fact", 4) == 0 && present >= 4) {
            factFrames = file.u32(body);
        } else if (std::memcmp(id, "data", 4) == 0 && dataAt < 0) {
            dataAt = body;
            dataSize = present;
            dataClaimed = size;
            if (present < size)
                break; // a data chunk that runs past the end of the file ends the walk
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1);
    }
    if (!haveFormat)
        return failure(Error::BadHeader, QStringLiteral("no format chunk"));
    if (dataAt < 0)
        return failure(Error::BadHeader, QStringLiteral("no data chunk"));

    quint16 encoding = format.tag;
    int bits = format.bits;
    if (encoding == TagExtensible) {
        // cbSize, valid bits, the speaker mask, then the sub-format GUID.
        if (format.extraSize < 24)
            return failure(Error::BadHeader, QStringLiteral("extensible format chunk cut short"));
        // cbSize, valid bits and speaker mask take 2 + 2 + 4 bytes, and with the 16 of the GUID
        // make up the 24 checked above. The GUID's first two bytes are the actual format code.
        const uchar *guid = file.data + format.extraAt + 8;
        if (std::memcmp(guid + 2, GuidTail.data(), GuidTail.size()) != 0)
            return failure(Error::UnsupportedEncoding,
                           QStringLiteral("extensible sub-format is not a WAVE format code"));
        encoding = qFromLittleEndian<quint16>(guid);
    }

    Result result;
    result.encoding = encoding;
    result.sampleRate = format.rate;
    result.channels = format.channels;
    result.shortData = dataClaimed > dataSize;

    const auto bad = [&](const QString &why) {
        return failure(Error::BadHeader,
                       why + QStringLiteral(" (encoding 0x%1, %2 channels, %3 Hz, block %4, "
                                            "%5 bits)")
                                 .arg(encoding, 0, 16)
                                 .arg(format.channels)
                                 .arg(format.rate)
                                 .arg(format.blockAlign)
                                 .arg(bits));
    };
    if (format.channels < 1 || format.channels > MaxChannels)
        return bad(QStringLiteral("channel count out of range"));
    if (format.rate < MinRate || format.rate > MaxRate)
        return bad(QStringLiteral("sample rate out of range"));
    if (format.blockAlign < 1)
        return bad(QStringLiteral("no block size"));

    // 1000000 bytes in stereo allow 1000000 / 4 / 2 = 125000 frames. At least one frame is
    // allowed, however small the budget.
    const qint64 maxFrames =
        std::max<qint64>(1, qint64(maxDecodedBytes) / qint64(sizeof(float)) / format.channels);
    Decoder decoder(file, format, dataAt, dataSize, maxFrames, result.samples);
    // Bytes per sample, meaningful only for the uncompressed and companded encodings: a 4-byte
    // stereo block has 2-byte containers.
    const int container = format.blockAlign / format.channels;
    const bool evenBlocks = format.blockAlign % format.channels == 0;
    // The samples per block an ADPCM format chunk declares after its cbSize.
    const qint64 declaredPerBlock = format.extraSize >= 4 ? file.u16(format.extraAt + 2) : 0;

    switch (encoding) {
    case TagPcm:
        // The declared bits may be fewer than the container holds, so 24 bits in 4 bytes pass and
        // are read as 32-bit values.
        if (!evenBlocks || container < 1 || container > 4 || bits < 1 || bits > container * 8)
            return bad(QStringLiteral("integer samples that do not fit their blocks"));
        decoder.plain(container, false, encoding);
        break;
    case TagFloat:
        if (!evenBlocks || (container != 4 && container != 8))
            return bad(QStringLiteral("float samples that are neither 32 nor 64 bits"));
        decoder.plain(container, true, encoding);
        break;
    case TagALaw:
    case TagMuLaw:
        if (!evenBlocks || container != 1)
            return bad(QStringLiteral("companded samples wider than a byte"));
        decoder.plain(1, false, encoding);
        break;
    case TagImaAdpcm:
        if (!decoder.imaAdpcm(declaredPerBlock, factFrames))
            return bad(QStringLiteral("IMA ADPCM blocks of a size that cannot be"));
        break;
    case TagMsAdpcm:
        if (!decoder.msAdpcm(declaredPerBlock, factFrames))
            return bad(QStringLiteral("Microsoft ADPCM blocks of a size that cannot be"));
        break;
    default:
        return failure(Error::UnsupportedEncoding, QStringLiteral("encoding 0x%1 is not read here")
                                                       .arg(encoding, 4, 16, QLatin1Char('0')));
    }

    result.cut = decoder.cut();
    // Reached, for example, when 3 bytes of data cannot fill one 4-byte frame.
    if (result.samples.empty()) {
        return failure(Error::NoAudio, QStringLiteral("no whole sample in the data chunk"));
    }
    // A data chunk shorter than claimed still counts as success; the message is then only a
    // notice.
    result.error = Error::None;
    if (result.shortData)
        result.message = QStringLiteral("the data chunk is longer than the file; playing the "
                                        "part that is there");
    return result;
}
