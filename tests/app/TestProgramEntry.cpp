/*
 * Starts the real program as child processes and checks how it comes up: one copy keeps running
 * per runtime folder, a later start passes its request to that copy over a Unix socket and ends
 * with code 0, and command line questions are answered before a display is needed. Helpers start
 * copies with a controlled environment, open raw connections to the socket and search a copy's
 * log. Tests that need a running copy wait until its socket takes a connection, because a started
 * process may not be listening yet. Other tests use UnixSocketSingleInstance or the parsing
 * functions inside the test process itself.
 */
#include "ApplicationError.h"
#include "CommandLine.h"
#include "LinuxActivationTokens.h"
#include "UnixSocketSingleInstance.h"
#include "Version.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The real program, copied into a folder of its own so that its Data.ini stays there.
struct Program
{
    // runtime empty: XDG_RUNTIME_DIR unset, as in a session without a login manager.
    explicit Program(const QString &runtime) : runtime(runtime)
    {
        path = dir.filePath(QStringLiteral("kikrik"));
        QFile::copy(QStringLiteral(KIKRIK_BINARY), path);
    }

    // Returns at once, without waiting for the process to come up. The environment is the test's
    // own with the variables that matter set or removed, so the desktop the test runs on does not
    // change the outcome. Without a display, a copy that goes on to its window has no platform to
    // build it on.
    QProcess *start(const QStringList &arguments = {}, bool withDisplay = true,
                    const QList<QPair<QString, QString>> &extra = {})
    {
        auto *process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (runtime.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // With XDG_CACHE_HOME unset, the default cache folder is derived from HOME and so lies
        // inside the temporary folder too.
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        // Removed in both cases: the offscreen platform needs neither, and a start without a
        // display must not find the developer's.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (withDisplay)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // A test launched from a desktop may carry these itself, and the child would pass them on
        // as its own.
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        // Applied last, so a caller can set again what was removed above, as hostileFallbackFolder
        // does with XDG_CACHE_HOME.
        for (const auto &[name, value] : extra)
            env.insert(name, value);
        process->setProcessEnvironment(env);
        if (descriptorLimit > 0) {
            // Runs in the child between fork and exec, so the limit holds for the program and not
            // for the test. Soft and hard limit are both lowered, which keeps an unprivileged copy
            // from raising its own again. The value is captured by copy.
            process->setChildProcessModifier([limit = rlim_t(descriptorLimit)] {
                const rlimit value{limit, limit};
                ::setrlimit(RLIMIT_NOFILE, &value);
            });
        }
        process->start(path, arguments);
        // The Program keeps ownership; a test must not delete the process it gets back.
        processes.append(process);
        return process;
    }

    // Runs also when a failed check leaves the test early, so no copy outlives its test. The
    // processes are gone before the members are destroyed, and with them the temporary folder that
    // holds the binary.
    ~Program()
    {
        for (QProcess *p : processes) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }

    QString runtime;
    QTemporaryDir dir;
    QString path;
    QList<QProcess *> processes;
    // The soft limit most desktops give a program; 0 keeps the test's own.
    int descriptorLimit = 0;
};

// A connection to the socket at path, or -1 when none is made within timeoutMs (a full
// backlog makes a blocking connect wait).
int connectTo(const QString &path, int timeoutMs)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // The name must leave room for the terminating zero, which the zeroed address supplies. With
    // the 108 bytes Linux has here, 107 bytes pass and 108 are refused; a longer name would be
    // written past the field.
    if (name.size() >= int(sizeof(address.sun_path)))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Splits milliseconds into seconds and microseconds: 2000 becomes 2 s and 0 µs, 200 becomes 0
    // s and 200,000 µs. On Linux the send timeout also bounds a blocking connect.
    const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // Succeeds as soon as the kernel has queued the connection; the listener need not have
    // accepted it yet.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

// What a program that leaks connections leaves behind: connections that never send a byte.
struct IdleConnections
{
    // Failed connections are left out, so fds may hold fewer than count. A test that depends on
    // the number has to compare it.
    IdleConnections(const QString &socket, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = connectTo(socket, 2000);
            if (fd >= 0)
                fds.append(fd);
        }
    }
    ~IdleConnections() { close(); }
    void close()
    {
        for (int fd : std::as_const(fds))
            ::close(fd);
        // Emptied so that the destructor, after an earlier close(), does not close the same
        // numbers again; by then they may belong to other files.
        fds.clear();
    }
    QList<int> fds;
};

