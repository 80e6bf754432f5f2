#include "LogonStartEntry.h"
#include "XdgAutostartEntry.h"
#include "fixtures/FolderFixtures.h"
#include "fixtures/HostileFiles.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FolderFixtures;
using namespace Qt::StringLiterals;

namespace {

// The launched program proves which file was started, and in which environment: it writes
// the environment it was started with and its own $0 into files named by this variable (the
// last through a rename, so that a half-written marker is never read).
constexpr char MarkerVariable[] = "KIKRIK_TEST_MARKER";
constexpr char MarkerScript[] = "#!/bin/sh\n"
                                "cat /proc/$$/environ > \"$KIKRIK_TEST_MARKER.environ\" &&\n"
                                "printf '%s' \"$0\" > \"$KIKRIK_TEST_MARKER.part\" &&\n"
                                "    mv \"$KIKRIK_TEST_MARKER.part\" \"$KIKRIK_TEST_MARKER\"\n";

// An environment as a sorted list of NAME=value, the way a process receives it.
QByteArrayList environmentOf(const QByteArray &environ)
{
    QByteArrayList entries = environ.split('\0');
    entries.removeAll(QByteArray());
    std::sort(entries.begin(), entries.end());
    return entries;
}

QByteArrayList ownEnvironment()
{
    QByteArrayList entries;
    for (char **entry = environ; *entry; ++entry)
        entries << QByteArray(*entry);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A folder for the program whose name is the row's bytes, below the test's own folder.
QByteArray programIn(const QTemporaryDir &root, const QByteArray &folderName,
                     const QByteArray &fileName)
{
    const QByteArray folder = QFile::encodeName(root.path()) + '/' + folderName;
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        // Nested folders of a row: made one by one.
        QByteArray path = QFile::encodeName(root.path());
        for (const QByteArray &part : folderName.split('/')) {
            path += '/' + part;
            ::mkdir(path.constData(), 0755);
        }
    }
    const QByteArray program = folder + '/' + fileName;
    const int fd = ::open(program.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0750);
    if (fd < 0)
        return QByteArray();
    const bool written =
        ::write(fd, MarkerScript, sizeof MarkerScript - 1) == ssize_t(sizeof MarkerScript - 1);
    ::close(fd);
    return written ? program : QByteArray();
}

// Waits for the marker of a launched program: the path it was started as, and the environment
// it got.
struct Launched
{
    QByteArray program;
    QByteArrayList environment;
};

std::optional<Launched> waitForMarker(const QString &marker)
{
    QDeadlineTimer deadline(20'000);
    while (!QFileInfo::exists(marker) && !deadline.hasExpired())
        QTest::qWait(20);
    if (!QFileInfo::exists(marker))
        return std::nullopt;
    return Launched{readFile(marker), environmentOf(readFile(marker + u".environ"_s))};
}

// GLib's own Desktop Entry parser and launcher, the one GNOME and most autostart
// implementations use.
const QString GioLaunchScript = u"import gi, sys\n"
                                u"gi.require_version('Gio', '2.0')\n"
                                u"from gi.repository import Gio\n"
                                u"a = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                                u"sys.exit(0 if a and a.launch([], None) else 1)\n"_s;

// Where Debian's systemd keeps the generator that turns autostart entries into user units.
QString systemdGenerator()
{
    for (const QString &dir :
         {u"/usr/lib/systemd/user-generators"_s, u"/lib/systemd/user-generators"_s}) {
        const QString path = dir + u"/systemd-xdg-autostart-generator"_s;
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QString();
}

// The words of a unit's ExecStart= as systemd reads them: blanks split words, "..." and '...'
// quote, C escapes, "%%" for "%". Anything the generated line should never need (another
// specifier, an unknown escape, "$" where the unit would expand it) fails the parse, so that
// the test cannot pass on a line systemd would read differently.
std::optional<QStringList> execStartWords(QByteArray line)
{
    bool expandsVariables = true;
    while (!line.isEmpty() && QByteArrayView("-@:+!").contains(line.front())) {
        if (line.front() == ':')
            expandsVariables = false;
        line.remove(0, 1);
    }
    QStringList words;
    qsizetype i = 0;
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (true) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        QByteArray word;
        char quote = 0;
        for (; i < line.size() && (quote || !isBlank(line[i])); ++i) {
            const char c = line[i];
            if (quote && c == quote) {
                quote = 0;
            } else if (!quote && (c == '"' || c == '\'')) {
                quote = c;
            } else if (c == '\\') {
                if (++i == line.size())
                    return std::nullopt;
                const char e = line[i];
                static const QByteArray simple("\"\"''\\\\n\nt\tr\ra\ab\bf\fv\vs ");
                const qsizetype at = simple.indexOf(e);
                if (at >= 0 && at % 2 == 0) {
                    word += simple[at + 1];
                } else if (e == 'x' && i + 2 < line.size()) {
                    word += char(line.mid(i + 1, 2).toInt(nullptr, 16));
                    i += 2;
                } else if (e >= '0' && e <= '7' && i + 2 < line.size()) {
                    word += char(line.mid(i, 3).toInt(nullptr, 8));
                    i += 2;
                } else {
                    return std::nullopt;
                }
            } else if (c == '%') {
                if (i + 1 == line.size() || line[i + 1] != '%')
                    return std::nullopt;
                word += '%';
                ++i;
            } else {
                if (c == '$' && expandsVariables)
                    return std::nullopt;
                word += c;
            }
        }
        if (quote)
            return std::nullopt;
        words << QFile::decodeName(word);
    }
    return words;
}

} // namespace

class TestXdgAutostartEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void launchesExactlyTheProgramFile_data();
    void launchesExactlyTheProgramFile();
    void systemdUnitStartsExactlyTheProgramFile_data();
    void systemdUnitStartsExactlyTheProgramFile();
    void writeThenRemove();
    void removeWithoutEntryChangesNothing();
    void writeCreatesMissingFolders();
    void writeReplacesEarlierEntry();
    void unwritableLocationOnlyWarns_data();
    void unwritableLocationOnlyWarns();
    void entryFollowsXdgConfigHome_data();
    void entryFollowsXdgConfigHome();
    void platformEntryUsesDefaultFolder();
    void programInFolderThatIsNotUtf8();
    void failedWriteKeepsOldEntry_data();
    void failedWriteKeepsOldEntry();

private:
    QString m_python; // an interpreter that has GLib's bindings; empty when there is none
    std::unique_ptr<PrivateHome> m_home;
};

