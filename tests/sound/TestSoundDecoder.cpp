/*
 * Builds sound files in memory or with sox, decodes them with SoundDecoder and checks the samples,
 * the format fields, the error and the cut flag. The byte helpers put together small WAV files
 * field by field, so that a test row can get one field wrong and leave the rest consistent. Qt
 * Test pairs a slot with the rows of its _data function and runs the slots in the order they are
 * declared. That order matters: matchesReferenceDecode leaves its files in the temporary folder
 * and their paths in m_generated, and the last slot damages those files and fails if there are
 * none.
 */
#include "SoundDecoder.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// WAV fields are little-endian whatever the host is, so the value goes through qToLittleEndian
// rather than being copied from memory.
QByteArray le16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// A negative claimedSize writes the true size; another value lets the header lie about the body.
// It is 64 bits wide so that claims such as 0xFFFFFFFF stay positive. A body of odd length gets a
// pad byte that the size does not count: "INFOxyz" is written with size 7 and takes 8 + 7 + 1 = 16
// bytes.
QByteArray chunk(const char *id, const QByteArray &body, qint64 claimedSize = -1)
{
    QByteArray c(id, 4);
    c += le32(quint32(claimedSize < 0 ? body.size() : claimedSize));
    c += body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

// The fixed part is 16 bytes, with the tag at offset 0 and the bits at 14, where asExtensible
// reads them; `extra` follows for formats that carry more. The byte rate is the product of rate
// and block size and wraps at 32 bits: a rate of 0xFFFFFFFF with 2-byte blocks gives 0xFFFFFFFE.
QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 blockAlign, quint16 bits,
                   const QByteArray &extra = {})
{
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) +
           le16(bits) + extra;
}

QByteArray riff(const QByteArray &chunks)
{
    // The RIFF size leaves out its own 8 bytes but counts the "WAVE" mark, hence the 4. For
    // plainWav(100) it is 4 + 24 + 208 = 236, in a file of 244 bytes.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// `frames` frames of a 16-bit mono ramp, so that every sample differs from its neighbours.
QByteArray ramp16(int frames)
{
    QByteArray data;
    // Frame i holds i * 50 - 20000, which readsWhatIsThere computes again for the last frame. The
    // ramp fits 16 bits up to frame 1055 (32750); a longer one would wrap.
    for (int i = 0; i < frames; ++i)
        data += le16(quint16(qint16(i * 50 - 20000)));
    return data;
}

// The samples start at byte 44: 12 for the RIFF header, 24 for the format chunk and 8 for the head
// of the data chunk. Rows that cut or patch this file count on these offsets.
QByteArray plainWav(int frames)
{
    return riff(chunk("fmt ", fmtBody(1, 1, 8000, 2, 16)) + chunk("data", ramp16(frames)));
}

// The same file with its format chunk rewritten as WAVE_FORMAT_EXTENSIBLE (sox never writes
// float samples that way, other programs do).
QByteArray asExtensible(const QByteArray &wav)
{
    QByteArray chunks;
    // The walk starts behind the 12-byte RIFF header and goes on while a whole chunk head is left
    // to read.
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        QByteArray body = wav.mid(at + 8, size);
        if (id == "fmt ") {
            const quint16 tag = qFromLittleEndian<quint16>(body.constData());
            const quint16 bits = qFromLittleEndian<quint16>(body.constData() + 14);
            // The first 16 bytes stay but for the tag, which becomes 0xFFFE. Then come the
            // extension's size (22), the valid bits, an empty channel mask and the sub-format
            // GUID, whose first two bytes are the old tag: 16 + 2 + 2 + 4 + 2 + 14 = 40 bytes.
            // Anything the old chunk had after its 16 bytes is dropped.
            body = body.left(16).replace(0, 2, le16(0xFFFE)) + le16(22) + le16(bits) + le32(0) +
                   le16(tag) + QByteArray::fromHex("000000001000800000aa00389b71");
        }
        chunks += chunk(id.constData(), body);
        // Steps over the pad byte of an odd-sized chunk as well; chunk() has written a new one to
        // the copy.
        at += 8 + size + (size & 1);
    }
    // The format chunk has changed its length, so the RIFF size is computed anew instead of
    // copied.
    return riff(chunks);
}

