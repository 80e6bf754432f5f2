#include "FileStore.h"

#include "Logging.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// How a file is replaced, and what it keeps:
// - its content goes into a new file in the same folder (unnamed until complete, O_TMPFILE),
//   every write checked and the new file synced before it takes the old one's name by a
//   rename, and the folder synced after it;
// - owner and group, mode, ACL and every other extended attribute are copied onto the new file
//   first; where that is not allowed (a file of another user, when not root) the file is
//   written in place instead;
// - a file with a second name (a hard link) is always written in place: a rename would leave
//   the other name with the old content;
// - a folder that refuses new files gets the file written in place too.
// Writing in place first reserves the space for the whole content (fallocate), so that a full
// disk stops the save before the first byte changes.

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    bool valid() const { return m_fd >= 0; }
    // Closes now, for the error that a close can report.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

struct Failure
{
    QString text;
};

Failure failure(const char *step, int error)
{
    return {QStringLiteral("%1: %2").arg(QLatin1String(step),
                                         QString::fromLocal8Bit(std::strerror(error)))};
}

bool setError(QString *error, const Failure &failure)
{
    if (error)
        *error = failure.text;
    return false;
}

std::optional<Failure> writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return failure("write", errno);
        if (written == 0)
            return failure("write", EIO);
        done += written;
    }
    return std::nullopt;
}

std::optional<Failure> sync(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return failure("fsync", errno);
    }
    return std::nullopt;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a path names after following its symbolic links, also when that file does not
// exist yet: a link to Data.ini elsewhere keeps being a link.
QByteArray followLinks(QByteArray path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info = {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return path;
        target.truncate(length);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    return path;
}

void syncFolder(const QByteArray &folder)
{
    const Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new name is in place; only a crash of the whole machine in the next moments could
    // still lose it, so a folder that cannot be synced is no failure of the save.
    if (!fd.valid() || ::fsync(fd.get()) != 0)
        qCWarning(lcSettings) << "cannot sync the folder" << QFile::decodeName(folder)
                              << std::strerror(errno);
}

QList<QByteArray> attributeNames(const QByteArray &path, int fd)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size =
            fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.constData(), nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray names(size, '\0');
        const ssize_t read = fd >= 0 ? ::flistxattr(fd, names.data(), size_t(size))
                                     : ::listxattr(path.constData(), names.data(), size_t(size));
        if (read < 0 && errno == ERANGE)
            continue;
        if (read <= 0)
            return {};
        names.truncate(read - 1);
        return names.split('\0');
    }
    return {};
}

