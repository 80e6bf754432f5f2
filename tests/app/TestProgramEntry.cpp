#include "ApplicationError.h"
#include "CommandLine.h"
#include "SingleInstance.h"
#include "Version.h"

#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The real program, copied into a folder of its own so that its Data.ini stays there.
struct Program
{
    explicit Program(const QString &runtime) : runtime(runtime)
    {
        path = dir.filePath(QStringLiteral("kikrik"));
        QFile::copy(QStringLiteral(KIKRIK_BINARY), path);
    }

    QProcess *start(const QStringList &arguments = {}, bool withDisplay = true,
                    const QList<QPair<QString, QString>> &extra = {})
    {
        auto *process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (withDisplay)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        for (const auto &[name, value] : extra)
            env.insert(name, value);
        process->setProcessEnvironment(env);
        process->start(path, arguments);
        processes.append(process);
        return process;
    }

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
};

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
    QLocalSocket socket;
    socket.connectToServer(runtime + QStringLiteral("/kikrik.socket"));
    return socket.waitForConnected(200);
}

} // namespace

class TestProgramEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionArgument();
    void secondStartEndsWithoutToolkit();
    void killedCopyDoesNotBlockNextStart();
    void simultaneousStartsLeaveOneCopy();
    void lockIsExclusivePerFolder();
    void secondStartHandsOverItsActivationRight_data();
    void secondStartHandsOverItsActivationRight();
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

void TestProgramEntry::versionArgument()
{
    QTemporaryDir dir;
    Program program(privateFolder(dir, QStringLiteral("run")));
    QProcess *p = program.start({QStringLiteral("--version")}, false);
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
    QCOMPARE(p->readAllStandardOutput(), QByteArray("Kikrik " KIKRIK_VERSION "\n"));
}

void TestProgramEntry::secondStartEndsWithoutToolkit()
{
    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    Program program(runtime);
    QProcess *first = program.start();
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);

    // Without any display: a copy that went on to build its window would fail; the second
    // start must end before the widget toolkit, with exit code 0.
    QProcess *second = program.start({}, false);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardError(), QByteArray());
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
    QVERIFY(first->waitForFinished(5000));

    // The lock and socket files are still there; the next start must take over all the same.
    QVERIFY(QFile::exists(runtime + QStringLiteral("/kikrik.lock")));
    QProcess *next = program.start();
    QTRY_VERIFY_WITH_TIMEOUT(copyListening(runtime), 15000);
    QCOMPARE(next->state(), QProcess::Running);
}

void TestProgramEntry::simultaneousStartsLeaveOneCopy()
{
    QTemporaryDir dir;
    const QString runtime = privateFolder(dir, QStringLiteral("run"));
    Program program(runtime);
    QProcess *a = program.start();
    QProcess *b = program.start();
    QProcess *c = program.start();
    // Two of the three end with code 0; one keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(int(a->state() == QProcess::NotRunning) +
                                     int(b->state() == QProcess::NotRunning) +
                                     int(c->state() == QProcess::NotRunning) ==
                                 2,
                             20000);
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
        SingleInstance first(one);
        QVERIFY(first.tryLock());
        SingleInstance second(one);
        QVERIFY(!second.tryLock());
        // Nobody listens: the request finds no copy and says so instead of hanging.
        QVERIFY(!second.askRunningCopyToShow({}, 200));
        // Another user's folder is another rendezvous altogether.
        SingleInstance elsewhere(two);
        QVERIFY(elsewhere.tryLock());
    }
    SingleInstance afterwards(one);
    QVERIFY(afterwards.tryLock());
}

