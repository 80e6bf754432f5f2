#include "SoundPlayer.h"
#include "fakes/FakeSoundOutput.h"
#include "fixtures/SoundWarnings.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// A 16-bit mono 8 kHz WAV whose samples count up, so that each one is told from the others.
QByteArray rampWav(int frames)
{
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        char b[2];
        qToLittleEndian(qint16(i * 7 - 16000), b);
        data.append(b, 2);
    }
    auto le = [](auto v) {
        char b[sizeof(v)];
        qToLittleEndian(v, b);
        return QByteArray(b, sizeof(v));
    };
    return "RIFF" + le(quint32(36 + data.size())) + "WAVEfmt " + le(quint32(16)) + le(quint16(1)) +
           le(quint16(1)) + le(quint32(8000)) + le(quint32(16000)) + le(quint16(2)) +
           le(quint16(16)) + "data" + le(quint32(data.size())) + data;
}

constexpr SoundPlayer::Timing Fast{50, 400, false};
constexpr SoundPlayer::Timing HeldReady{50, 400, true};
// A server lost this long ago is waited for before the device plays.
constexpr int Grace = 300;
constexpr SoundPlayer::Timing WithDevice{50, 400, true, Grace};

} // namespace

// When the player reaches the sound server, tries it again and lets it go, over an output the
// test plays: no server is needed, and every situation comes on cue.
class TestSoundPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void offNeverTouchesServer();
    void armedSoundIsHeldReady();
    void retriesWhileWanted_data();
    void retriesWhileWanted();
    void ringsTheMomentServerComes_data();
    void ringsTheMomentServerComes();
    void hungServerIsWaitedFor();
    void ringingBeforeDecodedPlaysWhenDecoded();
    void stopLetsEverythingGo();
    void playedOnceEnds();
    void ringWrapsWithoutGap_data();
    void ringWrapsWithoutGap();
    void deviceRingsWhereNoServerAnswers_data();
    void deviceRingsWhereNoServerAnswers();
    void serverTakesOverFromDevice();
    void neitherAnswersBothTriedAgain();
    void canPlayAsksServerThenDevice_data();
    void canPlayAsksServerThenDevice();
    void transitions_data();
    void transitions();

private:
    struct Rig
    {
        FakeSoundOutput *output;
        std::unique_ptr<SoundPlayer> player;
        FakeSoundOutput *device = nullptr;
    };
    Rig rig(SoundPlayer::Timing timing = Fast)
    {
        auto output = std::make_unique<FakeSoundOutput>();
        FakeSoundOutput *raw = output.get();
        return {raw, std::make_unique<SoundPlayer>(std::move(output), timing)};
    }
    // A stream plays now: where the state says, on an output that holds it.
    static bool sounding(const Rig &r)
    {
        switch (r.player->state()) {
        case SoundPlayer::State::OnServer:
            return r.output->isOpen();
        case SoundPlayer::State::OnDevice:
            return r.device && r.device->isOpen();
        default:
            return false;
        }
    }
    static bool onDevice(const Rig &r) { return r.player->state() == SoundPlayer::State::OnDevice; }
    // A server and the sound device beside it.
    Rig rigWithDevice()
    {
        auto output = std::make_unique<FakeSoundOutput>();
        auto device = std::make_unique<FakeSoundOutput>();
        Rig r{output.get(), nullptr, device.get()};
        r.player = std::make_unique<SoundPlayer>(std::move(output), std::move(device), WithDevice);
        return r;
    }

    QTemporaryDir m_dir;
    QString m_wav;
};

void TestSoundPolicy::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_wav = m_dir.filePath(QStringLiteral("ramp.wav"));
    QFile file(m_wav);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(rampWav(4000));
    countSoundWarnings();
}

void TestSoundPolicy::init()
{
    soundWarnings = 0;
}

void TestSoundPolicy::offNeverTouchesServer()
{
    // Made, as at every start, but never armed; and after an alarm that was stopped.
    Rig r = rig();
    QTest::qWait(200);
    QVERIFY(r.output->attemptsMs.empty());

    r.player->prepare(m_wav);
    QTRY_VERIFY(r.output->isServerUp());
    r.player->stop();
    const size_t attempts = r.output->attemptsMs.size();
    QVERIFY(!r.output->isServerUp());
    QTest::qWait(600);
    QCOMPARE(r.output->attemptsMs.size(), attempts);
}