void TestXdgAutostartEntry::initTestCase()
{
    // A launcher's PWD names the folder it runs in; a test runner that changed folders may
    // have left its own, which any shell corrects.
    if (qEnvironmentVariableIsSet("PWD"))
        qputenv("PWD", QFile::encodeName(QDir::currentPath()));
    // The distribution's interpreter first: a python3 earlier on PATH (a virtualenv, pyenv)
    // often lacks the system's gi module.
    QStringList candidates{u"/usr/bin/python3"_s};
    const QString onPath = QStandardPaths::findExecutable(u"python3"_s);
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString &candidate : std::as_const(candidates)) {
        const ProcessResult probe =
            run(candidate, {u"-c"_s, u"import gi; gi.require_version('Gio', '2.0'); "
                                     u"from gi.repository import Gio"_s});
        if (probe.exitCode == 0) {
            m_python = candidate;
            break;
        }
    }
}

void TestXdgAutostartEntry::init()
{
    m_home = std::make_unique<PrivateHome>();
    QVERIFY(m_home->isValid());
}

void TestXdgAutostartEntry::cleanup()
{
    qunsetenv(MarkerVariable);
    m_home.reset();
}

void TestXdgAutostartEntry::launchesExactlyTheProgramFile_data()
{
    QTest::addColumn<QByteArray>("folderName");
    QTest::addColumn<QByteArray>("fileName");
    // A plain path is written as it is; the others go through the small program that spells
    // out their bytes.
    QTest::newRow("plain path") << "opt/kikrik-1.14/bin"_ba
                                << "kikrik"_ba;
    QTest::newRow("blanks") << "Program Files/Kikrik 1.14"_ba
                            << "kikrik app"_ba;
    QTest::newRow("quotes, dollar, percent, backslashes") << "it's \"$HOME\" 100%"_ba
                                                          << "k\\i$k%%r"_ba;
    QTest::newRow("shell operators and globs") << "a;b&c|d<e>f && x || y"_ba
                                               << "~kik #1 *?[a]"_ba;
    QTest::newRow("field codes") << "%f %U %% %i %c %k"_ba
                                 << "100%"_ba;
    QTest::newRow("command substitution and tab") << "`id` $(id) ${HOME} $"_ba
                                                  << "tab\there"_ba;
    QTest::newRow("backslash runs") << "\\\\server\\share\\ \\\" \\$ \\`"_ba
                                    << "kik\\"_ba;
    QTest::newRow("line breaks") << "a\nb\rc"_ba
                                 << "x\ny"_ba;
    QTest::newRow("leading blank, group header, equals") << " [Desktop Entry]=x"_ba
                                                         << " -kik=1"_ba;
    QTest::newRow("non-ASCII letters") << "Budíček ťažký ôsmy ä"_ba
                                       << "kohút – 鶏 😀"_ba;
    // Copied from an old Windows disk: Windows-1250 bytes, no UTF-8 at all.
    QTest::newRow("bytes that are not UTF-8") << "Bud\xED\xE8"
                                                 "ek \xBB\x9Eiv\xFD\xAB"_ba
                                              << "k\xF4\xFE\x80"_ba;
}