// Counts the entries of the process's fd folder under /proc. Sockets and pipes are system entries
// to QDir, so the System filter is needed to have them counted.
int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// Whether the running copy has logged a show request that carried this startup id.
bool shownWith(QProcess *copy, QByteArray &log, const QByteArray &startupId)
{
    // Reading drains the pipe, so the text is gathered in log, which the caller must keep between
    // polls. A message that arrives in two pieces is then still found.
    log += copy->readAllStandardError();
    return log.contains("asks to show the window") && log.contains(startupId);
}

// The tests that search a log with shownWith start the running copy with this, so that its debug
// messages of this category are written.
const QPair<QString, QString> InstanceDebug{QStringLiteral("QT_LOGGING_RULES"),
                                            QStringLiteral("kikrik.instance.debug=true")};

// Sets the mode explicitly because mkpath leaves it to the umask, and a runtime folder open to
// others is not used (see runtimeFolderMustBePrivate). The folder goes away with dir, so dir must
// outlive its users.
QString privateFolder(QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

// Whether a running copy answers on the folder's socket.
bool copyListening(const QString &runtime)
{
    // A socket file left by a dead copy refuses the connection, so success means that some process
    // is listening now. The probe itself sends nothing and hangs up, which the running copy has to
    // take in its stride.
    const int fd = connectTo(runtime + QStringLiteral("/kikrik.socket"), 200);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

// A failed check returns from the test function at once. The processes, connections and folders
// are therefore local objects whose destructors clean up on that path as well.
class TestProgramEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void versionArgument();
    void secondStartEndsWithoutToolkit();
    void killedCopyDoesNotBlockNextStart();
    void simultaneousStartsLeaveOneCopy();
    void lockIsExclusivePerFolder();
    void secondStartHandsOverItsActivationRight_data();
    void secondStartHandsOverItsActivationRight();
    void secondStartGetsThroughAttacks_data();
    void secondStartGetsThroughAttacks();
    void silentConnectionsAreDropped();
    void hostileFallbackFolder_data();
    void hostileFallbackFolder();
    void showRequestReading_data();
    void showRequestReading();
    void runtimeFolderMustBePrivate_data();
    void runtimeFolderMustBePrivate();
    void applicationErrorText_data();
    void applicationErrorText();

    // The command line: questions answered without a display, mistakes refused.
    void commandLineAnswers_data();
    void commandLineAnswers();
    void commandLineStarts_data();
    void commandLineStarts();
    void manualPageListsTheUsage();
};

void TestProgramEntry::initTestCase()
{
    // The floods below hold more connections than the usual soft limit allows.
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Raises the soft limit to the hard one, which an unprivileged process may do. The largest
    // flood holds 3,000 connections in this process, so the hard limit has to lie above that.
    // Children inherit the raised limit unless Program::descriptorLimit lowers it.
    limit.rlim_cur = limit.rlim_max;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

void TestProgramEntry::versionArgument()
{
    QTemporaryDir dir;
    Program program(privateFolder(dir, QStringLiteral("run")));
    QProcess *p = program.start({QStringLiteral("--version")}, false);
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
    // The whole output is compared, so an additional line before or after the version fails too.
    QCOMPARE(p->readAllStandardOutput(), QByteArray("Kikrik " KIKRIK_VERSION "\n"));
}

void TestProgramEntry::secondStartEndsWithoutToolkit()
{
    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    Program program(runtime);
    QProcess *first = program.start();
    // The first copy must hold the lock before the second starts. Otherwise the second could win
    // the race and, having no display, fail for a reason this test is not about.
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);

    // Without any display: a copy that went on to build its window would fail; the second
    // start must end before the widget toolkit, with exit code 0.
    QProcess *second = program.start({}, false);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardError(), QByteArray());
    // The request must not have ended or replaced the copy that was already there.
    QCOMPARE(first->state(), QProcess::Running);
}

