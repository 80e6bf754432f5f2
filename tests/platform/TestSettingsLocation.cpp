/*
 * Asks XdgSettingsLocation for paths over real temporary folders and checks both the answer and
 * what the question leaves on disk. Each case runs with a PrivateHome of its own, made in init and
 * dropped in cleanup. A writable program folder, or a read-only one that already holds Data.ini,
 * gives the path beside the program. The other cases make the program folder unusable and expect
 * Kikrik/Data.ini below the configuration folder.
 */
#include "XdgSettingsLocation.h"
#include "fixtures/FolderFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace FolderFixtures;
using namespace Qt::StringLiterals;

// Where Data.ini goes: beside the program when it may, else in the user's configuration
// folder.
class TestSettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void userConfigFolderFollowsXdgConfigHome_data();
    void userConfigFolderFollowsXdgConfigHome();
    void dataIniBesideWritableProgram();
    void existingDataIniWinsInReadOnlyFolder();
    void dataIniFallsBackToConfigFolder_data();
    void dataIniFallsBackToConfigFolder();

private:
    std::unique_ptr<PrivateHome> m_home;
};

void TestSettingsLocation::init()
{
    m_home = std::make_unique<PrivateHome>();
    // When this fails, Qt Test does not run the case, so no case goes on without its private home.
    QVERIFY(m_home->isValid());
}

void TestSettingsLocation::cleanup()
{
    m_home.reset();
}

void TestSettingsLocation::userConfigFolderFollowsXdgConfigHome_data()
{
    // xdgConfigHome: a null string leaves the variable unset; "<tmp>" stands for a temporary
    // folder. expected is relative to that folder, or to $HOME when it starts with "~".
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("expected");

    QTest::newRow("set") << u"<tmp>/my config"_s << u"my config"_s;
    QTest::newRow("set with trailing slash") << u"<tmp>/cfg/"_s << u"cfg"_s;
    QTest::newRow("unset") << QString() << u"~/.config"_s;
    QTest::newRow("empty") << u""_s << u"~/.config"_s;
    QTest::newRow("relative is ignored") << u"relative/cfg"_s << u"~/.config"_s;
}

void TestSettingsLocation::userConfigFolderFollowsXdgConfigHome()
{
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Testing for null and not for empty keeps the "unset" and "empty" rows apart: only the second
    // one sets the variable.
    if (!xdgConfigHome.isNull()) {
        xdgConfigHome.replace(u"<tmp>"_s, root.path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdgConfigHome));
    }
    // With the root at /tmp/x, "my config" becomes "/tmp/x/my config". For "~/.config", mid(1)
    // drops the tilde alone and the rest is added to the private home.
    const QString configDir = expected.startsWith(u'~') ? m_home->path() + expected.mid(1)
                                                        : root.path() + u'/' + expected;

    QCOMPARE(XdgSettingsLocation().userConfigDir(), configDir);

    // A program folder that does not exist forces the fallback, and with no second argument the
    // path shows which configuration folder was found.
    const QString missingProgramDir = root.filePath(u"no such folder"_s);
    QCOMPARE(XdgSettingsLocation().dataIniPath(missingProgramDir),
             configDir + u"/Kikrik/Data.ini"_s);
    QVERIFY(QFileInfo(configDir + u"/Kikrik"_s).isDir());
}

void TestSettingsLocation::dataIniBesideWritableProgram()
{
    QTemporaryDir programDir;
    QTemporaryDir configDir;
    QVERIFY(programDir.isValid() && configDir.isValid());

    QCOMPARE(XdgSettingsLocation().dataIniPath(programDir.path(), configDir.path()),
             programDir.path() + u"/Data.ini"_s);
    // Finding out must leave neither a probe beside the program nor a config folder behind.
    QCOMPARE(treeBelow(programDir.path()), QStringList());
    QCOMPARE(treeBelow(configDir.path()), QStringList());
}

void TestSettingsLocation::existingDataIniWinsInReadOnlyFolder()
{
    QTemporaryDir programDir;
    QTemporaryDir configDir;
    QVERIFY(programDir.isValid() && configDir.isValid());
    // The file has to be there before the folder is made read-only in the next step.
    writeFile(programDir.filePath(u"Data.ini"_s), "[Budik]\n");
    const ReadOnlyFolder readOnly(programDir.path());
    if (!readOnly.ok())
        QSKIP("cannot make a folder read-only here");

    QCOMPARE(XdgSettingsLocation().dataIniPath(programDir.path(), configDir.path()),
             programDir.path() + u"/Data.ini"_s);
    QCOMPARE(treeBelow(configDir.path()), QStringList());
}

void TestSettingsLocation::dataIniFallsBackToConfigFolder_data()
{
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<bool>("readOnly");

    QTest::newRow("missing folder") << u"missing/bin"_s << false;
    // The root holds a regular file named "file", so no folder can be made below it.
    QTest::newRow("parent is a file") << u"file/bin"_s << false;
    QTest::newRow("read-only folder") << u"bin"_s << true;
}

void TestSettingsLocation::dataIniFallsBackToConfigFolder()
{
    QFETCH(QString, programDir);
    QFETCH(bool, readOnly);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    writeFile(root.filePath(u"file"_s), "not a folder\n");
    QVERIFY(QDir().mkpath(root.filePath(u"bin"_s)));
    const QString program = root.filePath(programDir);
    // The optional keeps the guard alive until the function ends; one declared inside the if would
    // be gone before dataIniPath runs. As it is declared after root, it is also destroyed before
    // the temporary folder is removed.
    std::optional<ReadOnlyFolder> guard;
    if (readOnly) {
        guard.emplace(program);
        if (!guard->ok())
            QSKIP("cannot make a folder read-only here");
    }
    const QString configDir = root.filePath(u"user config"_s);

    QCOMPARE(XdgSettingsLocation().dataIniPath(program, configDir),
             configDir + u"/Kikrik/Data.ini"_s);
    QVERIFY(QFileInfo(configDir + u"/Kikrik"_s).isDir());
    // Asking makes the Kikrik folder but no Data.ini, neither there nor beside the program.
    QVERIFY(!QFileInfo::exists(configDir + u"/Kikrik/Data.ini"_s));
    QVERIFY(!QFileInfo::exists(program + u"/Data.ini"_s));
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "TestSettingsLocation.moc"
