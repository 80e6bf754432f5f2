#pragma once

#include "IniDocument.h"

#include <QList>
#include <QString>

// The settings file "Data.ini" as the Windows profile functions treat it (see IniDocument for
// the format), made safe for a file that may come from anywhere.
//
// The object holds only the path: every read asks the file afresh and every write goes to the
// file at once. Only a regular file of at most MaxFileSize bytes is read; anything else (a
// folder, a FIFO, a device, a giant file) reads as missing every key, and is never written.
class IniFile
{
public:
    static constexpr int MaxValueLength = IniDocument::MaxValueLength;
    // Far above any real settings file, and small enough that reading one costs nothing.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    struct Entry
    {
        QString section;
        QString key;
        QString value;
    };

    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    // The file as it is now, read once; a missing or unreadable file gives an empty document.
    IniDocument load() const;

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const
    {
        return load().readString(section, key, defaultValue);
    }

    // Sets the entries in the given order and writes the file once: either all of them reach
    // the file or none does. Only the lines of these keys change; every other byte stays. The
    // file is replaced whole and keeps its names, owner, mode, ACL and attributes (see
    // FileStore). Throws IniFileError "Unable to write to <path>" when the file cannot be
    // written: it exists but cannot be read, it is not a regular file, it is too large, it has
    // no write permission (which holds even for root), or the disk refused the content (full,
    // read-only, failing); the file is then exactly as it was.
    void writeStrings(const QList<Entry> &entries);
    void writeString(const QString &section, const QString &key, const QString &value)
    {
        writeStrings({{section, key, value}});
    }

private:
    QString m_path;
};
