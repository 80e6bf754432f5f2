#include "SoundPlayer.h"

#include "fixtures/SoundRig.h"
#include "fixtures/SoundWarnings.h"

#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>

using namespace soundrig;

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

// A player on the suite's server, with the output it plays through.
struct Player
{
    std::unique_ptr<SoundOutput> made = createSoundOutput();
    SoundOutput &output = *made;
    SoundPlayer sound{std::move(made)};

    // A stream plays now.
    bool sounding() const
    {
        return sound.state() == SoundPlayer::State::OnServer && output.isOpen();
    }
};

// The sound's rounds must follow each other sample for sample; two quiet samples in a row
// never occur inside the tones played here.
constexpr qint64 GapSamples = 3;

} // namespace

// Plays through a private sound server with a null sink, started for this suite (PulseAudio
// or PipeWire, see SoundRig.h), and listens on the sink's monitor: what is checked is what a
// person would hear. The server is killed, started late and stopped as a desktop's may be.
class TestSoundPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void serverStartsAfterProgram();
    void playsEveryLayout_data();
    void playsEveryLayout();
    void loopHasNoSilentStretch_data();
    void loopHasNoSilentStretch();
    void fallsBackToDefaultSound_data();
    void fallsBackToDefaultSound();
    void unknownEncodingPlaysDefault();
    void changedFileIsDecodedAgain();
    void fileGoneSincePreparedPlaysDefault();
    void serverDownAcrossAlarmSecond();
    void serverRestartWhileRinging();
    void serverHungAcrossAlarmSecond();
    void hungServerCountsAsThere();
    void rungWhileStreamOpens();
    void serverRestartBetweenAlarms();
    void noServerAtAll();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    QString tone(const QString &name, double seconds, int frequency = 440,
                 const QStringList &format = {});
    // Waits until the recording covers `ns`.
    bool recordedUntil(qint64 ns);
    // (Re)starts the server and the recorder on it; `readyNs`: when the server was there.
    bool startServer(qint64 *readyNs = nullptr);
    void killServer();

    QTemporaryDir m_dir;
    Server m_server;
    Recorder m_recorder{m_server.kind() == Server::PipeWire ? 20 : 5};
};

void TestSoundPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    countSoundWarnings();
    QString error;
    // The first case starts the server itself, after the program.
    QVERIFY2(m_server.init(&error, false), qPrintable(error));
    qInfo() << "sound server:" << Server::name(m_server.kind());
}

void TestSoundPlayer::init()
{
    // Every case but the first finds the server running, also after a case that failed
    // while it was away.
    if (qstrcmp(QTest::currentTestFunction(), "serverStartsAfterProgram") != 0 &&
        !m_server.isRunning())
        QVERIFY(startServer());
}

bool TestSoundPlayer::startServer(qint64 *readyNs)
{
    qint64 socketNs = 0;
    // On a thread of its own: the player's event loop goes on meanwhile, as in a program whose
    // sound server starts beside it.
    std::atomic<bool> done = false;
    bool started = false;
    QString error;
    std::thread starter([&] {
        started = m_server.start(&error, &socketNs) && m_recorder.start();
        done = true;
    });
    while (!done)
        QTest::qWait(5);
    starter.join();
    if (!started)
        qWarning() << "the sound server or its recorder does not start:" << error;
    // The server is back when it can be heard: its socket first, its sink's monitor a little
    // (PulseAudio: seconds) later. What plays before that is not lost to the player.
    if (readyNs)
        *readyNs = std::max(socketNs, m_recorder.firstNs());
    qInfo() << "the server's monitor delivered" << (m_recorder.firstNs() - socketNs) / 1'000'000
            << "ms after its socket appeared";
    return started;
}

QString TestSoundPlayer::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

QString TestSoundPlayer::tone(const QString &name, double seconds, int frequency,
                              const QStringList &format)
{
    const QString path = m_dir.filePath(name);
    if (!makeTone(path, seconds, frequency, Rate, format))
        return {};
    return path;
}