// A sox that is missing, runs over 30 s, crashes or exits with an error gives false and fills
// `error`, which must not be null. On success `error` keeps what it held.
bool runSox(const QStringList &arguments, QString *error)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    if (!sox.waitForFinished(30000) || sox.exitStatus() != QProcess::NormalExit ||
        sox.exitCode() != 0) {
        *error = QStringLiteral("sox %1: %2%3")
                     .arg(arguments.join(QLatin1Char(' ')), sox.errorString(),
                          QString::fromLocal8Bit(sox.readAllStandardError()));
        return false;
    }
    return true;
}

// A file that cannot be opened reads as empty, so the failure shows in the caller's checks on the
// content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The decoder (libsndfile) against sox, which writes every layout a WAV file may have, and Ogg
// Vorbis and FLAC, and decodes it again as the reference; and against damaged files, which
// must give an error or what is really there, never a crash.
class TestSoundDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void matchesReferenceDecode_data();
    void matchesReferenceDecode();
    void damagedFilesFail_data();
    void damagedFilesFail();
    void readsWhatIsThere_data();
    void readsWhatIsThere();
    void survivesEveryCutAndCorruptedHeader();

private:
    QTemporaryDir m_dir;
    // Ogg and FLAC files are here too, under names ending in .wav. A path is added before its file
    // is rewritten as extensible, so the damage test reads the rewritten bytes.
    QStringList m_generated;
};

void TestSoundDecoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    // A failure here keeps the other tests from running, so a missing sox gives one message
    // instead of one per row.
    QVERIFY2(runSox({QStringLiteral("--version")}, &error), "sox is missing: run ./setup.sh test");
}

void TestSoundDecoder::matchesReferenceDecode_data()
{
    QTest::addColumn<QStringList>("soxOutput");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    // The format code at the head of a WAV file (-1: another container).
    QTest::addColumn<int>("tag");
    // The largest difference allowed for a sample, where full scale is 1.0.
    QTest::addColumn<double>("tolerance");
    // True where the file must go through asExtensible before it is decoded; `tag` is then the
    // code expected after that.
    QTest::addColumn<bool>("rewrap");

    // Splits at single spaces, so an option must not contain one and two in a row would pass sox
    // an empty argument.
    const auto args = [](const char *options) {
        return QString::fromLatin1(options).split(QLatin1Char(' '));
    };
    // Integer and float samples convert exactly; companded and ADPCM ones differ from sox's
    // own decoding by at most a rounding step of 16 bits.
    const double exact = 1e-6, rounding = 1.5 / 32768;
    QTest::newRow("8-bit unsigned mono")
        << args("-t wavpcm -e unsigned-integer -b 8") << 1 << 8000 << 1 << exact << false;
    QTest::newRow("16-bit stereo")
        << args("-t wavpcm -e signed-integer -b 16") << 2 << 44100 << 1 << exact << false;
    QTest::newRow("24-bit stereo")
        << args("-t wavpcm -e signed-integer -b 24") << 2 << 48000 << 1 << exact << false;
    QTest::newRow("32-bit mono") << args("-t wavpcm -e signed-integer -b 32") << 1 << 96000 << 1
                                 << exact << false;
    QTest::newRow("float 32-bit stereo")
        << args("-t wavpcm -e floating-point -b 32") << 2 << 48000 << 3 << exact << false;
    QTest::newRow("float 64-bit mono")
        << args("-t wavpcm -e floating-point -b 64") << 1 << 44100 << 3 << exact << false;
    QTest::newRow("extensible 24-bit stereo")
        << args("-t wav -e signed-integer -b 24") << 2 << 48000 << 0xFFFE << exact << false;
    QTest::newRow("extensible 32-bit float stereo")
        << args("-t wavpcm -e floating-point -b 32") << 2 << 32000 << 0xFFFE << exact << true;
    QTest::newRow("extensible 64-bit float mono")
        << args("-t wavpcm -e floating-point -b 64") << 1 << 22050 << 0xFFFE << exact << true;
    QTest::newRow("extensible 16-bit 6 channels")
        << args("-t wav -e signed-integer -b 16") << 6 << 48000 << 0xFFFE << exact << false;
    QTest::newRow("a-law mono") << args("-t wav -e a-law") << 1 << 8000 << 6 << rounding << false;
    QTest::newRow("a-law stereo") << args("-t wav -e a-law") << 2 << 22050 << 6 << rounding
                                  << false;
    QTest::newRow("u-law mono") << args("-t wav -e u-law") << 1 << 8000 << 7 << rounding << false;
    QTest::newRow("u-law stereo") << args("-t wav -e u-law") << 2 << 11025 << 7 << rounding
                                  << false;
    QTest::newRow("IMA ADPCM mono")
        << args("-t wav -e ima-adpcm") << 1 << 22050 << 0x11 << rounding << false;
    QTest::newRow("IMA ADPCM stereo")
        << args("-t wav -e ima-adpcm") << 2 << 44100 << 0x11 << rounding << false;
    QTest::newRow("MS ADPCM mono")
        << args("-t wav -e ms-adpcm") << 1 << 22050 << 2 << rounding << false;
    QTest::newRow("MS ADPCM stereo")
        << args("-t wav -e ms-adpcm") << 2 << 44100 << 2 << rounding << false;
    // Read since the decoder is libsndfile: GSM 6.10 WAVs, and the desktops' Ogg Vorbis and
    // FLAC sounds (both decoders run the same codec libraries).
    QTest::newRow("GSM 6.10") << args("-t wav -e gsm-full-rate") << 1 << 8000 << 0x31 << rounding
                              << false;
    // The looser tolerance is about three steps of 16 bits (1e-4 * 32768 = 3.3).
    QTest::newRow("Ogg Vorbis stereo") << args("-t ogg") << 2 << 48000 << -1 << 1e-4 << false;
    QTest::newRow("FLAC 16-bit stereo")
        << args("-t flac -b 16") << 2 << 44100 << -1 << exact << false;
}

