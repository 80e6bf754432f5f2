#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Writes a small file whole, the way careful editors do: either the new content is complete on
// the disk or the old file is exactly as it was. The operating system's own calls do this, so
// each platform/ folder implements it; CMake builds the chosen one into this library, since
// the settings file needs it and this library links Qt Core only.
class FileStore
{
public:
    virtual ~FileStore() = default;

    // Replaces the content of the regular file at path with bytes, or creates it. A symbolic
    // link keeps pointing at its file, which is written. The file keeps its other names (hard
    // links), owner, mode, ACL and extended attributes. Where the folder refuses new files, or
    // a new file could not take over all of that, the file is written in place, but only once
    // the space for the whole content is its own. Every write, flush and sync is checked; on
    // any failure nothing of the new content stays behind, the old content is as it was and
    // error (when given) says why.
    virtual bool replace(const QString &path, const QByteArray &bytes,
                         QString *error = nullptr) = 0;

    // Gets the file at path out of the way; true also when there was none.
    virtual bool remove(const QString &path, QString *error = nullptr) = 0;
};

std::unique_ptr<FileStore> createFileStore();