void TestXdgAutostartEntry::launchesExactlyTheProgramFile()
{
    QFETCH(QByteArray, folderName);
    QFETCH(QByteArray, fileName);

    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
    if (m_python.isEmpty())
        QSKIP("python3 with GLib's bindings (python3-gi, gir1.2-glib-2.0) is not installed");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray program = programIn(root, folderName, fileName);
    QVERIFY(!program.isEmpty());
    const QString marker = root.filePath(u"marker"_s);
    qputenv(MarkerVariable, QFile::encodeName(marker));

    XdgAutostartEntry entry(program, root.filePath(u"autostart"_s));
    entry.write();
    QVERIFY(QFileInfo::exists(entry.filePath()));

    const ProcessResult validation = run(validator, {entry.filePath()});
    QVERIFY2(validation.started, "desktop-file-validate did not run");
    QVERIFY2(validation.output.isEmpty(), validation.output.constData());
    QCOMPARE(validation.exitCode, 0);

    const ProcessResult launch = run(m_python, {u"-c"_s, GioLaunchScript, entry.filePath()});
    QVERIFY2(launch.exitCode == 0, qPrintable(u"GLib did not launch the entry:\n"_s +
                                              QString::fromUtf8(readFile(entry.filePath())) +
                                              QString::fromUtf8(launch.output)));

    // The program runs detached from the launcher, so it may finish a moment later.
    const std::optional<Launched> launched = waitForMarker(marker);
    QVERIFY2(launched, readFile(entry.filePath()).constData());
    QCOMPARE(launched->program, program);
    // The user's environment and nothing else: what the launcher had, with the names GLib
    // gives every program it launches.
    QByteArrayList environment = launched->environment;
    environment.removeIf([](const QByteArray &entry) { return entry.startsWith("GIO_LAUNCHED_"); });
    QCOMPARE(environment, ownEnvironment());
}

void TestXdgAutostartEntry::systemdUnitStartsExactlyTheProgramFile_data()
{
    launchesExactlyTheProgramFile_data();
}

