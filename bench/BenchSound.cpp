#include "LegacyPlayer.h"
#include "SoundPlayer.h"
#include "WavDecoder.h"
#include "sound/PulseRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>
#include <vector>

// How fast and how cleanly the alarm rings, heard on the monitor of a private PulseAudio null
// sink: play call to first audible sample, the seams of a loop, stop to silence, and what
// the sound costs in memory. Prints figures; sets no pass mark.
//   ./build/bench/bench_sound

using namespace pulserig;

namespace {

constexpr int Alarms = 20;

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

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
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

// The longest run of quiet samples near each round boundary (0: none of two or more).
QString seams(const Recorder &recorder, qint64 onset, double seconds, int rounds)
{
    QStringList gaps;
    for (int k = 1; k <= rounds; ++k) {
        const qint64 boundary = onset + qint64(k * seconds * 1e9);
        const auto samples = recorder.between(boundary - 50'000'000, boundary + 50'000'000);
        qint64 longest = 0;
        for (const auto &run : Recorder::quietRuns(samples, 2))
            longest = std::max(longest, run.second);
        gaps << QString::number(longest);
    }
    return gaps.join(QLatin1Char(' '));
}

// Every quiet stretch of two samples or more while a loop plays, in ms.
QString quietStretches(const Recorder &recorder, qint64 from, qint64 to)
{
    QStringList out;
    for (const auto &run : Recorder::quietRuns(recorder.between(from, to), 2))
        out << QString::number(double(run.second) * 1000 / Rate, 'f', 0);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QLatin1Char(' '));
}

bool waitRecorded(const Recorder &recorder, qint64 ns)
{
    return spinUntil([&] { return recorder.latestNs() >= ns; }, 10000);
}

QString memoryLine()
{
    QFile status(QStringLiteral("/proc/self/status"));
    QString rss;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                rss = QString::fromLatin1(line.mid(6).trimmed());
        }
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    const bool gst = maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgstreamer-1.0");
    return QStringLiteral("RSS %1, GStreamer %2")
        .arg(rss, gst ? QStringLiteral("loaded") : QStringLiteral("not loaded"));
}

// Context switches of each thread of this process so far: each is a wake-up.
QHash<QString, qint64> wakeUps()
{
    QHash<QString, qint64> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                threads[task] += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return threads;
}

// Wake-ups per second of the whole process while its event loop waits for `seconds`
// (threads that end meanwhile are left out, threads that start count in full).
double idleWakeUps(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const QHash<QString, qint64> before = wakeUps();
    loop.exec();
    const QHash<QString, qint64> after = wakeUps();
    qint64 total = 0;
    for (auto it = after.begin(); it != after.end(); ++it)
        total += it.value() - before.value(it.key(), 0);
    return double(total) / seconds;
}