void TestProgramEntry::killedCopyDoesNotBlockNextStart()
{
    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    Program program(runtime);
    QProcess *first = program.start();
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);
    ::kill(pid_t(first->processId()), SIGKILL);
    // Waits until the process is really gone, so that the next start does not meet a lock still
    // held. SIGKILL gave the copy no chance to remove its files.
    QVERIFY(first->waitForFinished(5000));

    // The lock and socket files are still there; the next start must take over all the same.
    QVERIFY(QFile::exists(runtime + QStringLiteral("/kikrik.lock")));
    QProcess *next = program.start();
    // The old socket file has no listener left, so a connection here proves that the new copy has
    // put its own in place.
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);
    QCOMPARE(next->state(), QProcess::Running);
}

void TestProgramEntry::simultaneousStartsLeaveOneCopy()
{
    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    Program program(runtime);
    // Started without a wait in between, so that the three compete for the lock.
    QProcess *a = program.start();
    QProcess *b = program.start();
    QProcess *c = program.start();
    // Two of the three end with code 0; one keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(int(a->state() == QProcess::NotRunning) +
                                     int(b->state() == QProcess::NotRunning) +
                                     int(c->state() == QProcess::NotRunning) ==
                                 2,
                             20000);
    // Which copy wins is left open; the two that ended must have done so normally, as a
    // handed-over start does, and not by a crash.
    for (QProcess *p : {a, b, c}) {
        if (p->state() == QProcess::NotRunning) {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);
}

void TestProgramEntry::lockIsExclusivePerFolder()
{
    QTemporaryDir dir;
    const QString one = privateFolder(dir, QStringLiteral("one"));
    const QString two = privateFolder(dir, QStringLiteral("two"));
    {
        // The inner block ends the life of these objects, and their destructors must give the lock
        // up, which the check after the block relies on. Both objects for the first folder live in
        // one process, so the lock has to exclude a second object and not just a second process.
        UnixSocketSingleInstance first(one);
        QVERIFY(first.tryLock());
        UnixSocketSingleInstance second(one);
        QVERIFY(!second.tryLock());
        // Nobody listens: the request finds no copy and says so instead of hanging.
        QVERIFY(!second.askRunningCopyToShow({}, 200));
        // Another user's folder is another rendezvous altogether.
        UnixSocketSingleInstance elsewhere(two);
        QVERIFY(elsewhere.tryLock());
    }
    UnixSocketSingleInstance afterwards(one);
    QVERIFY(afterwards.tryLock());
}

void TestProgramEntry::secondStartHandsOverItsActivationRight_data()
{
    // The first two columns go into the second start's environment, the last two are what the
    // running copy must receive. An empty value means the variable is not set, or that nothing
    // usable arrives.
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("receivedId");
    QTest::addColumn<QByteArray>("receivedToken");
    QTest::newRow("started from a terminal")
        << QString() << QString() << QByteArray() << QByteArray();
    // Without a token of its own, the startup id serves as one too (mutter takes it).
    QTest::newRow("X11 launcher") << "xfce4-panel/1234-0-host_TIME5678" << QString()
                                  << QByteArray("xfce4-panel/1234-0-host_TIME5678")
                                  << QByteArray("xfce4-panel/1234-0-host_TIME5678");
    QTest::newRow("Wayland launcher")
        << QString() << "8f3b0d2c1e" << QByteArray() << QByteArray("8f3b0d2c1e");
    QTest::newRow("both") << "gnome-shell/kikrik/3-_TIME99"
                          << "a1b2" << QByteArray("gnome-shell/kikrik/3-_TIME99")
                          << QByteArray("a1b2");
    // Values that are no plain tokens never reach the window system; the request still does.
    QTest::newRow("blank or tab inside") << "id with blanks_TIME1"
                                         << "tok\tab" << QByteArray() << QByteArray();
    QTest::newRow("quote and backslash are printable")
        << "a\"b\\c_TIME2" << QString() << QByteArray("a\"b\\c_TIME2")
        << QByteArray("a\"b\\c_TIME2");
    // A token of 513 characters is already refused, so the longest one accepted has at most 512.
    // The request must arrive even so, without either value.
    QTest::newRow("too long") << QString(600, QLatin1Char('x')) << QString(513, QLatin1Char('y'))
                              << QByteArray() << QByteArray();
}

