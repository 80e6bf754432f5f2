#include "ApplicationError.h"
#include "SingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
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

    QProcess *start(const QStringList &arguments = {}, bool withDisplay = true)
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
    void runtimeFolderMustBePrivate_data();
    void runtimeFolderMustBePrivate();
    void applicationErrorText_data();
    void applicationErrorText();
};

void TestProgramEntry::versionArgument()
{
    QTemporaryDir dir;
    Program program(privateFolder(dir, QStringLiteral("run")));
    QProcess *p = program.start({QStringLiteral("--version")}, false);
    QVERIFY(p->waitForFinished(10000));
    QCOMPARE(p->exitCode(), 0);
    QCOMPARE(p->readAllStandardOutput(), QByteArray("Kikrik 1.14.0.84\n"));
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
        QVERIFY(!second.askRunningCopyToShow(200));
        // Another user's folder is another rendezvous altogether.
        SingleInstance elsewhere(two);
        QVERIFY(elsewhere.tryLock());
    }
    SingleInstance afterwards(one);
    QVERIFY(afterwards.tryLock());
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

QTEST_GUILESS_MAIN(TestProgramEntry)
#include "TestProgramEntry.moc"