// Plasma and GNOME on systemd do not read the entry themselves: the generator turns it into a
// user unit, and systemd starts that unit's ExecStart=.
void TestXdgAutostartEntry::systemdUnitStartsExactlyTheProgramFile()
{
    QFETCH(QByteArray, folderName);
    QFETCH(QByteArray, fileName);

    const QString generator = systemdGenerator();
    if (generator.isEmpty())
        QSKIP("systemd-xdg-autostart-generator (systemd) is not installed");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray program = programIn(root, folderName, fileName);
    QVERIFY(!program.isEmpty());
    const QString marker = root.filePath(u"marker"_s);
    qputenv(MarkerVariable, QFile::encodeName(marker));

    const QString config = root.filePath(u"config"_s);
    XdgAutostartEntry entry(program, config + u"/autostart"_s);
    entry.write();
    const QString units = root.filePath(u"units"_s);
    QVERIFY(QDir().mkpath(units));
    QProcess generate;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, config);
    environment.insert(u"XDG_CONFIG_DIRS"_s, root.filePath(u"no system config"_s));
    generate.setProcessEnvironment(environment);
    generate.setProcessChannelMode(QProcess::MergedChannels);
    generate.start(generator, {units, units, units});
    QVERIFY(generate.waitForFinished(60'000));
    const QString unit = units + u"/app-kikrik@autostart.service"_s;
    QVERIFY2(QFileInfo::exists(unit), qPrintable(u"no unit generated for\n"_s +
                                                 QString::fromUtf8(readFile(entry.filePath())) +
                                                 QString::fromUtf8(generate.readAll())));
    const QByteArray unitText = readFile(unit);

    // systemd's own check of the unit, where it can run here without a session.
    const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
    if (!analyze.isEmpty()) {
        QProcess verify;
        QDir().mkpath(root.filePath(u"runtime"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
        verify.setProcessEnvironment(environment);
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, {u"--user"_s, u"verify"_s, unit});
        QVERIFY(verify.waitForFinished(60'000));
        const QByteArray output = verify.readAll();
        QVERIFY2(verify.exitCode() == 0 && output.isEmpty(), (unitText + output).constData());
    }

    const qsizetype at = unitText.indexOf("\nExecStart=");
    QVERIFY2(at >= 0, unitText.constData());
    const qsizetype start = at + qsizetype(qstrlen("\nExecStart="));
    const std::optional<QStringList> words =
        execStartWords(unitText.mid(start, unitText.indexOf('\n', start) - start));
    QVERIFY2(words && !words->isEmpty(), unitText.constData());

    // As systemd starts it: the words as they are, in the manager's environment, which has
    // no PWD (here the test's own without it).
    QProcess launch;
    launch.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment managers = QProcessEnvironment::systemEnvironment();
    managers.remove(u"PWD"_s);
    launch.setProcessEnvironment(managers);
    launch.start(words->front(), words->mid(1));
    QVERIFY2(launch.waitForFinished(60'000) && launch.exitCode() == 0,
             (unitText + launch.readAll()).constData());
    const std::optional<Launched> launched = waitForMarker(marker);
    QVERIFY2(launched, unitText.constData());
    QCOMPARE(launched->program, program);
    QByteArrayList expected = ownEnvironment();
    expected.removeIf([](const QByteArray &entry) { return entry.startsWith("PWD="); });
    QCOMPARE(launched->environment, expected);
}

void TestXdgAutostartEntry::writeThenRemove()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString autostart = root.filePath(u"autostart"_s);
    QVERIFY(QDir().mkpath(autostart));
    const QString otherEntry = autostart + u"/other.desktop"_s;
    writeFile(otherEntry, "[Desktop Entry]\n");

    XdgAutostartEntry entry(u"/opt/kikrik/kikrik"_s, autostart);
    QCOMPARE(entry.filePath(), autostart + u"/kikrik.desktop"_s);
    entry.write();
    const QByteArray text = readFile(entry.filePath());
    QVERIFY2(text.startsWith("[Desktop Entry]\n"), text.constData());
    QVERIFY2(text.contains("\nType=Application\n"), text.constData());
    QVERIFY2(text.contains("\nName=Kikrik\n"), text.constData());
    QVERIFY2(text.contains("/opt/kikrik/kikrik"), text.constData());

    entry.remove();
    QVERIFY(!QFileInfo::exists(entry.filePath()));
    QVERIFY(QFileInfo(autostart).isDir());
    QCOMPARE(readFile(otherEntry), QByteArray("[Desktop Entry]\n"));

    // Disarming twice is normal; the second time there is nothing left to do.
    entry.remove();
    QCOMPARE(treeBelow(root.path()), (QStringList{autostart, otherEntry}));
}

void TestXdgAutostartEntry::removeWithoutEntryChangesNothing()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    XdgAutostartEntry entry(u"/opt/kikrik/kikrik"_s, root.filePath(u"autostart"_s));
    entry.remove();
    QCOMPARE(treeBelow(root.path()), QStringList());
}

void TestXdgAutostartEntry::writeCreatesMissingFolders()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString autostart = root.filePath(u"config/nested/autostart"_s);
    XdgAutostartEntry entry(u"/opt/kikrik/kikrik"_s, autostart);
    entry.write();
    QVERIFY(QFileInfo(autostart + u"/kikrik.desktop"_s).isFile());
    QCOMPARE(QDir(autostart).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"kikrik.desktop"_s});
}

void TestXdgAutostartEntry::writeReplacesEarlierEntry()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString autostart = root.filePath(u"autostart"_s);
    XdgAutostartEntry(u"/old/place/kikrik-old"_s, autostart).write();
    XdgAutostartEntry entry(u"/new/place/kikrik-new"_s, autostart);
    entry.write();

    const QByteArray text = readFile(entry.filePath());
    QVERIFY2(text.contains("/new/place/kikrik-new"), text.constData());
    QVERIFY2(!text.contains("kikrik-old"), text.constData());
    QCOMPARE(text.count("Exec="), 1);
    // No temporary file of the atomic write may stay behind for the desktop to pick up.
    QCOMPARE(QDir(autostart).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"kikrik.desktop"_s});
}