void TestProgramEntry::secondStartHandsOverItsActivationRight()
{
    QFETCH(QString, startupId);
    QFETCH(QString, token);
    QFETCH(QByteArray, receivedId);
    QFETCH(QByteArray, receivedToken);

    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    // The running copy stands in here, so that what arrives can be read.
    UnixSocketSingleInstance first(runtime);
    // With the lock held here, the program started below takes itself for the second copy and
    // sends its request to this process.
    QVERIFY(first.tryLock());
    QObject owner;
    QList<ActivationRight> received;
    QVERIFY(first.listen(&owner, [&](const ActivationRight &right) { received.append(right); }));

    Program program(runtime);
    QList<QPair<QString, QString>> env;
    // An empty value is left out instead of set to an empty string, since the program could tell
    // the two apart.
    if (!startupId.isEmpty())
        env.append({QStringLiteral("DESKTOP_STARTUP_ID"), startupId});
    if (!token.isEmpty())
        env.append({QStringLiteral("XDG_ACTIVATION_TOKEN"), token});
    QProcess *second = program.start({}, false, env);
    // This wait does not run the test's event loop, while the QTRY check below does. The request
    // may therefore be delivered after its sender has ended.
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    QCOMPARE(received.first().token(LinuxActivationTokens::StartupId), receivedId);
    QCOMPARE(received.first().token(LinuxActivationTokens::ActivationToken), receivedToken);
}

// What happens to the running copy's socket before the second start. IdleFlood keeps its
// connections open during that start, IdleFloodClosed closes them just before it; the other two
// take the socket file away from its known path.
enum class Attack
{
    IdleFlood,
    IdleFloodClosed,
    SocketRemoved,
    SocketMovedAway
};

void TestProgramEntry::secondStartGetsThroughAttacks_data()
{
    QTest::addColumn<Attack>("attack");
    QTest::addColumn<int>("connections");
    // More connections than the running copy's 1,024 descriptors, as a program that leaks
    // them leaves behind.
    QTest::newRow("1,050 idle connections open") << Attack::IdleFlood << 1050;
    QTest::newRow("after 1,050 idle connections closed") << Attack::IdleFloodClosed << 1050;
    QTest::newRow("3,000 idle connections open") << Attack::IdleFlood << 3000;
    QTest::newRow("socket file removed") << Attack::SocketRemoved << 0;
    QTest::newRow("socket file moved away") << Attack::SocketMovedAway << 0;
}

void TestProgramEntry::secondStartGetsThroughAttacks()
{
    QFETCH(Attack, attack);
    QFETCH(int, connections);

    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    const QString socket = runtime + QStringLiteral("/kikrik.socket");
    Program program(runtime);
    // Fewer descriptors than the smallest flood has connections: a copy that kept one for each of
    // the 1,050 would run out.
    program.descriptorLimit = 1024;
    QProcess *first = program.start({}, true, {InstanceDebug});
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);

    // Opened once the copy listens. With a count of 0 nothing is connected and the object has no
    // effect.
    IdleConnections flood(socket, connections);
    if (attack == Attack::IdleFlood || attack == Attack::IdleFloodClosed) {
        const int descriptors = openDescriptors(first->processId());
        qInfo("%lld idle connections held by the flood; the running copy has %d descriptors open",
              qlonglong(flood.fds.size()), descriptors);
        // Each attempt must have succeeded, or the test would pass without the load it is meant to
        // put on the copy.
        QCOMPARE(flood.fds.size(), connections);
        // A bound far below the 1,024 allowed, which shows that the copy does not hold on to a
        // descriptor per idle connection while the test's ends are still open.
        QVERIFY2(descriptors < 128, qPrintable(QString::number(descriptors)));
    }
    if (attack == Attack::IdleFloodClosed)
        flood.close();
    // Removing or renaming the file does not close the listening socket, but nobody finds it under
    // the known path any more. A connection there then proves that a new socket file was made.
    if (attack == Attack::SocketRemoved)
        QVERIFY(QFile::remove(socket));
    if (attack == Attack::SocketMovedAway)
        QVERIFY(QFile::rename(socket, runtime + QStringLiteral("/elsewhere")));
    // The copy puts its socket back in place by itself.
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 5000);

    // An id that occurs nowhere else in the test, so finding it in the log ties the message to
    // this one start.
    const QByteArray startupId = "after-attack_TIME4242";
    QProcess *second =
        program.start({}, false, {{QStringLiteral("DESKTOP_STARTUP_ID"), QString(startupId)}});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardError(), QByteArray());
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT(shownWith(first, log, startupId), 5000);
    QCOMPARE(first->state(), QProcess::Running);
}

