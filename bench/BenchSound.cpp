#include "SoundOutput.h"
#include "SoundPlayer.h"
#include "fixtures/SoundRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// How fast and how cleanly the alarm rings, on a private PulseAudio and a private PipeWire
// (with WirePlumber and pipewire-pulse), each heard on the monitor of a null sink: for 20
// alarms, the alarm tick (play) to the first audible sample, the seams of a looped sound, and
// stop to silence; then the gaps that paplay, a client that is not ours, meets playing the
// same tone in one piece. Prints figures; sets no pass mark.
//   ./build/bench/bench_sound                 both servers
//   ./build/bench/bench_sound pipewire        one of them
//   ./build/bench/bench_sound fresh           a new stream opened at the alarm, instead of
//                                             the one held corked since arming

using namespace soundrig;

namespace {

constexpr int Alarms = 20;
constexpr double ToneSeconds = 0.5;
constexpr int Rounds = 4;
constexpr int WideAlarms = 10;

// How long each alarm waits armed before it rings; KIKRIK_BENCH_ARMED_MS sets it for the
// runs with the stream held corked (a sink suspends after 5 s of silence).
int armedMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("KIKRIK_BENCH_ARMED_MS", &ok);
    return ok ? ms : 2000;
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(500);
    }
    return true;
}

QString summary(std::vector<double> values)
{
    if (values.empty())
        return QStringLiteral("no values");
    std::sort(values.begin(), values.end());
    return QStringLiteral("median %1 ms, max %2 ms, min %3 ms")
        .arg(values[values.size() / 2], 0, 'f', 1)
        .arg(values.back(), 0, 'f', 1)
        .arg(values.front(), 0, 'f', 1);
}

struct Gaps
{
    qint64 samples = 0;
    qint64 runs = 0;
    int heard = 0;
};

// The seams' yardstick: the tone in one piece as long as the looped rounds, played by
// PulseAudio's own paplay while the monitor records in chunks of the given length. A gap it
// meets too is the server's or the machine's, not the program's feeding.
Gaps referenceGaps(const QString &longTone, double seconds, int chunkMs, int plays)
{
    Gaps gaps;
    Recorder recorder(chunkMs);
    if (!recorder.start())
        return gaps;
    for (int play = 0; play < plays; ++play) {
        const qint64 started = nowNs();
        QProcess paplay;
        paplay.start(QStringLiteral("paplay"), {longTone});
        if (!spinUntil([&] { return recorder.onsetAfter(started) > 0; }, 5000)) {
            paplay.waitForFinished(10000);
            continue;
        }
        ++gaps.heard;
        const qint64 onset = recorder.onsetAfter(started);
        // From the first whole chunk, to a chunk before the end.
        const qint64 from = onset + qint64(chunkMs + 5) * 1'000'000;
        const qint64 until = onset + qint64(seconds * 1e9) - qint64(chunkMs + 5) * 1'000'000;
        spinUntil([&] { return recorder.latestNs() > until + 50'000'000; }, 10000);
        for (const auto &run : Recorder::quietRuns(recorder.between(from, until), 2))
            gaps.samples += run.second, ++gaps.runs;
        spinUntil([&] { return paplay.state() == QProcess::NotRunning; }, 10000);
    }
    recorder.stop();
    return gaps;
}

