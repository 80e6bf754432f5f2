#include "SoundPlayer.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

enum Format : quint16
{
    Pcm = 1,
    Float = 3,
    Extensible = 0xFFFE
};

// A short 440 Hz tone in exactly the layout asked for, so that every kind of WAV a user may
// pick is covered without depending on what a converter writes.
QByteArray makeWav(Format tag, bool floatSamples, int bits, int channels, int rate, double seconds)
{
    const int frames = int(rate * seconds);
    const int bytesPerSample = bits / 8;
    QByteArray data;
    data.reserve(frames * channels * bytesPerSample);
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 440.0 * i / rate);
        for (int c = 0; c < channels; ++c) {
            char sample[8] = {};
            if (floatSamples && bits == 32) {
                qToLittleEndian(float(v), sample);
            } else if (floatSamples && bits == 64) {
                qToLittleEndian(v, sample);
            } else if (bits == 8) {
                sample[0] = char(quint8(128 + int(v * 127)));
            } else {
                const qint64 max = (qint64(1) << (bits - 1)) - 1;
                const qint64 s = qint64(v * max);
                for (int b = 0; b < bytesPerSample; ++b)
                    sample[b] = char((s >> (8 * b)) & 0xff);
            }
            data.append(sample, bytesPerSample);
        }
    }

    QByteArray fmt;
    auto put16 = [](QByteArray &a, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        a.append(b, 2);
    };
    auto put32 = [](QByteArray &a, quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        a.append(b, 4);
    };
    put16(fmt, tag);
    put16(fmt, quint16(channels));
    put32(fmt, quint32(rate));
    put32(fmt, quint32(rate * channels * bytesPerSample));
    put16(fmt, quint16(channels * bytesPerSample));
    put16(fmt, quint16(bits));
    if (tag == Extensible) {
        put16(fmt, 22);
        put16(fmt, quint16(bits));
        put32(fmt, channels == 1 ? 0x4 : 0x3); // front centre, or front left and right
        // KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT: the format code, then a fixed GUID tail.
        put32(fmt, floatSamples ? 3 : 1);
        fmt.append(QByteArray::fromHex("000010008000 00aa00389b71").replace(' ', ""));
    }

    QByteArray wav("RIFF");
    put32(wav, quint32(4 + 8 + fmt.size() + 8 + data.size()));
    wav.append("WAVEfmt ");
    put32(wav, quint32(fmt.size()));
    wav.append(fmt);
    wav.append("data");
    put32(wav, quint32(data.size()));
    wav.append(data);
    return wav;
}

} // namespace

// Plays through a private PulseAudio server with a null sink, started for this suite, so
// the whole GStreamer path runs as on a desktop.
class TestSoundPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void playsEveryOrdinaryWav_data();
    void playsEveryOrdinaryWav();
    void loopsUntilStopped();
    void fallsBackToDefaultSound_data();
    void fallsBackToDefaultSound();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
    QProcess m_pulse;
};

void TestSoundPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("PULSE_SERVER", QStringLiteral("unix:%1/pulse/native").arg(runtime).toLocal8Bit());
    m_pulse.setProgram(QStringLiteral("pulseaudio"));
    m_pulse.setArguments({QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("-n"),
                          QStringLiteral("--load=module-null-sink sink_name=nul"),
                          QStringLiteral("--load=module-native-protocol-unix")});
    m_pulse.start();
    QVERIFY2(m_pulse.waitForStarted(), "pulseaudio is missing: run ./setup.sh test");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime + QStringLiteral("/pulse/native")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioOutput().isNull(), 10000);
}

void TestSoundPlayer::cleanupTestCase()
{
    m_pulse.terminate();
    m_pulse.waitForFinished(5000);
}

