#include "FileStore.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Where the system's own calls are not at hand: Qt's save file, unbuffered so that every
// write reports its own error, and in place only where the new content fits into the old
// file's length. Owner, ACL and extended attributes are the system's business here.
class QSaveFileStore : public FileStore
{
public:
    bool replace(const QString &path, const QByteArray &bytes, QString *error) override;
    bool remove(const QString &path, QString *error) override;
};

} // namespace

std::unique_ptr<FileStore> createFileStore()
{
    return std::make_unique<QSaveFileStore>();
}

bool QSaveFileStore::replace(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QFileDevice &file) {
        if (error)
            *error = file.errorString();
        return false;
    };
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.cancelWriting();
            return fail(file);
        }
        return file.commit() || fail(file);
    }
    QFile existing(path);
    if (!existing.exists() || bytes.size() > existing.size() ||
        !existing.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return fail(file);
    if (existing.write(bytes) != bytes.size() || !existing.resize(bytes.size()) ||
        !existing.flush())
        return fail(existing);
    return true;
}

bool QSaveFileStore::remove(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