void bench(Server::Kind kind, const QString &tone, const QString &longTone, bool holdStreamReady)
{
    Server server(kind);
    Recorder recorder;
    QString error;
    if (!server.init(&error) || !recorder.start()) {
        std::printf("%s: does not start (%s)\n", qPrintable(Server::name(kind)), qPrintable(error));
        return;
    }
    std::vector<double> onsets, silences;
    qint64 gapSamples = 0, gapRuns = 0;
    int unheard = 0;
    for (int alarm = 0; alarm < Alarms; ++alarm) {
        SoundPlayer::Timing timing;
        timing.holdStreamReady = holdStreamReady;
        SoundPlayer sound(createSoundOutput(), timing);
        // Armed: decoded and connected, as a minute before the alarm.
        sound.prepare(tone);
        spinUntil([&] { return sound.prepared() && sound.output().isServerUp(); }, 10000);
        spinUntil([] { return false; }, holdStreamReady ? armedMs() : 200);
        const qint64 tick = nowNs();
        sound.play(tone, true);
        if (!spinUntil([&] { return recorder.onsetAfter(tick) > 0; }, 5000)) {
            ++unheard;
            sound.stop();
            continue;
        }
        const qint64 onset = recorder.onsetAfter(tick);
        onsets.push_back(double(onset - tick) / 1e6);
        // The looped rounds, sample for sample: any quiet run of two or more samples.
        const qint64 until = onset + qint64(Rounds * ToneSeconds * 1e9);
        spinUntil([&] { return recorder.latestNs() > until + 50'000'000; }, 10000);
        for (const auto &run : Recorder::quietRuns(recorder.between(onset + 10'000'000, until), 2))
            gapSamples += run.second, ++gapRuns;
        const qint64 stopped = nowNs();
        sound.stop();
        spinUntil([&] { return recorder.latestNs() > stopped + 500'000'000; }, 10000);
        const qint64 last = recorder.lastAudible(stopped, stopped + 500'000'000);
        silences.push_back(last < 0 ? 0.0 : double(last - stopped) / 1e6);
    }
    recorder.stop();

    // The seams once more, recorded in 20 ms chunks: on PipeWire the 5 ms ones set the whole
    // graph's quantum to 256 samples, and at that size a busy machine drops a quantum of
    // silence into the sink now and then although the stream reports no underflow; a
    // desktop's own clients rarely ask for so little.
    qint64 wideGapSamples = 0, wideGapRuns = 0;
    Recorder wide(20);
    const bool wideStarted = wide.start();
    for (int alarm = 0; wideStarted && alarm < WideAlarms; ++alarm) {
        SoundPlayer::Timing timing;
        timing.holdStreamReady = holdStreamReady;
        SoundPlayer sound(createSoundOutput(), timing);
        sound.prepare(tone);
        spinUntil([&] { return sound.prepared() && sound.output().isServerUp(); }, 10000);
        spinUntil([] { return false; }, 200);
        const qint64 tick = nowNs();
        sound.play(tone, true);
        if (!spinUntil([&] { return wide.onsetAfter(tick) > 0; }, 5000)) {
            sound.stop();
            continue;
        }
        const qint64 onset = wide.onsetAfter(tick);
        const qint64 until = onset + qint64(Rounds * ToneSeconds * 1e9);
        spinUntil([&] { return wide.latestNs() > until + 50'000'000; }, 10000);
        // From the first whole chunk: the onset is only known to within one.
        for (const auto &run : Recorder::quietRuns(wide.between(onset + 25'000'000, until), 2))
            wideGapSamples += run.second, ++wideGapRuns;
        sound.stop();
    }

    std::printf("%s, %d alarms (a prepared 0.5 s tone, looped%s; the monitor delivers 5 ms "
                "chunks, so figures are late by up to 5 ms):\n",
                qPrintable(Server::name(kind)), Alarms,
                holdStreamReady ? ", its stream held corked since arming"
                                : ", a new stream opened at the alarm");
    std::printf("  onset after the alarm tick:  %s%s\n", qPrintable(summary(onsets)),
                unheard ? qPrintable(QStringLiteral(" (%1 not heard)").arg(unheard)) : "");
    std::printf("  loop seams (%d rounds each): %lld gap samples in %lld gaps\n", Rounds,
                static_cast<long long>(gapSamples), static_cast<long long>(gapRuns));
    if (wideStarted)
        std::printf("  the same in 20 ms chunks:    %lld gap samples in %lld gaps (%d alarms)\n",
                    static_cast<long long>(wideGapSamples), static_cast<long long>(wideGapRuns),
                    WideAlarms);
    std::printf("  stop to silence:             %s\n", qPrintable(summary(silences)));
    std::fflush(stdout);
    for (const int chunkMs : {5, 20}) {
        const Gaps gaps = referenceGaps(longTone, Rounds * ToneSeconds, chunkMs, WideAlarms);
        std::printf("  paplay, a %.1f s tone in one piece, in %d ms chunks: %lld gap samples in "
                    "%lld gaps (%d of %d plays heard)\n",
                    Rounds * ToneSeconds, chunkMs, static_cast<long long>(gaps.samples),
                    static_cast<long long>(gaps.runs), gaps.heard, WideAlarms);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    const QString longTone = dir.filePath(QStringLiteral("tone-long.wav"));
    if (!makeTone(tone, ToneSeconds) || !makeTone(longTone, Rounds * ToneSeconds)) {
        std::printf("sox is missing: run ./setup.sh test\n");
        return 1;
    }
    QStringList args = app.arguments().mid(1);
    const bool corked = args.removeAll(QStringLiteral("fresh")) == 0;
    if (args.isEmpty() || args.contains(QStringLiteral("pulseaudio")))
        bench(Server::PulseAudio, tone, longTone, corked);
    if (args.isEmpty() || args.contains(QStringLiteral("pipewire")))
        bench(Server::PipeWire, tone, longTone, corked);
    return 0;
}