void TestSoundPolicy::armedSoundIsHeldReady()
{
    Rig r = rig(HeldReady);
    r.player->prepare(m_wav);
    QTRY_VERIFY(r.output->isOpen());
    // Opened ahead, filled and held back; the alarm only lets it go.
    QVERIFY(r.output->corked);
    QCOMPARE(r.output->format.rate, 8000);
    QCOMPARE(r.output->format.channels, 1);
    r.player->play(m_wav, false);
    QCOMPARE(r.output->opens, 1);
    QCOMPARE(r.output->resumes, 1);
    QVERIFY(!r.output->corked);
    QVERIFY(sounding(r));
    QCOMPARE(r.player->currentSource(), m_wav);
}

void TestSoundPolicy::retriesWhileWanted_data()
{
    QTest::addColumn<bool>("ringing");
    QTest::newRow("armed") << false;
    QTest::newRow("ringing") << true;
}

void TestSoundPolicy::retriesWhileWanted()
{
    QFETCH(bool, ringing);
    Rig r = rig();
    r.output->reachable = false;
    if (ringing)
        r.player->play(m_wav, true);
    else
        r.player->prepare(m_wav);
    QTRY_VERIFY_WITH_TIMEOUT(r.output->attemptsMs.size() >= 3, 5000);
    const auto &at = r.output->attemptsMs;
    // No faster than asked (after the attempts that arming or ringing and the end of the
    // decoding start at once).
    QTRY_VERIFY_WITH_TIMEOUT(r.output->attemptsMs.size() >= 6, 5000);
    for (size_t i = 3; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        // (A coarse timer may fire 5 % early.)
        const int interval = ringing ? Fast.retryWhileRingingMs : Fast.retryWhileArmedMs;
        QVERIFY2(gap >= interval * 95 / 100 - 2,
                 qPrintable(QStringLiteral("attempt %1 after %2 ms").arg(i).arg(gap)));
    }
    // However many attempts, one warning.
    QCOMPARE(soundWarnings.loadRelaxed(), 1);
}

void TestSoundPolicy::ringsTheMomentServerComes_data()
{
    QTest::addColumn<bool>("lostWhileRinging");
    QTest::newRow("absent at the alarm") << false;
    QTest::newRow("lost while ringing") << true;
}

void TestSoundPolicy::ringsTheMomentServerComes()
{
    QFETCH(bool, lostWhileRinging);
    Rig r = rig();
    r.player->prepare(m_wav);
    QTRY_VERIFY(r.player->prepared());
    QTRY_VERIFY(r.output->isServerUp());
    if (lostWhileRinging) {
        r.player->play(m_wav, true);
        QVERIFY(sounding(r));
        r.output->reachable = false;
        r.output->lose();
    } else {
        r.output->reachable = false;
        r.output->lose();
        r.player->play(m_wav, true);
    }
    QVERIFY(!sounding(r));
    QVERIFY(r.player->isPlaying());
    const size_t attempts = r.output->attemptsMs.size();
    QTRY_VERIFY(r.output->attemptsMs.size() > attempts + 2);
    // Back: the attempt that finds it opens the stream, playing, in the same turn.
    const int opens = r.output->opens;
    r.output->reachable = true;
    QTRY_VERIFY_WITH_TIMEOUT(r.output->isServerUp(), 2000);
    QVERIFY(r.output->isOpen());
    QVERIFY(!r.output->corked);
    QVERIFY(sounding(r));
    QCOMPARE(r.output->opens, opens + 1);
}

void TestSoundPolicy::hungServerIsWaitedFor()
{
    Rig r = rig();
    r.output->hung = true;
    r.player->prepare(m_wav);
    r.player->play(m_wav, true);
    QTRY_VERIFY(r.player->prepared());
    QTest::qWait(300);
    // One attempt under way is not started over and over.
    QCOMPARE(r.output->attemptsMs.size(), size_t(1));
    r.output->answer();
    QVERIFY(r.output->isOpen());
    QVERIFY(!r.output->corked);
}

