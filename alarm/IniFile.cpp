#include "IniFile.h"

#include "KikrikError.h"
#include "Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

enum class LoadResult
{
    Loaded,
    Missing,
    Unreadable
};

LoadResult load(const QString &path, QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return LoadResult::Missing;
    // A FIFO would block the program for good, and a folder or a device is no settings file.
    // The size is checked before reading, and the read stops past the limit in case the file
    // grows in between.
    if (!info.isFile() || info.size() > IniFile::MaxFileSize) {
        qCWarning(lcSettings) << "not a settings file (not a regular file, or larger than"
                              << IniFile::MaxFileSize << "bytes):" << path;
        return LoadResult::Unreadable;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettings) << "cannot read" << path << file.errorString();
        return LoadResult::Unreadable;
    }
    bytes = file.read(IniFile::MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > IniFile::MaxFileSize) {
        qCWarning(lcSettings) << "cannot read" << path << file.errorString();
        return LoadResult::Unreadable;
    }
    return LoadResult::Loaded;
}

// The rename keeps a torn file from ever being seen.
bool replaceWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// For a file in a folder that refuses new files (a shared or portable install): Windows writes
// such a file in place, and so does this. Opened without truncating, so that a refused open
// leaves the file as it was.
bool rewriteInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.write(bytes) == bytes.size() && file.resize(bytes.size()) && file.flush();
}

} // namespace

IniDocument IniFile::load() const
{
    QByteArray bytes;
    if (::load(m_path, bytes) != LoadResult::Loaded)
        return IniDocument();
    return IniDocument::parse(bytes);
}

void IniFile::writeStrings(const QList<Entry> &entries)
{
    const auto failure = [this] {
        return IniFileError(QStringLiteral("Unable to write to %1").arg(path()));
    };

    QByteArray before;
    const LoadResult loaded = ::load(m_path, before);
    // A file that exists but cannot be read must not be replaced by one holding only these keys.
    if (loaded == LoadResult::Unreadable)
        throw failure();
    // Root passes every permission check, so the mode bits are asked directly: a file nobody
    // may write is one the user made read-only on purpose.
    const QFileInfo info(m_path);
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (loaded == LoadResult::Loaded && !(info.permissions() & anyWrite)) {
        qCWarning(lcSettings) << "read-only, left alone:" << m_path;
        throw failure();
    }

    IniDocument document = IniDocument::parse(before);
    for (const Entry &entry : entries)
        document.setString(entry.section, entry.key, entry.value);
    const QByteArray after = document.toBytes();
    if (after.size() > MaxFileSize)
        throw failure();

    if (replaceWhole(m_path, after))
        return;
    if (loaded == LoadResult::Loaded && info.isWritable()) {
        qCDebug(lcSettings) << "folder refuses a new file, writing in place:" << m_path;
        if (rewriteInPlace(m_path, after))
            return;
        qCWarning(lcSettings) << "writing in place failed, the file may be incomplete:" << m_path;
    }
    throw failure();
}