void TestProgramEntry::silentConnectionsAreDropped()
{
    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    Program program(runtime);
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);

    // A few connections, far below any limit, that send nothing (or half a request): the
    // running copy hangs up on each after a short while instead of holding it for ever.
    IdleConnections idle(runtime + QStringLiteral("/kikrik.socket"), 3);
    QCOMPARE(idle.fds.size(), 3);
    // The 11 bytes are the ten characters and the terminating zero of the literal. No blank line
    // follows, so the request stays unfinished.
    QVERIFY(::write(idle.fds.last(), "show\nactiv", 11) == 11);
    const auto hungUp = [&idle] {
        for (int fd : std::as_const(idle.fds)) {
            char byte;
            // Zero means that the other end has closed. While a connection is open with nothing to
            // read, recv gives -1 and the check is tried again; MSG_DONTWAIT keeps it from
            // blocking.
            if (::recv(fd, &byte, 1, MSG_DONTWAIT) != 0)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hungUp(), 15000);
}

void TestProgramEntry::hostileFallbackFolder_data()
{
    // Mode and owner apply to the folder itself or, with link set, to the folder the link points
    // to. cacheUsable tells whether the program has another place to fall back on.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("cacheUsable");
    // Another user made $TMPDIR/kikrik-<uid> first: one copy must run all the same, or, with
    // nowhere else to go, none.
    QTest::newRow("another user's, open to all") << 0777 << true << false << true;
    QTest::newRow("another user's, private to them") << 0700 << true << false << true;
    QTest::newRow("own, open to all") << 0777 << false << false << true;
    // The target would be acceptable by mode and owner; it must stay unused because the fallback
    // name is a link.
    QTest::newRow("link to a private folder") << 0700 << false << true << true;
    QTest::newRow("another user's, no cache folder to use") << 0777 << true << false << false;
    QTest::newRow("own, open to all, no cache folder to use") << 0777 << false << false << false;
}