// One way of playing in a process of its own, for its memory and its set-up cost.
int child(const QString &mode, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    if (mode == QStringLiteral("idle")) {
        const double idle = idleWakeUps(5);
        std::printf("  nothing played:           %s; idle %.1f wake-ups/s\n",
                    qPrintable(memoryLine()), idle);
    } else if (mode == QStringLiteral("sink")) {
        SoundPlayer sound;
        sound.prepare(path);
        spinUntil([&] { return sound.prepared() != nullptr; }, 10000);
        const double prepared = double(timer.nsecsElapsed()) / 1e6;
        const QString afterPrepare = memoryLine();
        sound.play(path, true);
        spinFor(1000);
        sound.stop();
        spinFor(200);
        const QString afterRinging = memoryLine();
        const double idle = idleWakeUps(5);
        std::printf("  decoded + QAudioSink:     prepare (first in the process) %.1f ms; "
                    "after it %s; after ringing %s; then idle %.1f wake-ups/s\n",
                    prepared, qPrintable(afterPrepare), qPrintable(afterRinging), idle);
    } else {
        LegacyPlayer legacy;
        legacy.play(QUrl::fromLocalFile(path), true);
        spinFor(1500);
        legacy.stop();
        spinFor(200);
        const QString afterRinging = memoryLine();
        const double idle = idleWakeUps(5);
        std::printf("  QMediaPlayer (before):    after ringing %s; then idle %.1f wake-ups/s\n",
                    qPrintable(afterRinging), idle);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QStringLiteral("--child"))
        return child(args.at(2), args.at(3));

    Server server;
    Recorder recorder;
    QString error;
    if (!server.init(&error) || !recorder.start()) {
        std::fprintf(stderr, "no private sound server: %s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;
    const QString half = dir.filePath(QStringLiteral("half.wav"));
    const QString three = dir.filePath(QStringLiteral("three.wav"));
    const QString changed = dir.filePath(QStringLiteral("changed.wav"));
    if (!makeTone(half, 0.5) || !makeTone(three, 3.0) || !makeTone(changed, 0.5, 660)) {
        std::fprintf(stderr, "sox cannot write the tones\n");
        return 1;
    }
    std::printf("Private PulseAudio null sink at %d Hz, its monitor recorded with parec "
                "(5 ms chunks; a sample counts from the arrival of its chunk); tones at half "
                "scale, 48 kHz stereo 16-bit.\n\n",
                Rate);

    // Alarms through the real sound class, prepared when armed as the program does.
    std::vector<double> onsets, calls, silences;
    double cold = 0;
    {
        SoundPlayer sound;
        sound.prepare(half);
        spinUntil([&] { return sound.prepared() != nullptr; }, 10000);
        for (int i = 0; i < Alarms; ++i) {
            spinFor(300);
            const qint64 start = nowNs();
            sound.play(half, true);
            calls.push_back(ms(nowNs() - start));
            if (!spinUntil([&] { return recorder.onsetAfter(start) > 0; }, 5000)) {
                std::printf("alarm %d: nothing heard\n", i + 1);
                continue;
            }
            onsets.push_back(ms(recorder.onsetAfter(start) - start));
            if (i == 0)
                cold = onsets.back();
            spinFor(300);
            const qint64 stopped = nowNs();
            sound.stop();
            waitRecorded(recorder, stopped + 600'000'000);
            const qint64 last = recorder.lastAudible(stopped, stopped + 600'000'000);
            silences.push_back(last < 0 ? 0.0 : ms(last - stopped));
        }
        std::printf(
            "%d alarms, SoundPlayer (decoded when armed, QAudioSink opened at the alarm):\n",
            Alarms);
        std::printf("  play call -> first audible sample: %s (first alarm %.1f ms)\n",
                    qPrintable(summary(onsets)), cold);
        std::printf("  play() returned after:             %s\n", qPrintable(summary(calls)));
        std::printf("  stop -> last audible sample:       %s\n", qPrintable(summary(silences)));

        // A file changed after arming is decoded at the alarm second, off the GUI thread.
        sound.prepare(half);
        spinFor(200);
        const qint64 start = nowNs();
        sound.play(changed, true);
        if (spinUntil([&] { return recorder.onsetAfter(start) > 0; }, 5000))
            std::printf("  a file not prepared (decoded at the alarm): %.1f ms to first sample\n",
                        ms(recorder.onsetAfter(start) - start));
        sound.stop();
        spinFor(300);

        // Five minutes of 16-bit stereo, more than the decoded-size cap: read, cut and
        // decoded at the alarm second, on a worker thread.
        const QString huge = dir.filePath(QStringLiteral("huge.wav"));
        if (makeTone(huge, 300.0)) {
            const qint64 start = nowNs();
            sound.play(huge, true);
            if (spinUntil([&] { return recorder.onsetAfter(start) > 0; }, 20000))
                std::printf("  a %lld MB file not prepared: %.1f ms to first sample (cut to "
                            "%lld MB of audio)\n",
                            QFileInfo(huge).size() / (1024 * 1024),
                            ms(recorder.onsetAfter(start) - start),
                            qint64(WavDecoder::DefaultMaxBytes / (1024 * 1024)));
            sound.stop();
            spinFor(300);
        }

        for (const auto &[path, seconds, rounds] :
             {std::tuple{half, 0.5, 8}, std::tuple{three, 3.0, 2}}) {
            const qint64 start = nowNs();
            sound.play(path, true);
            spinUntil([&] { return recorder.onsetAfter(start) > 0; }, 5000);
            const qint64 onset = recorder.onsetAfter(start);
            waitRecorded(recorder, onset + qint64((rounds * seconds + 0.2) * 1e9));
            sound.stop();
            std::printf("  loop of a %.1f s file, quiet samples at each round boundary: %s\n",
                        seconds, qPrintable(seams(recorder, onset, seconds, rounds)));
            spinFor(300);
        }
    }

    // The player this replaced, once, for the record.
    {
        LegacyPlayer legacy;
        const qint64 start = nowNs();
        legacy.play(QUrl::fromLocalFile(half), true);
        if (spinUntil([&] { return recorder.onsetAfter(start) > 0; }, 5000)) {
            const qint64 onset = recorder.onsetAfter(start);
            waitRecorded(recorder, onset + 4'000'000'000);
            const qint64 stopped = nowNs();
            legacy.stop();
            waitRecorded(recorder, stopped + 600'000'000);
            const qint64 last = recorder.lastAudible(stopped, stopped + 600'000'000);
            std::printf("\nQMediaPlayer per round (the player before), once:\n"
                        "  play call -> first audible sample: %.1f ms\n"
                        "  quiet stretches in 4 s of a 0.5 s loop (ms): %s\n"
                        "  stop -> last audible sample: %.1f ms\n",
                        ms(onset - start),
                        qPrintable(quietStretches(recorder, onset, onset + 4'000'000'000)),
                        last < 0 ? 0.0 : ms(last - stopped));
        } else {
            std::printf("\nQMediaPlayer per round: nothing heard\n");
        }
    }

    std::printf(
        "\nMemory, each in a fresh process (the program links Qt Multimedia either way):\n");
    std::fflush(stdout);
    for (const QString &mode :
         {QStringLiteral("idle"), QStringLiteral("sink"), QStringLiteral("legacy")}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--child"), mode, half});
        process.waitForFinished(30000);
        std::printf("%s", process.readAllStandardOutput().constData());
    }
    return 0;
}