void TestProgramEntry::secondStartHandsOverItsActivationRight_data()
{
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("receivedId");
    QTest::addColumn<QByteArray>("receivedToken");
    QTest::newRow("started from a terminal")
        << QString() << QString() << QByteArray() << QByteArray();
    QTest::newRow("X11 launcher") << "xfce4-panel/1234-0-host_TIME5678" << QString()
                                  << QByteArray("xfce4-panel/1234-0-host_TIME5678") << QByteArray();
    QTest::newRow("Wayland launcher")
        << QString() << "8f3b0d2c1e" << QByteArray() << QByteArray("8f3b0d2c1e");
    QTest::newRow("both") << "gnome-shell/kikrik/3-_TIME99"
                          << "a1b2" << QByteArray("gnome-shell/kikrik/3-_TIME99")
                          << QByteArray("a1b2");
    // Values that are no plain tokens never reach the window system; the request still does.
    QTest::newRow("blank or tab inside") << "id with blanks_TIME1"
                                         << "tok\tab" << QByteArray() << QByteArray();
    QTest::newRow("quote and backslash are printable")
        << "a\"b\\c_TIME2" << QString() << QByteArray("a\"b\\c_TIME2") << QByteArray();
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
    SingleInstance first(runtime);
    QVERIFY(first.tryLock());
    QObject owner;
    QList<ActivationRight> received;
    QVERIFY(first.listen(&owner, [&](const ActivationRight &right) { received.append(right); }));

    Program program(runtime);
    QList<QPair<QString, QString>> env;
    if (!startupId.isEmpty())
        env.append({QStringLiteral("DESKTOP_STARTUP_ID"), startupId});
    if (!token.isEmpty())
        env.append({QStringLiteral("XDG_ACTIVATION_TOKEN"), token});
    QProcess *second = program.start({}, false, env);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    QCOMPARE(received.first().startupId, receivedId);
    QCOMPARE(received.first().activationToken, receivedToken);
}

void TestProgramEntry::showRequestReading_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QByteArray>("token");

    QTest::newRow("whole request")
        << QByteArray("show\nactivation-token=abc\n\n") << false << true << QByteArray("abc");
    QTest::newRow("not ended yet")
        << QByteArray("show\nactivation-token=abc\n") << false << false << QByteArray();
    QTest::newRow("older copy, sender gone")
        << QByteArray("show\n") << true << true << QByteArray();
    QTest::newRow("half a line, sender gone")
        << QByteArray("show\nactivation-token=ab") << true << true << QByteArray();
    QTest::newRow("anything else") << QByteArray("quit\n\n") << true << false << QByteArray();
    QTest::newRow("unknown parts are ignored")
        << QByteArray("show\nrun=rm -rf\nactivation-token=t1\n\n") << false << true
        << QByteArray("t1");
    QTest::newRow("control bytes in the token")
        << QByteArray("show\nactivation-token=a\x1b[2Jb\n\n") << false << true << QByteArray();
}

void TestProgramEntry::showRequestReading()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, complete);
    QFETCH(bool, shown);
    QFETCH(QByteArray, token);
    const std::optional<ActivationRight> right = SingleInstance::parseShowRequest(data, complete);
    QCOMPARE(right.has_value(), shown);
    if (right)
        QCOMPARE(right->activationToken, token);
}

void TestProgramEntry::runtimeFolderMustBePrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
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
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString chosen = SingleInstance::runtimeFolder();
    qputenv("XDG_RUNTIME_DIR", saved);

    QCOMPARE(chosen == runtime, used);
    if (!used) {
        // The fallback is private to this user as well.
        struct stat st;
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
}

void TestProgramEntry::applicationErrorText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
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
    QTest::newRow("toolkit options around ours")
        << QStringList{"-platform", "xcb", "--minimized", "-style=Fusion", "-reverse"} << true;
    QTest::newRow("toolkit option with two dashes")
        << QStringList{"--platform=wayland", "--minimized"} << true;
}

void TestProgramEntry::commandLineStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, minimized);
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
    const QString options = man.mid(from, man.indexOf(QStringLiteral("\n.SH "), from + 1) - from);
    QStringList pageOptions;
    // Each option is a tagged paragraph: ".TP" then ".B \-\-name" (or "\-h, \-\-help").
    static const QRegularExpression tagged(QStringLiteral("^\\.TP\\n\\.B (.+)$"),
                                           QRegularExpression::MultilineOption);
    for (auto it = tagged.globalMatch(options); it.hasNext();)
        pageOptions.append(it.next().captured(1).remove(QStringLiteral("\\")));

    QStringList usageOptions;
    static const QRegularExpression listed(QStringLiteral("^  (-[^ ]+(?:, -[^ ]+)*)  "),
                                           QRegularExpression::MultilineOption);
    for (auto it = listed.globalMatch(usageText()); it.hasNext();)
        usageOptions.append(it.next().captured(1));

    QVERIFY(!usageOptions.isEmpty());
    QCOMPARE(pageOptions, usageOptions);
    QVERIFY(man.contains(QStringLiteral(".TH KIKRIK 1 ")));
    QVERIFY(man.contains(QStringLiteral(KIKRIK_VERSION)));
}

QTEST_GUILESS_MAIN(TestProgramEntry)
#include "TestProgramEntry.moc"
