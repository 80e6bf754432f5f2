#pragma once

// Folders and files for the suites that test where the program writes: a private $HOME for
// each test, folders that refuse new files, and a look at everything below a folder.

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace FolderFixtures {

using namespace Qt::StringLiterals;

struct ProcessResult
{
    bool started = false;
    int exitCode = -1;
    QByteArray output;
};

inline ProcessResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProcessResult result;
    result.started = process.waitForStarted() && process.waitForFinished(60'000);
    result.output = process.readAll();
    if (result.started && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

inline bool canCreateFileIn(const QString &dir)
{
    QFile probe(dir + u"/probe"_s);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    probe.remove();
    return true;
}

// A folder that refuses new files for as long as the object lives. Permission bits do not stop
// root, so then the immutable attribute stands in for a read-only mount.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(QString path) : m_path(std::move(path))
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        if (canCreateFileIn(m_path)) {
            m_immutable = run(u"chattr"_s, {u"+i"_s, m_path}).exitCode == 0;
        }
        m_ok = !canCreateFileIn(m_path);
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            run(u"chattr"_s, {u"-i"_s, m_path});
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_ok = false;
};

inline QStringList treeBelow(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Nothing a test does may reach the real ~/.config: $HOME is a temporary folder and
// $XDG_CONFIG_HOME is unset for as long as the object lives.
class PrivateHome
{
public:
    PrivateHome()
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~PrivateHome()
    {
        restore("XDG_CONFIG_HOME", m_savedXdgConfigHome);
        restore("HOME", m_savedHome);
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    bool isValid() const { return m_home.isValid(); }
    QString path() const { return m_home.path(); }

private:
    static std::optional<QByteArray> saved(const char *name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    static void restore(const char *name, const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    std::optional<QByteArray> m_savedXdgConfigHome = saved("XDG_CONFIG_HOME");
    std::optional<QByteArray> m_savedHome = saved("HOME");
    QTemporaryDir m_home;
};

} // namespace FolderFixtures
