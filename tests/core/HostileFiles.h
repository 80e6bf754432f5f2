#pragma once

// Places where a write fails half way, for the suites that prove a failed save loses nothing:
// a file system that is full, a limit on the size of any file the process writes, a folder
// mounted read-only, and a look at a file's owner, links, ACL and extended attributes.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HostileFiles {

inline bool isRoot()
{
    return geteuid() == 0;
}

inline int execute(const QString &program, const QStringList &arguments,
                   QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60'000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A tmpfs of a few pages, mounted for as long as the object lives, and filled to the last byte
// on request. Mounting needs root; ok() says whether it is there.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(int kibibytes = 64)
    {
        if (!isRoot() || !m_mountPoint.isValid())
            return;
        m_ok = execute(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=%1k,mode=0755").arg(kibibytes),
                        QStringLiteral("kikrik-test"), m_mountPoint.path()}) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_ok)
            execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint.path()});
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool ok() const { return m_ok; }
    QString path() const { return m_mountPoint.path(); }
    QString filePath(const QString &name) const { return m_mountPoint.filePath(name); }

    // Takes every free block with a file of its own; true once a write found the disk full.
    bool fill()
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        // Tail ends smaller than a block.
        while (filler.write("f", 1) == 1) {
        }
        return filler.error() != QFileDevice::NoError;
    }

private:
    QTemporaryDir m_mountPoint;
    bool m_ok = false;
};

// Every write of this process past `bytes` into any file fails with EFBIG, as a full disk does
// for one file: the kernel's own injected write error, for as long as the object lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_before = {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// The folder seen read-only through a bind mount over itself (root only), as a file system
// mounted read-only is: the file stays, nothing in the folder can be written.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(QString folder) : m_folder(std::move(folder))
    {
        if (!isRoot())
            return;
        if (execute(QStringLiteral("mount"), {QStringLiteral("--bind"), m_folder, m_folder}) != 0)
            return;
        m_mounted = true;
        m_ok = execute(QStringLiteral("mount"),
                       {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), m_folder}) == 0;
    }
    ~ReadOnlyMount()
    {
        if (m_mounted)
            execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    ReadOnlyMount(const ReadOnlyMount &) = delete;
    ReadOnlyMount &operator=(const ReadOnlyMount &) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_ok = false;
};

// Everything about a file that a save must keep, as the system's own tools print it.
struct FileIdentity
{
    QByteArray acl;
    QByteArray attributes;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    nlink_t links = 0;

    static FileIdentity of(const QString &path)
    {
        FileIdentity identity;
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
            identity.owner = info.st_uid;
            identity.group = info.st_gid;
            identity.mode = info.st_mode & 07777;
            identity.inode = info.st_ino;
            identity.links = info.st_nlink;
        }
        // --omit-header: the file's name is not part of what is kept.
        execute(QStringLiteral("getfacl"),
                {QStringLiteral("--absolute-names"), QStringLiteral("--omit-header"), path},
                &identity.acl);
        execute(QStringLiteral("getfattr"),
                {QStringLiteral("--absolute-names"), QStringLiteral("-d"), QStringLiteral("-m"),
                 QStringLiteral("^user\\."), path},
                &identity.attributes);
        identity.attributes.replace(QFile::encodeName(path), "<file>");
        return identity;
    }
};

inline bool haveTool(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// The names in a folder, hidden ones too: a failed save must leave no temporary file behind.
inline QStringList namesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

} // namespace HostileFiles