void TestSoundDecoder::matchesReferenceDecode()
{
    QFETCH(QStringList, soxOutput);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, tag);
    QFETCH(double, tolerance);
    QFETCH(bool, rewrap);

    // Row names are unique, so rows do not overwrite each other's files, which have to last until
    // the damage test.
    const QString name =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString wav = m_dir.filePath(name + QStringLiteral(".wav"));
    const QString raw = m_dir.filePath(name + QStringLiteral(".raw"));
    // A different tone on each channel, so that swapped or mixed channels show; loud enough
    // to use the top bits, not so loud that the encoders clip.
    QStringList synth = {QStringLiteral("synth"), QStringLiteral("0.37")};
    // Channel c plays 300 + 170 * c Hz, so six channels run from 300 to 1150 Hz.
    for (int c = 0; c < channels; ++c)
        synth << QStringLiteral("sine") << QString::number(300 + 170 * c);
    QString error;
    // sox applies format options to the file named after them, so soxOutput has to stand before
    // the output path, and the effects after it.
    QVERIFY2(runSox(QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                                QStringLiteral("-c"), QString::number(channels)} +
                        soxOutput + QStringList{wav} + synth +
                        QStringList{QStringLiteral("vol"), QStringLiteral("0.8")},
                    &error),
             qPrintable(error));
    // The reference is taken before any rewrite of the header, so an extensible row is measured
    // against sox's reading of the plain file. Its raw output is 32-bit floats with the channels
    // interleaved, like result.samples.
    QVERIFY2(
        runSox({wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"), raw},
               &error),
        qPrintable(error));
    m_generated << wav;

    if (rewrap) {
        QFile out(wav);
        // The old content must be read before the file is opened, since opening truncates it.
        // `out` is closed at the end of this block, which puts the new bytes on disk before the
        // file is read again below.
        const QByteArray extensible = asExtensible(readAll(wav));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(extensible);
    }
    const QByteArray file = readAll(wav);
    // The tag is at byte 20 if the format chunk comes first: 12 bytes of RIFF header and 8 of
    // chunk head.
    if (tag >= 0)
        QCOMPARE(qFromLittleEndian<quint16>(file.constData() + 20), quint16(tag));

    const SoundDecoder::Result result = SoundDecoder::decodeBytes(file);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.channels, channels);
    QCOMPARE(result.sampleRate, rate);
    QVERIFY(!result.cut);
    // The file on disk reads the same as its bytes in memory.
    const SoundDecoder::Result fromFile = SoundDecoder::decodeFile(wav);
    QVERIFY(fromFile.samples == result.samples);

    const QByteArray reference = readAll(raw);
    const auto *expected = reinterpret_cast<const float *>(reference.constData());
    // Counts values, not frames: a stereo frame is two of them.
    const qsizetype count = reference.size() / qsizetype(sizeof(float));
    const qsizetype decoded = qsizetype(result.samples.size());
    // Formats that code samples in blocks, and the other containers, may end up to 2048 frames
    // before the reference, but not after it. The remaining formats must agree to the sample.
    if (tag == 2 || tag == 0x11 || tag == 0x31 || tag < 0) {
        // sox decodes the last ADPCM block whole; the file's fact chunk says where the sound
        // ends inside it.
        QVERIFY2(decoded <= count && count - decoded < 2048 * channels,
                 qPrintable(QStringLiteral("%1 of %2 samples").arg(decoded).arg(count)));
    } else {
        QCOMPARE(decoded, count);
    }
    // Asks for more than a quarter second of the 0.37 s made: at 8000 Hz mono about 2960 values
    // against 2000. Without it an empty reference and an empty result would agree.
    QVERIFY(count > channels * rate / 4);
    double worst = 0;
    qsizetype worstAt = 0;
    // Looks for the worst sample rather than the first bad one, so that the message tells a
    // rounding difference from a wrong decode. In stereo, sample 7 is reported as frame 3.
    for (qsizetype i = 0; i < decoded; ++i) {
        const double diff = std::abs(double(result.samples[size_t(i)]) - double(expected[i]));
        if (diff > worst)
            worst = diff, worstAt = i;
    }
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("sample %1 (frame %2) is off by %3")
                                                .arg(worstAt)
                                                .arg(worstAt / channels)
                                                .arg(worst)));
}