QString TestSoundPlayer::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void TestSoundPlayer::playsEveryOrdinaryWav_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("floatSamples");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::newRow("8-bit mono 8 kHz") << int(Pcm) << false << 8 << 1 << 8000;
    QTest::newRow("16-bit stereo 44.1 kHz") << int(Pcm) << false << 16 << 2 << 44100;
    QTest::newRow("16-bit mono 22.05 kHz") << int(Pcm) << false << 16 << 1 << 22050;
    QTest::newRow("24-bit stereo 48 kHz") << int(Pcm) << false << 24 << 2 << 48000;
    QTest::newRow("32-bit mono 96 kHz") << int(Pcm) << false << 32 << 1 << 96000;
    QTest::newRow("float 32-bit stereo 48 kHz") << int(Float) << true << 32 << 2 << 48000;
    QTest::newRow("float 64-bit mono 44.1 kHz") << int(Float) << true << 64 << 1 << 44100;
    QTest::newRow("extensible 24-bit stereo") << int(Extensible) << false << 24 << 2 << 48000;
    QTest::newRow("extensible float mono") << int(Extensible) << true << 32 << 1 << 32000;
    QTest::newRow("extensible 16-bit stereo 11 kHz")
        << int(Extensible) << false << 16 << 2 << 11025;
}

void TestSoundPlayer::playsEveryOrdinaryWav()
{
    QFETCH(int, tag);
    QFETCH(bool, floatSamples);
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(int, rate);

    const QString path =
        writeFile(QStringLiteral("%1.wav").arg(QString::fromLatin1(QTest::currentDataTag())),
                  makeWav(Format(tag), floatSamples, bits, channels, rate, 0.3));
    SoundPlayer sound;
    sound.play(path, false);
    QVERIFY(sound.player());
    // The file's own sound plays to its end: no error, and no fall-back to the default.
    QTRY_COMPARE_WITH_TIMEOUT(sound.player()->mediaStatus(), QMediaPlayer::EndOfMedia, 10000);
    QCOMPARE(sound.currentSource(), QUrl::fromLocalFile(path));
    QCOMPARE(sound.player()->error(), QMediaPlayer::NoError);
    QVERIFY(sound.player()->duration() > 200);
}

void TestSoundPlayer::loopsUntilStopped()
{
    const QString path =
        writeFile(QStringLiteral("short.wav"), makeWav(Pcm, false, 16, 1, 22050, 0.2));
    SoundPlayer sound;
    QSignalSpy rounds(&sound, &SoundPlayer::sourceChanged);
    sound.play(path, true);
    QTRY_VERIFY_WITH_TIMEOUT(sound.isPlaying() && sound.player()->position() > 100, 10000);
    // Well past the file's end, the loop is still going, on the same file, and each round
    // has started playing afresh.
    QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 4, 10000);
    QVERIFY(sound.isPlaying());
    QCOMPARE(sound.player()->mediaStatus() == QMediaPlayer::EndOfMedia, false);
    QCOMPARE(sound.currentSource(), QUrl::fromLocalFile(path));
    sound.stop();
    QVERIFY(!sound.isPlaying());
    QVERIFY(!sound.player());
}

void TestSoundPlayer::fallsBackToDefaultSound_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no sound chosen") << QString();
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("gone.wav"));
    QTest::newRow("not a wav") << writeFile(QStringLiteral("text.wav"), "this is no sound\n");
    QTest::newRow("truncated header")
        << writeFile(QStringLiteral("cut.wav"), "RIFF\x10\0\0\0WAVEfmt ");
}

void TestSoundPlayer::fallsBackToDefaultSound()
{
    QFETCH(QString, path);
    SoundPlayer sound;
    sound.play(path, false);
    QTRY_COMPARE_WITH_TIMEOUT(sound.currentSource(), SoundPlayer::defaultSound(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(sound.player()->mediaStatus(), QMediaPlayer::EndOfMedia, 10000);
    QCOMPARE(sound.player()->error(), QMediaPlayer::NoError);
}

QTEST_MAIN(TestSoundPlayer)
#include "TestSoundPlayer.moc"