void TestSoundPolicy::ringingBeforeDecodedPlaysWhenDecoded()
{
    Rig r = rig();
    r.player->prepare(m_wav);
    r.player->play(m_wav, false);
    QVERIFY(r.player->isPlaying());
    QTRY_VERIFY(sounding(r));
    QCOMPARE(r.player->currentSource(), m_wav);
    QVERIFY(!r.output->corked);
}

void TestSoundPolicy::stopLetsEverythingGo()
{
    Rig r = rig();
    r.player->prepare(m_wav);
    QTRY_VERIFY(r.player->prepared());
    r.player->play(m_wav, true);
    QVERIFY(r.output->isOpen());
    std::weak_ptr<const Sound> sound = r.player->prepared();
    QVERIFY(!sound.expired());
    r.player->stop();
    // After the alarm no sound is kept and the server is let go until the next arming.
    QVERIFY(sound.expired());
    QVERIFY(!r.output->isOpen());
    QVERIFY(r.output->disconnects > 0);
    QVERIFY(!r.player->isPlaying());
}

void TestSoundPolicy::playedOnceEnds()
{
    Rig r = rig(HeldReady);
    r.player->prepare(m_wav);
    QTRY_VERIFY(r.output->isOpen());
    r.player->play(m_wav, false);
    // The corked stream read ahead as a loop; the alarm says once.
    std::vector<float> out(12000);
    QCOMPARE(r.output->source->read(out.data(), 12000), qint64(4000));
    QVERIFY(r.player->isPlaying());
    r.output->end();
    QVERIFY(!r.player->isPlaying());
}

void TestSoundPolicy::ringWrapsWithoutGap_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("smaller than the sound") << 333;
    QTest::newRow("the sound's length") << 1000;
    QTest::newRow("longer than the sound") << 2501;
}

void TestSoundPolicy::ringWrapsWithoutGap()
{
    QFETCH(int, chunk);
    auto sound = std::make_shared<Sound>();
    sound->format = {48000, 2};
    for (int i = 0; i < 2000; ++i)
        sound->samples.push_back(float(i));
    SoundRing ring(sound, true);
    std::vector<float> heard;
    std::vector<float> buffer(size_t(chunk) * 2);
    while (heard.size() < 20000) {
        QCOMPARE(ring.read(buffer.data(), chunk), qint64(chunk));
        heard.insert(heard.end(), buffer.begin(), buffer.end());
    }
    // Round after round, sample for sample.
    for (size_t i = 0; i < heard.size(); ++i)
        QCOMPARE(heard[i], float(i % 2000));
    // Told to stop looping, it ends with the round.
    ring.setLoop(false);
    qint64 rest = 0;
    for (qint64 got = chunk; got == chunk;)
        rest += got = ring.read(buffer.data(), chunk);
    QCOMPARE(rest, qint64((1000 - (heard.size() / 2) % 1000) % 1000));
}

void TestSoundPolicy::deviceRingsWhereNoServerAnswers_data()
{
    QTest::addColumn<bool>("serverEverUp");
    QTest::addColumn<int>("lostBeforeAlarmMs");
    QTest::newRow("no server at all") << false << 0;
    QTest::newRow("server lost long before") << true << Grace * 2;
    QTest::newRow("server lost just before") << true << 0;
}

