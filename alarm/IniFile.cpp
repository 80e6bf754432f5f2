#include "IniFile.h"

#include "FileStore.h"
#include "KikrikError.h"
#include "Logging.h"

#include <QFile>
#include <QFileInfo>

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

    // All of it or nothing: a save that fails half way leaves the old file as it was.
    QString why;
    if (createFileStore()->replace(m_path, after, &why))
        return;
    qCWarning(lcSettings) << "not saved, the file is as it was:" << m_path << why;
    throw failure();
}
