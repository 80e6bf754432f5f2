#pragma once

// A private PulseAudio server with a 48 kHz null sink, and a recorder on the sink's monitor
// that stamps every sample with the moment it was played, for the sound suite and the bench.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace pulserig {

constexpr int Rate = 48000;
// Every sound played here is a tone at half scale or the program's own sound; the null sink
// gives exact zeros otherwise.
constexpr int Audible = 1000;
// Below this a sample is silence for the gap search: a half-scale tone at up to 1 kHz never
// has two such samples in a row at 48 kHz.
constexpr int Quiet = 100;

// The same clock as QElapsedTimer: CLOCK_MONOTONIC, in nanoseconds.
inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Server
{
public:
    // Points this process (and what it starts) at the server; call once before any Qt sound.
    bool init(QString *error)
    {
        if (!m_dir.isValid())
            return *error = QStringLiteral("no temporary folder"), false;
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        m_socket = runtime + QStringLiteral("/pulse/native");
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toLocal8Bit());
        return start(error);
    }

    bool start(QString *error)
    {
        m_process.setProgram(QStringLiteral("pulseaudio"));
        m_process.setArguments({QStringLiteral("--daemonize=no"),
                                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                                QStringLiteral("--disallow-exit"),
                                QStringLiteral("--load=module-null-sink sink_name=nul rate=48000"),
                                QStringLiteral("--load=module-native-protocol-unix")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted())
            return *error = QStringLiteral("pulseaudio is missing: run ./setup.sh test"), false;
        for (int i = 0; i < 500 && !QFile::exists(m_socket); ++i)
            QThread::msleep(20);
        if (!QFile::exists(m_socket))
            return *error = QStringLiteral("pulseaudio did not open its socket"), false;
        return true;
    }

    // Gone at once, as a crashed server would be.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
        QFile::remove(m_socket);
    }

    ~Server() { kill(); }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_process;
};

class Recorder
{
public:
    struct Chunk
    {
        // When the chunk's last sample was played.
        qint64 endNs;
        std::vector<int16_t> samples;
    };

    ~Recorder() { stop(); }

    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const std::string rate = "--rate=" + std::to_string(Rate);
        const char *argv[] = {"parec",          "-d",         "nul.monitor",  "--raw",
                              "--format=s16le", rate.c_str(), "--channels=1", "--latency-msec=5",
                              nullptr};
        const int spawned =
            posix_spawnp(&m_pid, "parec", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            return false;
        }
        m_fd = fds[0];
        m_thread = std::thread([this] { read(); });
        // The first samples say the stream flows.
        for (int i = 0; i < 500 && total() == 0; ++i)
            QThread::msleep(20);
        return total() > 0;
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    qint64 total() const
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    qint64 latestNs() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks.empty() ? 0 : m_chunks.back().endNs;
    }

    // The samples played from fromNs to toNs as one stretch, and the time of the first.
    std::vector<int16_t> between(qint64 fromNs, qint64 toNs, qint64 *firstNs = nullptr) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<int16_t> out;
        bool started = false;
        for (const Chunk &c : m_chunks) {
            const qint64 n = qint64(c.samples.size());
            const qint64 startNs = c.endNs - (n - 1) * 1'000'000'000 / Rate;
            if (c.endNs < fromNs || startNs > toNs)
                continue;
            for (qint64 i = 0; i < n; ++i) {
                const qint64 t = startNs + i * 1'000'000'000 / Rate;
                if (t < fromNs || t > toNs)
                    continue;
                if (!started && firstNs)
                    *firstNs = t;
                started = true;
                out.push_back(c.samples[size_t(i)]);
            }
        }
        return out;
    }

    // When sound was first heard at the monitor after fromNs: the arrival of the first chunk
    // that holds an audible sample (the monitor delivers 5 ms chunks, so this is late by up
    // to 5 ms rather than early); -1 if none has.
    qint64 onsetAfter(qint64 fromNs, qint64 toNs = std::numeric_limits<qint64>::max()) const
    {
        std::lock_guard lock(m_mutex);
        for (const Chunk &c : m_chunks) {
            if (c.endNs >= fromNs && c.endNs <= toNs && loud(c))
                return c.endNs;
        }
        return -1;
    }

    // When the last chunk holding an audible sample arrived in the stretch; -1 if none did.
    qint64 lastAudible(qint64 fromNs, qint64 toNs) const
    {
        std::lock_guard lock(m_mutex);
        for (auto c = m_chunks.rbegin(); c != m_chunks.rend(); ++c) {
            if (c->endNs >= fromNs && c->endNs <= toNs && loud(*c))
                return c->endNs;
        }
        return -1;
    }

    // Runs of at least minRun quiet samples in the stretch: (start sample index, length).
    static std::vector<std::pair<qint64, qint64>> quietRuns(const std::vector<int16_t> &s,
                                                            qint64 minRun)
    {
        std::vector<std::pair<qint64, qint64>> runs;
        qint64 start = -1;
        for (qint64 i = 0; i <= qint64(s.size()); ++i) {
            const bool quiet = i < qint64(s.size()) && std::abs(int(s[size_t(i)])) < Quiet;
            if (quiet && start < 0)
                start = i;
            if (!quiet && start >= 0) {
                if (i - start >= minRun)
                    runs.emplace_back(start, i - start);
                start = -1;
            }
        }
        return runs;
    }

    static qint64 audibleCount(const std::vector<int16_t> &s)
    {
        return std::count_if(s.begin(), s.end(),
                             [](int16_t v) { return std::abs(int(v)) >= Audible; });
    }

private:
    static bool loud(const Chunk &c)
    {
        return std::any_of(c.samples.begin(), c.samples.end(),
                           [](int16_t v) { return std::abs(int(v)) >= Audible; });
    }

    void read()
    {
        std::vector<char> buffer(8192);
        std::vector<char> pending;
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            const qint64 now = nowNs();
            pending.insert(pending.end(), buffer.begin(), buffer.begin() + got);
            const size_t usable = pending.size() - pending.size() % 2;
            Chunk chunk{now, std::vector<int16_t>(usable / 2)};
            std::memcpy(chunk.samples.data(), pending.data(), usable);
            pending.erase(pending.begin(), pending.begin() + qsizetype(usable));
            std::lock_guard lock(m_mutex);
            m_total += qint64(chunk.samples.size());
            m_chunks.push_back(std::move(chunk));
            // Five minutes is more than any case or bench round needs.
            while (!m_chunks.empty() && m_chunks.front().endNs < now - 300'000'000'000LL)
                m_chunks.pop_front();
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::deque<Chunk> m_chunks;
    qint64 m_total = 0;
};

// A steady tone at half scale, at the null sink's rate unless asked otherwise.
inline bool makeTone(const QString &path, double seconds, int frequency = 440, int rate = Rate,
                     const QStringList &format = {})
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                          QStringLiteral("-c"), QStringLiteral("2")} +
                  format +
                  QStringList{path, QStringLiteral("synth"), QString::number(seconds),
                              QStringLiteral("sine"), QString::number(frequency),
                              QStringLiteral("vol"), QStringLiteral("0.5")});
    return sox.waitForFinished(30000) && sox.exitStatus() == QProcess::NormalExit &&
           sox.exitCode() == 0;
}

} // namespace pulserig