bool TestSoundPlayer::recordedUntil(qint64 ns)
{
    QElapsedTimer waited;
    waited.start();
    while (m_recorder.latestNs() < ns && waited.elapsed() < 10000)
        QTest::qWait(20);
    return m_recorder.latestNs() >= ns;
}

void TestSoundPlayer::killServer()
{
    m_recorder.stop();
    m_server.kill();
}

void TestSoundPlayer::serverStartsAfterProgram()
{
    // A logon start that races a sound server which is not socket-activated: the alarm is
    // armed before there is a server, which comes four seconds later.
    const QString path = tone(QStringLiteral("late.wav"), 0.5);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    QTest::qWait(4000);
    QVERIFY(startServer());
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == path, 10000);
    const qint64 start = nowNs();
    sound.play(path, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    sound.stop();
}

void TestSoundPlayer::playsEveryLayout_data()
{
    QTest::addColumn<QString>("path");
    const auto made = [this](const char *name, Format tag, bool isFloat, int bits, int channels,
                             int rate) {
        return writeFile(QString::fromLatin1(name) + QStringLiteral(".wav"),
                         makeWav(tag, isFloat, bits, channels, rate, 0.4));
    };
    QTest::newRow("8-bit mono 8 kHz") << made("u8", Pcm, false, 8, 1, 8000);
    QTest::newRow("16-bit stereo 44.1 kHz") << made("s16", Pcm, false, 16, 2, 44100);
    QTest::newRow("24-bit stereo 48 kHz") << made("s24", Pcm, false, 24, 2, 48000);
    QTest::newRow("32-bit mono 96 kHz") << made("s32", Pcm, false, 32, 1, 96000);
    QTest::newRow("float 32-bit stereo") << made("f32", Float, true, 32, 2, 48000);
    QTest::newRow("float 64-bit mono") << made("f64", Float, true, 64, 1, 44100);
    QTest::newRow("extensible 24-bit stereo") << made("x24", Extensible, false, 24, 2, 48000);
    QTest::newRow("extensible float mono") << made("xf32", Extensible, true, 32, 1, 32000);
    const auto sox = [this](const char *name, const char *encoding) {
        return tone(QString::fromLatin1(name) + QStringLiteral(".wav"), 0.4, 440,
                    {QStringLiteral("-t"), QStringLiteral("wav"), QStringLiteral("-e"),
                     QString::fromLatin1(encoding)});
    };
    QTest::newRow("A-law") << sox("alaw", "a-law");
    QTest::newRow("u-law") << sox("ulaw", "u-law");
    QTest::newRow("IMA ADPCM") << sox("ima", "ima-adpcm");
    QTest::newRow("MS ADPCM") << sox("msadpcm", "ms-adpcm");
    QTest::newRow("GSM 6.10") << tone(QStringLiteral("gsm.wav"), 0.4, 440,
                                      {QStringLiteral("-r"), QStringLiteral("8000"),
                                       QStringLiteral("-c"), QStringLiteral("1"),
                                       QStringLiteral("-t"), QStringLiteral("wav"),
                                       QStringLiteral("-e"), QStringLiteral("gsm-full-rate")});
    QTest::newRow("Ogg Vorbis") << tone(QStringLiteral("vorbis.oga"), 0.4, 440,
                                        {QStringLiteral("-t"), QStringLiteral("ogg")});
    QTest::newRow("FLAC") << tone(QStringLiteral("tone.flac"), 0.4);
    QTest::newRow("6 channels") << tone(QStringLiteral("six.wav"), 0.4, 440,
                                        {QStringLiteral("-c"), QStringLiteral("6")});
}

void TestSoundPlayer::playsEveryLayout()
{
    QFETCH(QString, path);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    const qint64 start = nowNs();
    sound.play(path, false);
    QVERIFY(sound.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 10000);
    const qint64 end = nowNs();
    QVERIFY(!sound.isPlaying());
    QVERIFY(!player.sounding());
    // The file's own sound, not the default one, heard for about its length.
    QCOMPARE(sound.currentSource(), path);
    QVERIFY(recordedUntil(end));
    const qint64 heard = Recorder::audibleCount(m_recorder.between(start, end));
    QVERIFY2(heard > Rate * 3 / 10 && heard < Rate * 5 / 10,
             qPrintable(QStringLiteral("%1 samples heard").arg(heard)));
}