void TestSoundPolicy::deviceRingsWhereNoServerAnswers()
{
    QFETCH(bool, serverEverUp);
    QFETCH(int, lostBeforeAlarmMs);
    Rig r = rigWithDevice();
    r.output->reachable = serverEverUp;
    r.player->prepare(m_wav);
    QTRY_VERIFY(r.player->prepared());
    QElapsedTimer sinceLoss;
    if (serverEverUp) {
        QTRY_VERIFY(r.output->isServerUp());
        r.output->reachable = false;
        r.output->lose();
        sinceLoss.start();
        if (lostBeforeAlarmMs > 0)
            QTest::qWait(lostBeforeAlarmMs);
    }
    // The device is not held while the alarm waits.
    QVERIFY(r.device->attemptsMs.empty());
    QVERIFY(!r.device->isOpen());

    r.player->play(m_wav, true);
    QTRY_VERIFY_WITH_TIMEOUT(r.device->isOpen(), 5000);
    QVERIFY(onDevice(r));
    QVERIFY(sounding(r));
    QVERIFY(!r.device->corked);
    QCOMPARE(r.device->format.rate, 8000);
    // A server that went only a moment ago was given its time to come back first.
    if (serverEverUp && lostBeforeAlarmMs == 0)
        QVERIFY2(sinceLoss.elapsed() >= Grace * 95 / 100,
                 qPrintable(QStringLiteral("the device played %1 ms after the server went")
                                .arg(sinceLoss.elapsed())));
    // The looped sound plays on the device as it would through a server.
    std::vector<float> out(12000);
    QCOMPARE(r.device->source->read(out.data(), 12000), qint64(12000));
    // And the server is still tried.
    const size_t attempts = r.output->attemptsMs.size();
    QTRY_VERIFY(r.output->attemptsMs.size() > attempts + 1);

    r.player->stop();
    QVERIFY(!r.device->isOpen());
    QVERIFY(r.device->disconnects > 0);
    QVERIFY(!onDevice(r));
}

void TestSoundPolicy::serverTakesOverFromDevice()
{
    Rig r = rigWithDevice();
    r.output->reachable = false;
    r.player->prepare(m_wav);
    QTRY_VERIFY(r.player->prepared());
    r.player->play(m_wav, true);
    QTRY_VERIFY(r.device->isOpen());

    r.output->reachable = true;
    QTRY_VERIFY_WITH_TIMEOUT(r.output->isOpen(), 2000);
    // One place plays at a time: the device is let go as the server takes the sound.
    QVERIFY(!r.device->isOpen());
    QVERIFY(!r.output->corked);
    QVERIFY(!onDevice(r));
    QVERIFY(sounding(r));
    // The server going again later hands the sound back to the device, after its grace.
    r.output->reachable = false;
    r.output->lose();
    QTRY_VERIFY_WITH_TIMEOUT(r.device->isOpen(), 5000);
    QVERIFY(onDevice(r));
}

void TestSoundPolicy::neitherAnswersBothTriedAgain()
{
    Rig r = rigWithDevice();
    r.output->reachable = false;
    r.device->reachable = false;
    r.player->prepare(m_wav);
    QTRY_VERIFY(r.player->prepared());
    r.player->play(m_wav, false);
    QTRY_VERIFY_WITH_TIMEOUT(r.device->attemptsMs.size() >= 3, 5000);
    QTRY_VERIFY(r.output->attemptsMs.size() >= 3);
    QVERIFY(r.player->isPlaying());
    QVERIFY(!sounding(r));
    // One warning for the server and one for the device, however many attempts.
    QCOMPARE(soundWarnings.loadRelaxed(), 2);
    // A device that comes (a card plugged in) rings.
    r.device->reachable = true;
    QTRY_VERIFY_WITH_TIMEOUT(r.device->isOpen(), 2000);
    QVERIFY(sounding(r));
}

void TestSoundPolicy::canPlayAsksServerThenDevice_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("deviceProbes");
    QTest::newRow("server") << true << false << true << 0;
    QTest::newRow("device only") << false << true << true << 1;
    QTest::newRow("neither") << false << false << false << 1;
}

void TestSoundPolicy::canPlayAsksServerThenDevice()
{
    QFETCH(bool, server);
    QFETCH(bool, device);
    QFETCH(bool, expected);
    QFETCH(int, deviceProbes);
    Rig r = rigWithDevice();
    r.output->reachable = server;
    r.device->reachable = device;
    QCOMPARE(r.player->canPlay(), expected);
    QCOMPARE(r.output->probes, 1);
    QCOMPARE(r.device->probes, deviceProbes);
    // A server the player is connected to is not asked again.
    r.player->prepare(m_wav);
    if (server) {
        QTRY_VERIFY(r.output->isServerUp());
        QVERIFY(r.player->canPlay());
        QCOMPARE(r.output->probes, 1);
    }
    // Asking opens nothing: the device stays free while the alarm waits.
    QVERIFY(!r.device->isOpen());
    QVERIFY(r.device->attemptsMs.empty());
}