void TestXdgAutostartEntry::unwritableLocationOnlyWarns_data()
{
    // A regular file standing where the entry needs a folder stops even root.
    QTest::addColumn<QString>("regularFile");
    QTest::addColumn<QString>("autostart");
    QTest::addColumn<bool>("entryIsFolder");
    // What the log says about the failed write, and about the failed removal (empty: nothing,
    // as there is no entry to remove).
    QTest::addColumn<QString>("writeWarning");
    QTest::addColumn<QString>("removeWarning");

    QTest::newRow("parent of the folder is a file")
        << u"config"_s << u"config/autostart"_s << false
        << u"^cannot create the autostart folder .*config/autostart"_s << QString();
    QTest::newRow("folder is a file")
        << u"autostart"_s << u"autostart"_s << false
        << u"^cannot create the autostart folder .*autostart"_s << QString();
    QTest::newRow("entry is a folder")
        << QString() << u"autostart"_s << true << u"^cannot write .*kikrik\\.desktop"_s
        << u"^cannot remove .*kikrik\\.desktop"_s;
}

void TestXdgAutostartEntry::unwritableLocationOnlyWarns()
{
    QFETCH(QString, regularFile);
    QFETCH(QString, autostart);
    QFETCH(bool, entryIsFolder);
    QFETCH(QString, writeWarning);
    QFETCH(QString, removeWarning);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (!regularFile.isEmpty())
        writeFile(root.filePath(regularFile), "keep me\n");
    XdgAutostartEntry entry(u"/opt/kikrik/kikrik"_s, root.filePath(autostart));
    if (entryIsFolder)
        QVERIFY(QDir().mkpath(entry.filePath()));
    const QStringList before = treeBelow(root.path());

    // Nothing stops, but the failure leaves a trace.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(writeWarning));
    entry.write();
    QCOMPARE(treeBelow(root.path()), before);
    if (!removeWarning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(removeWarning));
    entry.remove();
    QCOMPARE(treeBelow(root.path()), before);
    if (!regularFile.isEmpty())
        QCOMPARE(readFile(root.filePath(regularFile)), QByteArray("keep me\n"));
}

void TestXdgAutostartEntry::entryFollowsXdgConfigHome_data()
{
    // xdgConfigHome: a null string leaves the variable unset; "<tmp>" stands for a temporary
    // folder. expected is relative to that folder, or to $HOME when it starts with "~".
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("expected");

    QTest::newRow("set") << u"<tmp>/my config"_s << u"my config"_s;
    QTest::newRow("unset") << QString() << u"~/.config"_s;
}

void TestXdgAutostartEntry::entryFollowsXdgConfigHome()
{
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    if (!xdgConfigHome.isNull())
        qputenv("XDG_CONFIG_HOME",
                QFile::encodeName(xdgConfigHome.replace(u"<tmp>"_s, root.path())));
    const QString configDir = expected.startsWith(u'~') ? m_home->path() + expected.mid(1)
                                                        : root.path() + u'/' + expected;
    QCOMPARE(XdgAutostartEntry(u"/opt/kikrik/kikrik"_s).filePath(),
             configDir + u"/autostart/kikrik.desktop"_s);
}

void TestXdgAutostartEntry::platformEntryUsesDefaultFolder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path()));
    const QString expected = root.path() + u"/autostart/kikrik.desktop"_s;

    const std::unique_ptr<LogonStartEntry> entry = createLogonStartEntry(u"/opt/kikrik/kikrik"_s);
    QVERIFY(entry);
    entry->write();
    QVERIFY2(readFile(expected).contains("/opt/kikrik/kikrik"), qPrintable(expected));
    entry->remove();
    QVERIFY(!QFileInfo::exists(expected));
}

