#pragma once

#include <QString>

// A settings file with the semantics of the Windows profile functions, so that a "Data.ini"
// carried over from Windows reads and writes the same. QSettings cannot do this: it reads
// "a, b" as a list, treats "\" as an escape, sorts keys and is case-sensitive.
//
// The object holds only the path: every read asks the file afresh and every write goes to the
// file at once.
class IniFile
{
public:
    // The longest value a read returns, as the Windows read buffer of 2048 characters does.
    static constexpr int MaxValueLength = 2047;

    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    // Section and key names match case-insensitively; blanks around the value are trimmed and
    // one pair of surrounding quotes (" or ') is removed. A missing file, section or key gives
    // defaultValue. A file that is not valid UTF-8 is read as Windows-1250.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;

    // Changes only the key's own line (or adds the key to its section, or the section to the
    // file) and keeps every other line. The file is replaced atomically. Throws IniFileError
    // "Unable to write to <path>" when the file cannot be written.
    void writeString(const QString &section, const QString &key, const QString &value);

private:
    QString m_path;
};
