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
#include <memory>
#include <vector>

// How fast and how cleanly the alarm rings, on a private PulseAudio and a private PipeWire
// (with WirePlumber and pipewire-pulse), each heard on the monitor of a null sink: for 20
// alarms, the alarm tick (play) to the first audible sample, the seams of a looped sound, and
// stop to silence; the seams again in longer chunks; then the gaps that paplay, a client that
// is not ours, meets playing the same tone in one piece. Prints figures; sets no pass mark.
//   ./build/bench/bench_sound                 both servers
//   ./build/bench/bench_sound pipewire        one of them
//   ./build/bench/bench_sound fresh           a new stream opened at the alarm, instead of
//                                             the one held corked since arming

using namespace soundrig;

namespace {

constexpr int Alarms = 20;
constexpr double ToneSeconds = 0.5;
constexpr int Rounds = 4;
constexpr int WideAlarms = 20;
// The recorder's chunk length is also the latency its stream asks for, and on PipeWire the
// graph runs at the smallest quantum any stream asks: 5 ms chunks set 256 samples, 20 ms 512,
// while 100 ms leave it to the program's own stream (which asks for 60 ms), as on a desktop
// where nothing else asks for less. At the small quanta this machine's graph misses a cycle
// now and then, and paplay's tone in one piece meets the same gaps.
constexpr int WideChunksMs[] = {20, 100};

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

// One alarm as the program rings it: a player armed (decoded and connected) for armedForMs,
// then the looped tone played. The alarm tick, and the player to stop; a tick of 0 when the
// recorder heard nothing within 5 s (the player is stopped then).
std::pair<qint64, std::unique_ptr<SoundPlayer>> ring(const QString &tone, bool holdStreamReady,
                                                     const Recorder &recorder, int armedForMs)
{
    SoundPlayer::Timing timing;
    timing.holdStreamReady = holdStreamReady;
    std::unique_ptr<SoundOutput> output = createSoundOutput();
    const SoundOutput &server = *output;
    auto sound = std::make_unique<SoundPlayer>(std::move(output), timing);
    sound->prepare(tone);
    spinUntil([&] { return sound->prepared() && server.isServerUp(); }, 10000);
    spinUntil([] { return false; }, armedForMs);
    const qint64 tick = nowNs();
    sound->play(tone, true);
    if (!spinUntil([&] { return recorder.onsetAfter(tick) > 0; }, 5000)) {
        sound->stop();
        return {0, std::move(sound)};
    }
    return {tick, std::move(sound)};
}

// The program's loop heard in chunks of the given length, each alarm armed as in bench().
Gaps programGaps(const QString &tone, bool holdStreamReady, int chunkMs, int alarms)
{
    Gaps gaps;
    Recorder recorder(chunkMs);
    if (!recorder.start())
        return gaps;
    for (int alarm = 0; alarm < alarms; ++alarm) {
        const auto [tick, sound] = ring(tone, holdStreamReady, recorder, 200);
        if (tick == 0)
            continue;
        ++gaps.heard;
        // From the first whole chunk: the onset is only known to within one.
        const qint64 onset = recorder.onsetAfter(tick);
        const qint64 until = onset + qint64(Rounds * ToneSeconds * 1e9);
        spinUntil([&] { return recorder.latestNs() > until + 50'000'000; }, 10000);
        const qint64 from = onset + qint64(chunkMs + 5) * 1'000'000;
        for (const auto &run : Recorder::quietRuns(recorder.between(from, until), 2))
            gaps.samples += run.second, ++gaps.runs;
        sound->stop();
    }
    recorder.stop();
    return gaps;
}

QString gapLine(const Gaps &gaps, const QString &what)
{
    return QStringLiteral("%1 gap samples in %2 gaps (%3 of %4 %5 heard)")
        .arg(gaps.samples)
        .arg(gaps.runs)
        .arg(gaps.heard)
        .arg(WideAlarms)
        .arg(what);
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
    std::vector<double> arrivals, onsets, silences;
    qint64 gapSamples = 0, gapRuns = 0;
    int unheard = 0;
    for (int alarm = 0; alarm < Alarms; ++alarm) {
        // Armed as a minute before the alarm.
        const auto [tick, sound] =
            ring(tone, holdStreamReady, recorder, holdStreamReady ? armedMs() : 200);
        if (tick == 0) {
            ++unheard;
            continue;
        }
        const qint64 onset = recorder.onsetAfter(tick);
        arrivals.push_back(double(onset - tick) / 1e6);
        onsets.push_back(double(recorder.firstAudibleAfter(tick) - tick) / 1e6);
        // The looped rounds, sample for sample: any quiet run of two or more samples.
        const qint64 until = onset + qint64(Rounds * ToneSeconds * 1e9);
        spinUntil([&] { return recorder.latestNs() > until + 50'000'000; }, 10000);
        for (const auto &run : Recorder::quietRuns(recorder.between(onset + 10'000'000, until), 2))
            gapSamples += run.second, ++gapRuns;
        const qint64 stopped = nowNs();
        sound->stop();
        spinUntil([&] { return recorder.latestNs() > stopped + 500'000'000; }, 10000);
        const qint64 last = recorder.lastAudible(stopped, stopped + 500'000'000);
        silences.push_back(last < 0 ? 0.0 : double(last - stopped) / 1e6);
    }
    recorder.stop();

    // The seams once more in longer chunks, beside paplay's in the same ones: see below.
    std::vector<std::pair<int, Gaps>> wide;
    for (const int chunkMs : WideChunksMs)
        wide.emplace_back(chunkMs, programGaps(tone, holdStreamReady, chunkMs, WideAlarms));

    std::printf("%s, %d alarms (a prepared 0.5 s tone, looped%s; the monitor delivers 5 ms "
                "chunks, so the onset is late by up to 5 ms):\n",
                qPrintable(Server::name(kind)), Alarms,
                holdStreamReady ? ", its stream held corked since arming"
                                : ", a new stream opened at the alarm");
    std::printf("  onset after the alarm tick:  %s%s\n", qPrintable(summary(arrivals)),
                unheard ? qPrintable(QStringLiteral(" (%1 not heard)").arg(unheard)) : "");
    std::printf("    (the chunk that first holds sound arrived then; its first audible sample, "
                "reckoned back from there at the sample rate: %s)\n",
                qPrintable(summary(onsets)));
    std::printf("  loop seams (%d rounds each): %lld gap samples in %lld gaps\n", Rounds,
                static_cast<long long>(gapSamples), static_cast<long long>(gapRuns));
    std::printf("  stop to silence:             %s\n", qPrintable(summary(silences)));
    std::fflush(stdout);
    for (const auto &[chunkMs, gaps] : wide)
        std::printf("  the same in %3d ms chunks:  %s\n", chunkMs,
                    qPrintable(gapLine(gaps, QStringLiteral("alarms"))));
    for (const int chunkMs : {5, 20, 100}) {
        const Gaps gaps = referenceGaps(longTone, Rounds * ToneSeconds, chunkMs, WideAlarms);
        std::printf("  paplay, a %.1f s tone in one piece, in %d ms chunks: %s\n",
                    Rounds * ToneSeconds, chunkMs,
                    qPrintable(gapLine(gaps, QStringLiteral("plays"))));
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