void TestSoundPlayer::loopHasNoSilentStretch_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("WAV") << tone(QStringLiteral("half.wav"), 0.5);
    // The desktops' own alarm sounds are Ogg Vorbis files.
    QTest::newRow("Ogg Vorbis") << tone(QStringLiteral("half.oga"), 0.5, 440,
                                        {QStringLiteral("-t"), QStringLiteral("ogg")});
}

void TestSoundPlayer::loopHasNoSilentStretch()
{
    QFETCH(QString, path);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == path, 10000);
    const qint64 start = nowNs();
    sound.play(path, true);
    QTRY_VERIFY(player.sounding());
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    const qint64 onset = m_recorder.onsetAfter(start);
    // A GUI thread that stops for a while (a loaded desktop, a slow accessibility client)
    // must not run the output dry; longer than half a second, which did.
    QTest::qWait(700);
    QThread::msleep(600);
    // Three seconds are six rounds, and five seams between them.
    QVERIFY(recordedUntil(onset + 3'100'000'000));
    QVERIFY(sound.isPlaying());
    const std::vector<int16_t> heard = m_recorder.between(onset, onset + 3'000'000'000);
    const auto gaps = Recorder::quietRuns(heard, GapSamples);
    for (const auto &gap : gaps)
        qInfo() << "gap of" << gap.second << "samples at" << gap.first * 1000 / Rate << "ms";
    // PipeWire without real-time scheduling, on a loaded machine, now and then misses a cycle
    // of its graph and drops up to one quantum (the recorder's 20 ms) of everything it plays:
    // one or two such drops in three seconds are the server's (seen in CI). A seam would show
    // at each of the five seams, a stream run dry (the GUI thread stalled) for far longer.
    const qint64 quantum = Rate / 50;
    const bool serverDrops = m_server.kind() == Server::PipeWire && !gaps.empty() &&
                             gaps.size() <= 2 &&
                             std::all_of(gaps.begin(), gaps.end(),
                                         [&](const auto &gap) { return gap.second <= quantum; });
    if (serverDrops)
        qInfo() << gaps.size() << "short drops by the server's graph";
    else
        QVERIFY2(gaps.empty(),
                 qPrintable(QStringLiteral("%1 silent stretches, the first %2 samples "
                                           "long at %3 ms")
                                .arg(gaps.size())
                                .arg(gaps.empty() ? 0 : gaps.front().second)
                                .arg(gaps.empty() ? 0 : gaps.front().first * 1000 / Rate)));

    const qint64 stopped = nowNs();
    sound.stop();
    QVERIFY(!sound.isPlaying());
    QVERIFY(!player.sounding());
    // Silent soon after, and for good.
    QVERIFY(recordedUntil(stopped + 1'500'000'000));
    const qint64 last = m_recorder.lastAudible(stopped, stopped + 1'500'000'000);
    QVERIFY2(last < stopped + 200'000'000,
             qPrintable(QStringLiteral("heard %1 ms after the stop").arg((last - stopped) / 1e6)));
}

void TestSoundPlayer::fallsBackToDefaultSound_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("no sound chosen") << QString();
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("gone.wav"));
    QTest::newRow("a folder") << m_dir.path();
    QTest::newRow("not a wav") << writeFile(QStringLiteral("text.wav"), "this is no sound\n");
    QTest::newRow("zero length") << writeFile(QStringLiteral("empty.wav"), {});
    QTest::newRow("truncated header")
        << writeFile(QStringLiteral("cut.wav"), QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16));
    QByteArray lying = makeWav(Pcm, false, 16, 1, 8000, 0.2);
    lying[22] = 0; // no channels
    QTest::newRow("header with no channels") << writeFile(QStringLiteral("lying.wav"), lying);
}

void TestSoundPlayer::fallsBackToDefaultSound()
{
    QFETCH(QString, path);
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    const qint64 start = nowNs();
    sound.play(path, false);
    QTRY_COMPARE_WITH_TIMEOUT(sound.currentSource(), SoundPlayer::defaultSound(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 10000);
}

void TestSoundPlayer::unknownEncodingPlaysDefault()
{
    // A well-formed WAV in an encoding no one reads: the default sound plays, later than a
    // prepared sound would, but it plays.
    QByteArray wav = makeWav(Pcm, false, 16, 1, 8000, 0.2);
    wav[20] = char(0x34);
    wav[21] = char(0x12);
    const QString path = writeFile(QStringLiteral("odd.wav"), wav);
    Player player;
    SoundPlayer &sound = player.sound;
    const qint64 start = nowNs();
    sound.play(path, false);
    QVERIFY(sound.isPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(sound.currentSource(), SoundPlayer::defaultSound(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    QVERIFY(sound.prepared());
    QVERIFY(!sound.prepared()->error.isEmpty());
}

void TestSoundPlayer::changedFileIsDecodedAgain()
{
    const QString path = tone(QStringLiteral("changing.wav"), 2.0);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == path, 10000);
    const qint64 preparedSize = sound.prepared()->size;

    // Replaced by a much shorter sound after the alarm was armed.
    QVERIFY(!tone(QStringLiteral("changing.wav"), 0.3, 660).isEmpty());
    const qint64 start = nowNs();
    sound.play(path, false);
    QVERIFY(sound.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!sound.isPlaying(), 10000);
    const qint64 end = nowNs();
    QCOMPARE(sound.currentSource(), path);
    QVERIFY(sound.prepared()->size != preparedSize);
    QVERIFY(recordedUntil(end));
    const qint64 heard = Recorder::audibleCount(m_recorder.between(start, end));
    QVERIFY2(heard > Rate / 5 && heard < Rate * 4 / 10,
             qPrintable(QStringLiteral("%1 samples heard, not the new 0.3 s").arg(heard)));
}

void TestSoundPlayer::fileGoneSincePreparedPlaysDefault()
{
    const QString path = tone(QStringLiteral("removed.wav"), 1.0);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == path, 10000);
    QVERIFY(QFile::remove(path));
    const qint64 start = nowNs();
    sound.play(path, true);
    QCOMPARE(sound.currentSource(), SoundPlayer::defaultSound());
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    QTRY_VERIFY(player.sounding());
    sound.stop();
}

void TestSoundPlayer::serverDownAcrossAlarmSecond()
{
    // Armed with the server there; it dies two seconds before the alarm's second and is back
    // one and a half seconds after it. The ringing is heard soon after its return.
    const QString path = tone(QStringLiteral("across.wav"), 0.5);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == path, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(player.output.isServerUp(), 10000);
    killServer();
    QTest::qWait(2000);
    sound.play(path, true);
    QVERIFY(sound.isPlaying());
    QTest::qWait(1500);
    qint64 back = 0;
    QVERIFY(startServer(&back));
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(back) > 0, 10000);
    const double after = double(m_recorder.onsetAfter(back) - back) / 1e6;
    qInfo() << "heard" << after << "ms after the server was back";
    QVERIFY2(after <= 500, qPrintable(QStringLiteral("heard %1 ms after the return").arg(after)));
    sound.stop();
}

void TestSoundPlayer::serverRestartWhileRinging()
{
    const QString path = tone(QStringLiteral("ringing.wav"), 0.5);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    const qint64 start = nowNs();
    sound.play(path, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    killServer();
    qint64 back = 0;
    QVERIFY(startServer(&back));
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(back) > 0, 10000);
    const double after = double(m_recorder.onsetAfter(back) - back) / 1e6;
    qInfo() << "resumed" << after << "ms after the server was back";
    QVERIFY2(after <= 500, qPrintable(QStringLiteral("resumed %1 ms after the return").arg(after)));
    QVERIFY(sound.isPlaying());
    QCOMPARE(sound.currentSource(), path);
    sound.stop();
}

void TestSoundPlayer::serverHungAcrossAlarmSecond()
{
    // A server that hangs (stopped, not dead) holds up nothing: the event loop keeps running
    // through the alarm's second, and the sound comes when the server goes on.
    const QString path = tone(QStringLiteral("hung.wav"), 0.5);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == path, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(player.output.isServerUp(), 10000);
    m_server.signal(SIGSTOP);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(50);
    sound.play(path, true);
    QVERIFY(sound.isPlaying());
    // Ten ticks of a clock that runs on the same thread, while the server still hangs.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 5000);
    sound.stop();
    sound.prepare(path);
    sound.play(path, true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 5000);
    const qint64 resumed = nowNs();
    m_server.signal(SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(resumed) > 0, 10000);
    sound.stop();
}

void TestSoundPlayer::hungServerCountsAsThere()
{
    // Asked at arming: a server that hangs is there, and plays once it goes on; the question
    // comes back instead of waiting for it.
    QVERIFY(createSoundOutput()->probe());
    m_server.signal(SIGSTOP);
    auto goOn = qScopeGuard([this] { m_server.signal(SIGCONT); });
    QVERIFY(createSoundOutput()->probe());
}

void TestSoundPlayer::rungWhileStreamOpens()
{
    // Armed anew (another sound) while the server is slow: the stream that holds the sound
    // ready is still being opened when the alarm rings, and must sound once it is open.
    const QString first = tone(QStringLiteral("first.wav"), 0.5);
    const QString second = tone(QStringLiteral("second.wav"), 0.5, 660);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(first);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == first, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(player.output.isServerUp() && player.output.isOpen(), 10000);
    m_server.signal(SIGSTOP);
    sound.prepare(second);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == second, 10000);
    QVERIFY(player.output.isOpen());
    sound.play(second, true);
    QVERIFY(sound.isPlaying());
    const qint64 resumed = nowNs();
    m_server.signal(SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(resumed) > 0, 10000);
    sound.stop();
}

void TestSoundPlayer::serverRestartBetweenAlarms()
{
    const QString path = tone(QStringLiteral("restart.wav"), 0.5);
    QVERIFY(!path.isEmpty());
    Player player;
    SoundPlayer &sound = player.sound;
    qint64 start = nowNs();
    sound.play(path, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    sound.stop();

    killServer();
    QVERIFY(startServer());

    start = nowNs();
    sound.play(path, true);
    QVERIFY(sound.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    QTRY_VERIFY(player.sounding());
    QCOMPARE(sound.currentSource(), path);
    sound.stop();
}

void TestSoundPlayer::noServerAtAll()
{
    const QString path = tone(QStringLiteral("nobody.wav"), 0.5);
    QVERIFY(!path.isEmpty());
    killServer();
    // Nothing takes the connection: no server, as arming is told.
    QVERIFY(!createSoundOutput()->probe());

    soundWarnings = 0;
    Player player;
    SoundPlayer &sound = player.sound;
    sound.prepare(path);
    QTRY_VERIFY_WITH_TIMEOUT(sound.prepared() && sound.prepared()->source == path, 10000);
    sound.play(path, true);
    // It returns, keeps trying without holding up the event loop, and stops when told.
    QVERIFY(sound.isPlaying());
    bool ticked = false;
    QTimer::singleShot(1000, this, [&ticked] { ticked = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ticked, 10000);
    QVERIFY(!player.sounding());
    // One warning says it, not one per attempt.
    QCOMPARE(soundWarnings.loadRelaxed(), 1);
    sound.stop();
    QVERIFY(!sound.isPlaying());

    // Once the server is there again, the next alarm rings.
    QVERIFY(startServer());
    const qint64 start = nowNs();
    sound.play(path, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.onsetAfter(start) > 0, 10000);
    sound.stop();
}

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "TestSoundPlayer.moc"