void TestSoundDecoder::damagedFilesFail_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray data = chunk("data", ramp16(100));
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 1, 8000, 2, 16));
    const QByteArray whole = plainWav(100);
    QTest::newRow("zero length") << QByteArray();
    QTest::newRow("only RIFF") << QByteArray("RIFF");
    // The length is given because the text holds zero bytes, at which it would otherwise end.
    QTest::newRow("not a WAVE") << QByteArray("RIFF\x10\0\0\0AVI LIST", 16);
    QTest::newRow("text") << QByteArray("this is no sound\n");
    QTest::newRow("no chunks") << riff({});
    // Keeps 10 of the 16 format bytes behind the RIFF header and the chunk head.
    QTest::newRow("cut in the format chunk") << whole.left(12 + 8 + 10);
    QTest::newRow("cut before the data chunk") << whole.left(12 + fmt.size());
    // The chunk is consistent in itself, with size 12 and 12 bytes, but ends before the block size
    // and the bits.
    QTest::newRow("format chunk claims less than its fields")
        << riff(chunk("fmt ", fmtBody(1, 1, 8000, 2, 16).left(12)) + data);
    QTest::newRow("format chunk claims 4 GB")
        << riff(chunk("fmt ", fmtBody(1, 1, 8000, 2, 16), 0xFFFFFFF0) + data);
    QTest::newRow("no format chunk") << riff(data);
    // RIFF WAVE puts the format before the data; libsndfile holds to that (the decoder before
    // it read this one).
    QTest::newRow("data before format")
        << riff(chunk("LIST", "INFOxyz") + chunk("data", ramp16(30)) + chunk("junk", "abc") + fmt);
    QTest::newRow("empty data chunk") << riff(fmt + chunk("data", {}));
    // A stereo 16-bit frame takes 4 bytes and the chunk has 3.
    QTest::newRow("data shorter than one frame")
        << riff(chunk("fmt ", fmtBody(1, 2, 8000, 4, 16)) + chunk("data", "\1\2\3"));
    QTest::newRow("no channels") << riff(chunk("fmt ", fmtBody(1, 0, 8000, 2, 16)) + data);
    // One byte for each channel makes the block size agree with the channel count, so the count
    // itself is what is tested.
    QTest::newRow("65535 channels")
        << riff(chunk("fmt ", fmtBody(1, 65535, 8000, 65535, 8)) + data);
    QTest::newRow("rate 0") << riff(chunk("fmt ", fmtBody(1, 1, 0, 2, 16)) + data);
    QTest::newRow("rate 4 GHz") << riff(chunk("fmt ", fmtBody(1, 1, 0xFFFFFFFF, 2, 16)) + data);
    QTest::newRow("40-bit integers") << riff(chunk("fmt ", fmtBody(1, 1, 8000, 5, 40)) + data);
    QTest::newRow("16-bit float") << riff(chunk("fmt ", fmtBody(3, 1, 8000, 2, 16)) + data);
    // An IMA block starts with 4 bytes per channel, so 8 bytes in stereo leave no room for
    // samples.
    QTest::newRow("IMA ADPCM block no larger than its header")
        << riff(chunk("fmt ", fmtBody(0x11, 2, 8000, 8, 4)) + data);
    // After the 4-byte header 33 bytes remain, which is no whole number of 4-byte groups.
    QTest::newRow("IMA ADPCM block of odd size")
        << riff(chunk("fmt ", fmtBody(0x11, 1, 8000, 37, 4)) + data);
    // An MS ADPCM block starts with 7 bytes per channel, 14 in stereo, one more than the block
    // has.
    QTest::newRow("MS ADPCM block smaller than its header")
        << riff(chunk("fmt ", fmtBody(2, 2, 8000, 13, 4)) + data);
    // The extension announces 22 bytes and brings 2.
    QTest::newRow("extensible chunk cut short")
        << riff(chunk("fmt ", fmtBody(0xFFFE, 1, 8000, 2, 16, le16(22) + le16(16))) + data);
    // The GUID differs from the standard PCM one in its last byte, 72 instead of 71, so a reader
    // that looks at the leading format code alone would accept it.
    QTest::newRow("extensible with a foreign sub-format GUID") << riff(
        chunk("fmt ", fmtBody(0xFFFE, 1, 8000, 2, 16,
                              le16(22) + le16(16) + le32(4) +
                                  QByteArray::fromHex("0100000000001000800000aa00389b72"))) +
        data);
}