void TestProgramEntry::hostileFallbackFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, link);
    QFETCH(bool, cacheUsable);
    if (otherOwner && ::getuid() != 0)
        QSKIP("giving a folder to another user needs root");

    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    // The mode of a usual /tmp: everyone may create entries, and the sticky bit keeps users from
    // removing each other's.
    QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 01777) == 0);
    const QString fallback = tmp + QStringLiteral("/kikrik-%1").arg(::getuid());
    // The later steps work on target, so the same checks serve a plain folder and a linked one.
    const QString target = link ? privateFolder(dir, QStringLiteral("target")) : fallback;
    if (link)
        QVERIFY(QFile::link(target, fallback));
    else
        QVERIFY(QDir().mkpath(fallback));
    // Set after the folder is made, because the umask would have taken bits from a mode such as
    // 0777.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    if (otherOwner)
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    // An ordinary file in place of the cache folder: nothing can be created below it, not even by
    // root, whom a read-only folder would not stop.
    const QString cacheFile = dir.filePath(QStringLiteral("not-a-folder"));
    QVERIFY(QFile(cacheFile).open(QIODevice::WriteOnly));

    // The empty runtime leaves XDG_RUNTIME_DIR unset. Braces are needed here; with parentheses the
    // line would declare a function.
    Program program{QString()};
    QList<QPair<QString, QString>> env{{QStringLiteral("TMPDIR"), tmp}, InstanceDebug};
    if (!cacheUsable)
        env.append({QStringLiteral("XDG_CACHE_HOME"), cacheFile});
    QProcess *a = program.start({}, true, env);
    QProcess *b = program.start({}, true, env);
    if (cacheUsable) {
        // Exactly one of the two must end. Two running copies would mean that they did not agree
        // on a folder, none that both refused.
        QTRY_VERIFY_WITH_TIMEOUT(
            int(a->state() == QProcess::NotRunning) + int(b->state() == QProcess::NotRunning) == 1,
            20000);
        QProcess *running = a->state() == QProcess::Running ? a : b;
        QProcess *ended = running == a ? b : a;
        QCOMPARE(ended->exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended->exitCode(), 0);
        // The copy that runs can still be reached by a later start.
        const QByteArray startupId = "fallback_TIME77";
        // Gets the same TMPDIR as the running copy, so it has to arrive at the same folder by
        // itself. Without a display it can succeed only by handing over.
        QProcess *later = program.start(
            {}, false, env + QList<QPair<QString, QString>>{{"DESKTOP_STARTUP_ID", startupId}});
        QVERIFY(later->waitForFinished(10000));
        QCOMPARE(later->exitCode(), 0);
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT(shownWith(running, log, startupId), 5000);
        QCOMPARE(running->state(), QProcess::Running);
    } else {
        // Nowhere private for the lock: refuse, and say where it looked.
        for (QProcess *p : {a, b}) {
            QVERIFY(p->waitForFinished(15000));
            QCOMPARE(p->exitCode(), 1);
            const QByteArray error = p->readAllStandardError();
            QVERIFY2(error.contains(QFile::encodeName(fallback)), error.constData());
        }
    }
    // The other user's folder is left as it was, with nothing of this user's in it.
    struct stat st;
    // stat follows a link, so this looks at the folder itself. The mask takes in the sticky and
    // set-id bits, and a folder made private by the program would show as a changed mode.
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(st.st_uid, otherOwner ? uid_t(65534) : ::getuid());
    QVERIFY(!QFile::exists(target + QStringLiteral("/kikrik.lock")));
    QVERIFY(!QFile::exists(target + QStringLiteral("/kikrik.socket")));
}

void TestProgramEntry::showRequestReading_data()
{
    QTest::addColumn<QByteArray>("data");
    // True when the sender has closed and no more bytes can follow. A request that lacks its
    // closing blank line is read then, and waited for otherwise.
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QByteArray>("token");

    QTest::newRow("whole request")
        << QByteArray("show\nactivation-token=abc\n\n") << false << true << QByteArray("abc");
    QTest::newRow("not ended yet")
        << QByteArray("show\nactivation-token=abc\n") << false << false << QByteArray();
    QTest::newRow("older copy, sender gone")
        << QByteArray("show\n") << true << true << QByteArray();
    // The cut-off token line is dropped instead of being read as the token "ab"; the request to
    // show still counts.
    QTest::newRow("half a line, sender gone")
        << QByteArray("show\nactivation-token=ab") << true << true << QByteArray();
    QTest::newRow("anything else") << QByteArray("quit\n\n") << true << false << QByteArray();
    QTest::newRow("unknown parts are ignored")
        << QByteArray("show\nrun=rm -rf\nactivation-token=t1\n\n") << false << true
        << QByteArray("t1");
    // The escape byte makes the value no plain token, so it is left out while the request is
    // accepted.
    QTest::newRow("control bytes in the token")
        << QByteArray("show\nactivation-token=a\x1b[2Jb\n\n") << false << true << QByteArray();
}

void TestProgramEntry::showRequestReading()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, complete);
    QFETCH(bool, shown);
    QFETCH(QByteArray, token);
    // No value stands both for a request that is not finished and for one that is refused; the
    // test does not tell them apart.
    const std::optional<ActivationRight> right =
        UnixSocketSingleInstance::parseShowRequest(data, complete);
    QCOMPARE(right.has_value(), shown);
    if (right)
        QCOMPARE(right->token(LinuxActivationTokens::ActivationToken), token);
}