// Gives the new file the old one's extended attributes, its ACL among them, and no others
// (a default ACL of the folder may have given it one the old file did not have).
bool copyAttributes(const QByteArray &from, int to)
{
    const QList<QByteArray> names = attributeNames(from, -1);
    for (const QByteArray &name : attributeNames(QByteArray(), to)) {
        if (!names.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    }
    for (const QByteArray &name : names) {
        const ssize_t size = ::getxattr(from.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        QByteArray value(size, '\0');
        const ssize_t read =
            ::getxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (read < 0 || ::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0) != 0)
            return false;
    }
    return true;
}

QByteArray temporaryName(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + ".kikrik-" +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

enum class Outcome
{
    Replaced,
    // A new file cannot be made or cannot keep what the old one has: write in place.
    Refused,
    Failed,
};

bool refusesNewFiles(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

Outcome replaceByNewFile(const QByteArray &target, const struct stat *old, const QByteArray &bytes,
                         Failure &why)
{
    const QByteArray folder = folderOf(target);
    // Unreadable to others until it has the old file's owner and mode.
    const mode_t mode = old ? 0600 : 0666;
    QByteArray name;
    Descriptor fd(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    const bool unnamed = fd.valid();
    if (!unnamed) {
        // A file system without unnamed files: a named one, removed again on every failure.
        for (int attempt = 0; attempt < 16; ++attempt) {
            name = temporaryName(target);
            fd.reset(::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
            if (fd.valid() || errno != EEXIST)
                break;
        }
        if (!fd.valid()) {
            const int error = errno;
            name.clear();
            why = failure("create", error);
            return refusesNewFiles(error) ? Outcome::Refused : Outcome::Failed;
        }
    }
    const auto discard = [&](Outcome outcome) {
        if (!name.isEmpty())
            ::unlink(name.constData());
        return outcome;
    };

    if (const auto failed = writeAll(fd.get(), bytes)) {
        why = *failed;
        return discard(Outcome::Failed);
    }
    if (old) {
        struct stat now = {};
        if (::fstat(fd.get(), &now) != 0) {
            why = failure("fstat", errno);
            return discard(Outcome::Failed);
        }
        if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
            ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            why = failure("fchown", errno);
            return discard(Outcome::Refused);
        }
        if (!copyAttributes(target, fd.get())) {
            why = failure("extended attributes", errno);
            return discard(Outcome::Refused);
        }
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0) {
            why = failure("fchmod", errno);
            return discard(Outcome::Refused);
        }
    }
    if (const auto failed = sync(fd.get())) {
        why = *failed;
        return discard(Outcome::Failed);
    }
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
        for (int attempt = 0; attempt < 16; ++attempt) {
            name = temporaryName(target);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                break;
            const int error = errno;
            name.clear();
            if (error != EEXIST) {
                why = failure("linkat", error);
                return Outcome::Failed;
            }
        }
        if (name.isEmpty()) {
            why = failure("linkat", EEXIST);
            return Outcome::Failed;
        }
    }
    if (fd.close() != 0) {
        why = failure("close", errno);
        return discard(Outcome::Failed);
    }
    if (::rename(name.constData(), target.constData()) != 0) {
        why = failure("rename", errno);
        return discard(Outcome::Failed);
    }
    syncFolder(folder);
    return Outcome::Replaced;
}

std::optional<Failure> readAll(int fd, qsizetype size, QByteArray &bytes)
{
    bytes.resize(size);
    qsizetype done = 0;
    while (done < size) {
        const ssize_t read = ::pread(fd, bytes.data() + done, size_t(size - done), off_t(done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return failure("read", errno);
        if (read == 0)
            break;
        done += read;
    }
    bytes.truncate(done);
    return std::nullopt;
}

std::optional<Failure> rewriteInPlace(const QByteArray &target, const QByteArray &bytes)
{
    // Opened without truncating: a refused open leaves the file as it was.
    const Descriptor fd(::open(target.constData(), O_RDWR | O_CLOEXEC));
    if (!fd.valid())
        return failure("open", errno);
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return failure("fstat", errno);
    QByteArray old;
    if (const auto failed = readAll(fd.get(), qsizetype(info.st_size), old))
        return failed;

    // The space for all of the new content, reserved without changing the file: a full disk
    // or a size limit stops here. A file system that cannot reserve space is only written
    // where the new content fits into the blocks the file already has.
    if (!bytes.isEmpty() &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0) {
        const int error = errno;
        if ((error != EOPNOTSUPP && error != ENOSYS) || bytes.size() > old.size())
            return failure("fallocate", error);
    }
    std::optional<Failure> failed = writeAll(fd.get(), bytes);
    if (!failed && bytes.size() < old.size() && ::ftruncate(fd.get(), off_t(bytes.size())) != 0)
        failed = failure("ftruncate", errno);
    if (!failed)
        failed = sync(fd.get());
    if (failed) {
        // Only a failing disk gets here, past the reserved space: put the old content back.
        if (writeAll(fd.get(), old) || ::ftruncate(fd.get(), off_t(old.size())) != 0 ||
            sync(fd.get()))
            qCWarning(lcSettings) << "the old content could not be put back either:"
                                  << QFile::decodeName(target);
    }
    return failed;
}

// Through the system's own calls, which reach what Qt's save file leaves alone: owner, ACL,
// extended attributes, other names, and the sync of the folder.
class PosixFileStore : public FileStore
{
public:
    bool replace(const QString &path, const QByteArray &bytes, QString *error) override;
    bool remove(const QString &path, QString *error) override;
};

} // namespace

std::unique_ptr<FileStore> createFileStore()
{
    return std::make_unique<PosixFileStore>();
}

bool PosixFileStore::replace(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray target = followLinks(QFile::encodeName(path));
    struct stat old = {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return setError(error, failure("stat", errno));
    if (exists && !S_ISREG(old.st_mode))
        return setError(error, {QStringLiteral("not a regular file")});

    Failure why;
    if (!exists || old.st_nlink == 1) {
        switch (replaceByNewFile(target, exists ? &old : nullptr, bytes, why)) {
        case Outcome::Replaced:
            return true;
        case Outcome::Failed:
            return setError(error, why);
        case Outcome::Refused:
            break;
        }
        if (!exists)
            return setError(error, why);
        qCDebug(lcSettings) << "writing in place, a new file cannot replace it (" << why.text
                            << "):" << path;
    } else {
        qCDebug(lcSettings) << "writing in place to keep its" << old.st_nlink << "names:" << path;
    }
    if (const auto failed = rewriteInPlace(target, bytes))
        return setError(error, *failed);
    return true;
}

bool PosixFileStore::remove(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0) {
        if (errno == ENOENT)
            return true;
        return setError(error, failure("unlink", errno));
    }
    syncFolder(folderOf(name));
    return true;
}
