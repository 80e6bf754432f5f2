#pragma once

// A private sound server with a 48 kHz null sink, and a recorder on the sink's monitor
// that stamps every sample with the moment it was played, for the sound suite and the bench.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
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
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace soundrig {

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

// Starts a program with this process's environment plus `extra`; its output goes nowhere
// unless `out` takes it. Nothing here uses Qt, so a server may be started on any thread while
// the event loop of the test goes on.
inline pid_t spawnProgram(const std::vector<std::string> &argv,
                          const std::vector<std::string> &extra = {}, int out = -1,
                          const std::string &errorLog = "/dev/null")
{
    std::vector<std::string> environment(extra);
    for (char **e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char *> envp;
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs a program to its end; its standard output, trimmed.
inline bool runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extra,
                       std::string *output = nullptr)
{
    int fds[2];
    // Close-on-exec: a program started meanwhile by another thread must not keep the pipe open,
    // or the read below would wait for that program's end.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = spawnProgram(argv, extra, fds[1]);
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (output)
        *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// A private sound server with a 48 kHz null sink "nul": PulseAudio, or PipeWire with
// WirePlumber and pipewire-pulse (and a D-Bus session bus of its own, which WirePlumber
// needs), as KIKRIK_SOUND_SERVER says ("pulseaudio", the default, or "pipewire"). Each runs
// in a private XDG_RUNTIME_DIR.
class Server
{
public:
    enum Kind
    {
        PulseAudio,
        PipeWire
    };

    static Kind kindFromEnvironment()
    {
        return qgetenv("KIKRIK_SOUND_SERVER") == "pipewire" ? PipeWire : PulseAudio;
    }
    static QString name(Kind kind)
    {
        return kind == PipeWire ? QStringLiteral("PipeWire") : QStringLiteral("PulseAudio");
    }

    explicit Server(Kind kind = kindFromEnvironment()) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

    // Points this process (and what it starts) at the server; call once before any sound.
    bool init(QString *error, bool startNow = true)
    {
        if (!m_dir.isValid())
            return *error = QStringLiteral("no temporary folder"), false;
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_runtime = runtime.toStdString();
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        m_socket = m_runtime + "/pulse/native";
        qputenv("PULSE_SERVER", QByteArray("unix:") + m_socket.c_str());
        // No developer's own configuration or session takes part.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("PIPEWIRE_RUNTIME_DIR", runtime.toLocal8Bit());
        if (m_kind == PipeWire && !writePipeWireSink(error))
            return false;
        return !startNow || start(error);
    }

    // Started and its null sink there; `readyNs` is when (nowNs()). Uses no Qt: may run on
    // a thread of its own.
    bool start(QString *error, qint64 *readyNs = nullptr)
    {
        std::string why;
        const bool started = startServer(&why);
        if (!started)
            *error = QString::fromStdString(why);
        else if (readyNs)
            *readyNs = nowNs();
        return started;
    }

    bool isRunning() const { return !m_pids.empty(); }

    // Gone at once, as a crashed server would be.
    void kill()
    {
        for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it) {
            ::kill(*it, SIGKILL);
            waitpid(*it, nullptr, 0);
        }
        m_pids.clear();
        unlink(m_socket.c_str());
        // A PipeWire killed this way leaves its socket behind: the next start would find it at
        // once and start WirePlumber and pipewire-pulse before PipeWire listens again, and
        // pipewire-pulse then accepts clients that it never answers.
        if (m_kind == PipeWire)
            unlink((m_runtime + "/pipewire-0").c_str());
    }

    // Hung rather than dead: every process of the server stops (SIGSTOP) or goes on (SIGCONT).
    void signal(int sig)
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, sig);
    }

    ~Server()
    {
        signal(SIGCONT);
        kill();
        if (m_bus > 0) {
            ::kill(m_bus, SIGTERM);
            waitpid(m_bus, nullptr, 0);
        }
    }

private:
    bool startServer(std::string *error)
    {
        const auto spawn = [&](const std::vector<std::string> &argv) {
            const pid_t pid =
                spawnProgram(argv, busEnvironment(), -1, m_runtime + "/../server.log");
            if (pid > 0)
                m_pids.push_back(pid);
            else
                *error = argv[0] + " is missing: run ./setup.sh test";
            return pid > 0;
        };
        if (m_kind == PulseAudio) {
            if (!spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                        "--disallow-exit", "--load=module-null-sink sink_name=nul rate=48000",
                        "--load=module-native-protocol-unix"}))
                return false;
            return waitFor(m_socket, error);
        }
        if (!startBus(error) || !spawn({"pipewire"}) ||
            !waitFor(m_runtime + "/pipewire-0", error) || !spawn({"wireplumber"}))
            return false;
        // pipewire-pulse takes clients only once WirePlumber has made the sink the default, as
        // on a desktop whose sound card is there before anyone plays. Started beside
        // WirePlumber, a player that reconnected at once left WirePlumber with a "pending
        // linkable not activated in 20sec", and pipewire-pulse answered nobody meanwhile.
        const qint64 deadline = nowNs() + 20'000'000'000LL;
        bool chosen = false;
        while (!chosen && nowNs() < deadline) {
            std::string defaults;
            chosen = runProgram({"timeout", "5", "pw-metadata", "-n", "default", "0",
                                 "default.audio.sink"},
                                busEnvironment(), &defaults) &&
                     defaults.find("\"name\":\"nul\"") != std::string::npos;
            if (!chosen)
                usleep(20'000);
        }
        if (!chosen)
            return *error = "WirePlumber took no default sink; the servers said:\n" + logTail(),
                   false;
        return spawn({"pipewire-pulse"}) && waitFor(m_socket, error);
    }

    // PipeWire's null sink comes from its own configuration, so that it is there before
    // pipewire-pulse takes clients, as a desktop's sound card is. Loaded through pactl after
    // the start, a player that reconnected first made a stream with no sink to go to, and
    // pipewire-pulse 0.3.65 then answered nobody, pactl included, for about 20 s.
    bool writePipeWireSink(QString *error)
    {
        const QString folder = m_dir.filePath(QStringLiteral("config/pipewire/pipewire.conf.d"));
        QFile file(folder + QStringLiteral("/nul.conf"));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
            file.write("context.objects = [\n"
                       "    { factory = adapter\n"
                       "      args = {\n"
                       "        factory.name = support.null-audio-sink\n"
                       "        node.name = \"nul\"\n"
                       "        media.class = \"Audio/Sink\"\n"
                       "        audio.rate = 48000\n"
                       "        audio.position = [ FL FR ]\n"
                       "        monitor.channel-volumes = true\n"
                       "      }\n"
                       "    }\n"
                       "]\n") < 0)
            return *error = QStringLiteral("cannot write PipeWire's sink configuration"), false;
        return true;
    }

    // The end of what the servers wrote, for a start that failed.
    std::string logTail() const
    {
        QFile log(QString::fromStdString(m_runtime + "/../server.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        log.seek(std::max<qint64>(0, log.size() - 4000));
        return log.readAll().toStdString();
    }

    bool waitFor(const std::string &path, std::string *error)
    {
        for (int i = 0; i < 500 && !exists(path); ++i)
            usleep(20'000);
        if (!exists(path))
            return *error = path + " did not appear", false;
        return true;
    }

    std::vector<std::string> busEnvironment() const
    {
        if (m_busAddress.empty())
            return {};
        return {"DBUS_SESSION_BUS_ADDRESS=" + m_busAddress};
    }

    bool startBus(std::string *error)
    {
        if (m_bus > 0)
            return true;
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_bus =
            spawnProgram({"dbus-daemon", "--session", "--nofork", "--print-address"}, {}, fds[1]);
        close(fds[1]);
        std::string address;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(fds[0]);
        if (m_bus <= 0 || address.empty())
            return *error = "dbus-daemon does not start", false;
        m_busAddress = address;
        return true;
    }

    Kind m_kind;
    QTemporaryDir m_dir;
    std::string m_runtime;
    std::string m_socket;
    std::vector<pid_t> m_pids;
    pid_t m_bus = -1;
    std::string m_busAddress;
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

    // The monitor's chunks: 5 ms time the onset closely. On PipeWire they also set the graph's
    // quantum (256 samples), which a loaded machine misses now and then, dropping a quantum of
    // everything played; the sound suite records there in 20 ms chunks.
    explicit Recorder(int latencyMs = 5) : m_latencyMs(latencyMs) {}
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
        const std::string latency = "--latency-msec=" + std::to_string(m_latencyMs);
        const char *argv[] = {"parec",          "-d",         "nul.monitor",  "--raw",
                              "--format=s16le", rate.c_str(), "--channels=1", latency.c_str(),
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
        for (int i = 0; i < 500 && firstNs() == 0; ++i)
            QThread::msleep(20);
        return firstNs() > 0;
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
        // Only once the reader is gone: a chunk it stored after an earlier clear made the next
        // start() believe at once that the new server was heard, seconds before its monitor
        // delivered anything.
        std::lock_guard lock(m_mutex);
        m_chunks.clear();
    }

    qint64 total() const
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    // When the recording's first chunk arrived: the moment the server can be heard.
    qint64 firstNs() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks.empty() ? 0 : m_chunks.front().endNs;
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

    int m_latencyMs;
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

} // namespace soundrig