void TestProgramEntry::runtimeFolderMustBePrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    // Whether the folder named by XDG_RUNTIME_DIR is itself chosen.
    QTest::addColumn<bool>("used");
    QTest::newRow("private") << 0700 << false << true;
    QTest::newRow("open to the group") << 0770 << false << false;
    QTest::newRow("open to all") << 0777 << false << false;
    QTest::newRow("another user's") << 0700 << true << false;
}

void TestProgramEntry::runtimeFolderMustBePrivate()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, used);
    if (otherOwner && ::getuid() != 0)
        QSKIP("giving a folder to another user needs root");

    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), mode_t(mode)), 0);
    if (otherOwner)
        QCOMPARE(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
    // runtimeFolder() is called in this process, so the test's own environment has to change. It
    // is put back before the first comparison, because a failed one returns from the function.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    const QString chosen = UnixSocketSingleInstance::runtimeFolder();
    qputenv("XDG_RUNTIME_DIR", saved);
    qputenv("XDG_CACHE_HOME", savedCache);

    QCOMPARE(chosen == runtime, used);
    if (!used) {
        // The fallback is private to this user as well.
        struct stat st;
        // lstat does not follow links: a link in place of the folder would show its own mode and
        // fail the check for 0700.
        QCOMPARE(::lstat(QFile::encodeName(chosen).constData(), &st), 0);
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }
}

void TestProgramEntry::applicationErrorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("adds a full stop") << "Cannot create shell notification icon"
                                      << "Exception IniFileError in module kikrik at 00000000.\n"
                                         "Cannot create shell notification icon.";
    QTest::newRow("keeps one") << "Out of memory."
                               << "Exception IniFileError in module kikrik at 00000000.\n"
                                  "Out of memory.";
    // Unlike the standard error box, which leaves a message ending in "!" as it is.
    QTest::newRow("after a bang") << "Cannot create shell notification icon!"
                                  << "Exception IniFileError in module kikrik at 00000000.\n"
                                     "Cannot create shell notification icon!.";
}

void TestProgramEntry::applicationErrorText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    // The leading :: picks the free function, which the test method of the same name would
    // otherwise hide.
    QCOMPARE(
        ::applicationErrorText(QStringLiteral("IniFileError"), QStringLiteral("kikrik"), message),
        text);
}

// ---- The command line ----------------------------------------------------------------------

void TestProgramEntry::commandLineAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The usage names every option; the man page is held to the same list below.
    const QByteArray usage = "Usage: kikrik [options]\n";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QByteArray();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QByteArray();
    QTest::newRow("help wins over the rest")
        << QStringList{"--minimized", "--help"} << 0 << usage << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QByteArray("Kikrik " KIKRIK_VERSION "\n") << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QByteArray()
                                    << QByteArray("kikrik: Unknown option 'bogus'.\n");
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << QByteArray() << QByteArray("kikrik: Unknown option 'x'.\n");
    QTest::newRow("unknown beside a known one")
        << QStringList{"--minimized", "--bogus"} << 2 << QByteArray()
        << QByteArray("kikrik: Unknown option 'bogus'.\n");
    QTest::newRow("a mistake is not hidden by --help")
        << QStringList{"--help", "--bogus"} << 2 << QByteArray()
        << QByteArray("kikrik: Unknown option 'bogus'.\n");
    QTest::newRow("a value where none is taken")
        << QStringList{"--version=2"} << 2 << QByteArray()
        << QByteArray("kikrik: Unexpected value after '--version'.\n");
    QTest::newRow("a toolkit option without its value")
        << QStringList{"-session"} << 2 << QByteArray()
        << QByteArray("kikrik: Missing value after '-session'.\n");
    QTest::newRow("no operands") << QStringList{"alarm.wav"} << 2 << QByteArray()
                                 << QByteArray("kikrik: Unexpected argument 'alarm.wav'.\n");
}