void TestSoundDecoder::damagedFilesFail()
{
    QFETCH(QByteArray, bytes);
    const SoundDecoder::Result result = SoundDecoder::decodeBytes(bytes);
    QVERIFY(!result.ok());
    // A failed decode must not hand out the samples it got before the error.
    QVERIFY(result.samples.empty());
}

void TestSoundDecoder::readsWhatIsThere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<int>("frames");
    // Tells that maxBytes ended the decode. A file that itself ends early, or claims more than it
    // has, is expected to leave it false.
    QTest::addColumn<bool>("cut");
    // 16-bit PCM: the last sample read is checked too.
    QTest::addColumn<bool>("pcm16");

    const QByteArray fmt = chunk("fmt ", fmtBody(1, 1, 8000, 2, 16));
    const qsizetype noCap = SoundDecoder::DefaultMaxBytes;
    QTest::newRow("data chunk claims 4 GB")
        << riff(fmt + chunk("data", ramp16(100), 0xFFFFFFFF)) << noCap << 100 << false << true;
    // Leaves 60 samples and half of the next, which must be dropped.
    QTest::newRow("file cut inside the data")
        << plainWav(100).left(44 + 2 * 60 + 1) << noCap << 60 << false << true;
    QTest::newRow("RIFF size 0") << QByteArray(plainWav(100)).replace(4, 4, le32(0)) << noCap << 100
                                 << false << true;
    // Fields libsndfile does not need are not checked: the sample width and encoding say it.
    QTest::newRow("block size 0") << riff(chunk("fmt ", fmtBody(1, 1, 8000, 0, 16)) +
                                          chunk("data", ramp16(100)))
                                  << noCap << 100 << false << true;
    // 24-bit samples take 3 bytes whatever the block size says: 99 * 2 = 198 bytes give 66 frames.
    QTest::newRow("bits wider than the block")
        << riff(chunk("fmt ", fmtBody(1, 1, 8000, 2, 24)) + chunk("data", ramp16(99))) << noCap
        << 66 << false << false;
    // A-law has one byte per sample in spite of the 16 bits claimed, so 200 bytes give 200 frames.
    QTest::newRow("16-bit A-law") << riff(chunk("fmt ", fmtBody(6, 1, 8000, 2, 16)) +
                                          chunk("data", ramp16(100)))
                                  << noCap << 200 << false << false;
    // The cap counts decoded floats, not file bytes: 400 / 4 = 100 frames out of 1000. The next
    // row ends right at the cap and so is not cut.
    QTest::newRow("longer than the cap") << plainWav(1000) << qsizetype(400) << 100 << true << true;
    QTest::newRow("exactly the cap") << plainWav(100) << qsizetype(400) << 100 << false << true;
    // A 36-byte mono block holds one sample in its header and two in each of the other 32 bytes,
    // 65 in all. The 48 bytes here are one block and 12 bytes of a second.
    QTest::newRow("IMA ADPCM cut mid-block")
        << riff(chunk("fmt ", fmtBody(0x11, 1, 8000, 36, 4, le16(2) + le16(65))) +
                chunk("data", QByteArray(36 + 4 + 4 + 4, '\x5a')))
        // The partial block decodes as a whole one.
        << noCap << 2 * 65 << false << false;
}