void TestSoundPolicy::transitions_data()
{
    // What happens, in words, each waited for where it takes a while: prepare, decoded (the
    // decoding is done), up (the server is reached), noserver (none answers from the start),
    // play (in a loop), once, heard (a stream plays), lose (the server goes), back (it
    // answers again), fail (the stream fails), end (it played to its end), stop.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<SoundPlayer::State>("state");
    using S = SoundPlayer::State;
    QTest::newRow("made") << "" << false << S::Off;
    QTest::newRow("armed") << "prepare decoded" << false << S::Armed;
    QTest::newRow("ringing before the decoding is done")
        << "prepare play" << false << S::WaitingForSound;
    QTest::newRow("ringing through the server")
        << "prepare decoded up play" << false << S::OnServer;
    QTest::newRow("armed again while ringing")
        << "prepare decoded up play prepare" << false << S::OnServer;
    QTest::newRow("ringing, no server, no device")
        << "noserver prepare decoded play" << false << S::WaitingForOutput;
    QTest::newRow("ringing on the device")
        << "noserver prepare decoded play heard" << true << S::OnDevice;
    QTest::newRow("server lost while ringing")
        << "prepare decoded up play heard lose" << false << S::WaitingForOutput;
    QTest::newRow("server back while ringing")
        << "prepare decoded up play heard lose back heard" << false << S::OnServer;
    QTest::newRow("server takes over from the device")
        << "noserver prepare decoded play heard back" << true << S::OnServer;
    QTest::newRow("stream failed")
        << "prepare decoded up play heard fail" << false << S::WaitingForOutput;
    QTest::newRow("played once to its end")
        << "prepare decoded up once heard end" << false << S::Armed;
    QTest::newRow("stopped") << "prepare decoded up play heard stop" << false << S::Off;
    QTest::newRow("stopped on the device")
        << "noserver prepare decoded play heard stop" << true << S::Off;
}

void TestSoundPolicy::transitions()
{
    QFETCH(QString, steps);
    QFETCH(bool, withDevice);
    QFETCH(SoundPlayer::State, state);
    Rig r = withDevice ? rigWithDevice() : rig();
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step == u"prepare") {
            r.player->prepare(m_wav);
        } else if (step == u"decoded") {
            QTRY_VERIFY(r.player->prepared());
        } else if (step == u"up") {
            QTRY_VERIFY(r.output->isServerUp());
        } else if (step == u"noserver") {
            r.output->reachable = false;
        } else if (step == u"play" || step == u"once") {
            r.player->play(m_wav, step == u"play");
        } else if (step == u"heard") {
            QTRY_VERIFY_WITH_TIMEOUT(sounding(r), 5000);
        } else if (step == u"lose") {
            r.output->reachable = false;
            r.output->lose();
        } else if (step == u"back") {
            r.output->reachable = true;
        } else if (step == u"fail") {
            r.output->stop();
            Q_EMIT r.output->streamFailed();
        } else if (step == u"end") {
            r.output->end();
        } else if (step == u"stop") {
            r.player->stop();
        } else {
            QFAIL(qPrintable(QStringLiteral("no step %1").arg(step)));
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(r.player->state(), state, 5000);
    // Ringing is what isPlaying() tells the window.
    const bool ringing = state != SoundPlayer::State::Off && state != SoundPlayer::State::Armed;
    QCOMPARE(r.player->isPlaying(), ringing);
    // Only the state that says so has a stream playing, and on the output it names.
    QCOMPARE(sounding(r),
             state == SoundPlayer::State::OnServer || state == SoundPlayer::State::OnDevice);
    if (r.device && state != SoundPlayer::State::OnDevice)
        QVERIFY(!r.device->isOpen());
}

QTEST_GUILESS_MAIN(TestSoundPolicy)
#include "TestSoundPolicy.moc"