// The program as it runs from a folder whose name is not UTF-8: a copy of this test, which
// the test starts in two roles of its own (see main()).
void TestXdgAutostartEntry::programInFolderThatIsNotUtf8()
{
    if (m_python.isEmpty())
        QSKIP("python3 with GLib's bindings (python3-gi, gir1.2-glib-2.0) is not installed");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray folder = QFile::encodeName(root.path()) + "/Bud\xED\xE8"
                                                               "ek";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const QByteArray program = folder + "/kikrik";
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), u"%1/copy"_s.arg(root.path())));
    QCOMPARE(::rename(QFile::encodeName(root.filePath(u"copy"_s)).constData(), program.constData()),
             0);

    const QString config = root.filePath(u"config"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, config);
    environment.insert(u"KIKRIK_TEST_WRITE_ENTRY"_s, u"1"_s);
    QProcess writer;
    writer.setProcessEnvironment(environment);
    writer.setProcessChannelMode(QProcess::MergedChannels);
    // QProcess cannot name that file either, so it starts it through a link; the kernel still
    // names the file itself as the program's.
    const QString link = root.filePath(u"link"_s);
    QCOMPARE(::symlink(program.constData(), QFile::encodeName(link).constData()), 0);
    writer.start(link, {});
    QVERIFY(writer.waitForFinished(60'000));
    QCOMPARE(writer.exitCode(), 0);
    const QString entry = config + u"/autostart/kikrik.desktop"_s;
    QVERIFY2(QFileInfo::exists(entry), writer.readAll().constData());

    const QString marker = root.filePath(u"marker"_s);
    qputenv("KIKRIK_TEST_REPORT_SELF", QFile::encodeName(marker));
    const ProcessResult launch = run(m_python, {u"-c"_s, GioLaunchScript, entry});
    qunsetenv("KIKRIK_TEST_REPORT_SELF");
    QVERIFY2(launch.exitCode == 0, (readFile(entry) + launch.output).constData());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20'000);
    QCOMPARE(readFile(marker), program);
}

void TestXdgAutostartEntry::failedWriteKeepsOldEntry_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("write error") << false;
    QTest::newRow("full disk") << true;
}

// An entry that cannot be written whole leaves the one before as it was: an empty entry would
// start nothing.
void TestXdgAutostartEntry::failedWriteKeepsOldEntry()
{
    QFETCH(bool, fullDisk);
    std::optional<HostileFiles::SmallFileSystem> disk;
    QTemporaryDir root;
    QString folder = root.filePath(u"autostart"_s);
    if (fullDisk) {
        disk.emplace();
        if (!disk->ok())
            QSKIP("mounting a small tmpfs needs root");
        folder = disk->filePath(u"autostart"_s);
    }
    XdgAutostartEntry old(u"/opt/kikrik/kikrik"_s, folder);
    old.write();
    const QByteArray before = readFile(old.filePath());
    QVERIFY(before.contains("/opt/kikrik/kikrik"));

    XdgAutostartEntry moved(u"/home/ja/Programy/Kikrik nový/kikrik"_s, folder);
    {
        std::optional<HostileFiles::FileSizeLimit> limit;
        if (fullDisk)
            QVERIFY(disk->fill());
        else
            limit.emplace(rlim_t(before.size()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^cannot write .*kikrik.desktop"_s));
        moved.write();
    }
    QCOMPARE(readFile(old.filePath()), before);
    QCOMPARE(HostileFiles::namesIn(folder), QStringList{u"kikrik.desktop"_s});
}

// Besides the suite, this program plays the two parts of a program run from a folder whose
// name is not UTF-8: writing its own entry, and telling which file a launch of it started.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KIKRIK_TEST_WRITE_ENTRY")) {
        QCoreApplication app(argc, argv);
        createLogonStartEntry(QCoreApplication::applicationFilePath())->write();
        return 0;
    }
    if (const QByteArray marker = qgetenv("KIKRIK_TEST_REPORT_SELF"); !marker.isEmpty()) {
        QFile file(QFile::decodeName(marker + ".part"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray self(PATH_MAX, '\0');
        const ssize_t length = ::readlink("/proc/self/exe", self.data(), size_t(self.size()));
        file.write(self.left(std::max<ssize_t>(length, 0)));
        file.close();
        return ::rename((marker + ".part").constData(), marker.constData()) == 0 ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TestXdgAutostartEntry test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestXdgAutostartEntry.moc"