void TestSoundDecoder::readsWhatIsThere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, maxBytes);
    QFETCH(int, frames);
    QFETCH(bool, cut);
    QFETCH(bool, pcm16);
    const SoundDecoder::Result result = SoundDecoder::decodeBytes(bytes, maxBytes);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.frames(), qsizetype(frames));
    QCOMPARE(result.cut, cut);
    // Shows that the right end was reached, not just the right count: for 100 frames the last
    // value is 99 * 50 - 20000 = -15050, divided by 32768.
    if (pcm16)
        QCOMPARE(result.samples.back(), float(qint16((frames - 1) * 50 - 20000)) / 32768.0f);
}

void TestSoundDecoder::survivesEveryCutAndCorruptedHeader()
{
    // Every layout the reference test wrote, cut at many lengths and with header bytes
    // overwritten; only running this under a sanitizer or a fuzzer says more, but a crash,
    // a hang, an endless allocation or a sample out of range shows here already.
    QVERIFY(!m_generated.isEmpty());
    // The fixed seed gives the same damage in each run as long as the files are the same, so a
    // failure can be repeated.
    QRandomGenerator random(20261215);
    // In bytes of decoded samples, so 262144 floats; it bounds what a corrupted length field can
    // make the decoder produce.
    const qsizetype cap = 1 << 20;
    int decoded = 0;
    for (const QString &path : std::as_const(m_generated)) {
        const QByteArray file = readAll(path);
        QList<QByteArray> variants;
        // Cuts at lengths from 0 to 199 bytes, or up to just short of the whole file if that is
        // smaller; together with the damaged copies that is at most 500 variants per file.
        for (qsizetype length = 0; length < std::min<qsizetype>(file.size(), 200); ++length)
            variants << file.left(length);
        for (int i = 0; i < 300; ++i) {
            QByteArray damaged = file;
            // One to four bytes within the first 96 are overwritten. A position may come up twice
            // and a new value may equal the old, so a variant can be unchanged.
            const int flips = 1 + int(random.bounded(4));
            for (int f = 0; f < flips; ++f)
                damaged[qsizetype(random.bounded(std::min<qsizetype>(file.size(), 96)))] =
                    char(random.bounded(256));
            variants << damaged;
        }
        for (const QByteArray &bytes : std::as_const(variants)) {
            const SoundDecoder::Result result = SoundDecoder::decodeBytes(bytes, cap);
            // An error is a proper answer to damage; the checks below are for what the decoder
            // accepts.
            if (!result.ok())
                continue;
            ++decoded;
            QVERIFY(qsizetype(result.samples.size() * sizeof(float)) <= cap);
            QVERIFY(result.channels >= 1);
            // Samples must make up whole frames even where the cap or the damage ended the decode.
            QCOMPARE(qsizetype(result.samples.size()) % result.channels, 0);
            for (float v : result.samples)
                QVERIFY2(v >= -1.0f && v <= 1.0f, qPrintable(path));
        }
    }
    // Most damage falls on the samples or on fields the decoder does not need.
    QVERIFY(decoded > 0);
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSoundDecoder)
#include "TestSoundDecoder.moc"