// The real program without a display: whatever it answers, it answers before the toolkit.
void TestProgramEntry::commandLineAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QTemporaryDir dir;
    Program program(privateFolder(dir, QStringLiteral("run")));
    QProcess *p = program.start(arguments, false);
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->readAllStandardError(), err);
    const QByteArray printed = p->readAllStandardOutput();
    // Compares the start of the output, so the help rows pass with whatever option list follows
    // the first line. The error text above is compared in full.
    QCOMPARE(printed.left(out.size()), out);
    QCOMPARE(p->exitCode(), exitCode);
    // Nothing of the program itself started: no lock was taken in the runtime folder.
    QVERIFY(!QFile::exists(program.runtime + QStringLiteral("/kikrik.lock")));
}

void TestProgramEntry::commandLineStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("minimized");
    QTest::newRow("nothing") << QStringList{} << false;
    QTest::newRow("--minimized") << QStringList{"--minimized"} << true;
    QTest::newRow("-minimized, the toolkit's way") << QStringList{"-minimized"} << true;
    QTest::newRow("twice") << QStringList{"--minimized", "--minimized"} << true;
    // A session manager restarts the program with the restart command the toolkit gave it.
    QTest::newRow("session restore") << QStringList{"-session", "10d4f2c_1712"} << false;
    // The value of "-platform" stands in an argument of its own and must be skipped with it, or
    // "xcb" would be refused as an unexpected argument. "-style=Fusion" carries its value, and
    // "-reverse" takes none.
    QTest::newRow("toolkit options around ours")
        << QStringList{"-platform", "xcb", "--minimized", "-style=Fusion", "-reverse"} << true;
    QTest::newRow("toolkit option with two dashes")
        << QStringList{"--platform=wayland", "--minimized"} << true;
}

void TestProgramEntry::commandLineStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, minimized);
    // The parser expects the program's own path as the first element. Nothing is started here; the
    // result is read directly.
    const CommandLine line = CommandLine::parse(QStringList{"/usr/bin/kikrik"} + arguments);
    QCOMPARE(line.error, QString());
    QCOMPARE(line.action, CommandLine::Action::Start);
    QCOMPARE(line.minimized, minimized);
}

// Every option --help names has its entry in the manual page, and the page has no other.
void TestProgramEntry::manualPageListsTheUsage()
{
    QFile page(QStringLiteral(KIKRIK_MANUAL_PAGE));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString man = QString::fromUtf8(page.readAll());
    const qsizetype from = man.indexOf(QStringLiteral("\n.SH OPTIONS\n"));
    QVERIFY(from >= 0);
    // The search begins one character on, past the newline of this heading, or it would find the
    // same heading again. The cut keeps tagged paragraphs of other sections out of the list.
    const QString options = man.mid(from, man.indexOf(QStringLiteral("\n.SH "), from + 1) - from);
    QStringList pageOptions;
    // Each option is a tagged paragraph: ".TP" then ".B \-\-name" (or "\-h, \-\-help").
    static const QRegularExpression tagged(QStringLiteral("^\\.TP\\n\\.B (.+)$"),
                                           QRegularExpression::MultilineOption);
    for (auto it = tagged.globalMatch(options); it.hasNext();)
        pageOptions.append(it.next().captured(1).remove(QStringLiteral("\\")));

    QStringList usageOptions;
    // Matches lines with two blanks before the options and at least two after. "  -h, --help  "
    // gives "-h, --help", the form the page's entry has once its backslashes are removed, so both
    // lists can be compared as they are.
    static const QRegularExpression listed(QStringLiteral("^  (-[^ ]+(?:, -[^ ]+)*)  "),
                                           QRegularExpression::MultilineOption);
    for (auto it = listed.globalMatch(usageText()); it.hasNext();)
        usageOptions.append(it.next().captured(1));

    // Two empty lists would be equal, so a pattern that no longer matches the usage must fail
    // here.
    QVERIFY(!usageOptions.isEmpty());
    // Compares the order as well: the page has to list the options as the usage does.
    QCOMPARE(pageOptions, usageOptions);
    QVERIFY(man.contains(QStringLiteral(".TH KIKRIK 1 ")));
    // The page must name the version that is built, so a new version needs the page changed too.
    QVERIFY(man.contains(QStringLiteral(KIKRIK_VERSION)));
}

// Gives the test an event loop for its processes and sockets without needing a display.
QTEST_GUILESS_MAIN(TestProgramEntry)
#include "TestProgramEntry.moc"
