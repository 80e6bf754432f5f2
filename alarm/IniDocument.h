#pragma once

#include "LineEncoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The text of a settings file with the semantics of the Windows profile functions, in memory.
// QSettings cannot do this: it reads "a, b" as a list, treats "\" as an escape, sorts keys and
// is case-sensitive.
//
// Every line keeps the bytes it was read from, so that writing the document back changes only
// the lines of the keys that were set. Files come from Windows and Linux editors alike:
// - UTF-16 (little or big endian) with its byte order mark is read and written as UTF-16;
// - otherwise each line is read as UTF-8 or as Windows-1250 on its own (LineEncoding.h), so
//   that one stray byte cannot change how the rest of the file reads, and a save, which
//   rewrites some lines, cannot change how the others read.
// A save keeps a file in the encoding it has, so that a file carried over from Windows stays
// one that Windows and an editor read whole. A line that is set is written as it was read:
// Windows-1250 or UTF-8. An ASCII line, which reads the same either way, and a new line follow
// the rest of the file: Windows-1250 when every line that is not ASCII was read so, UTF-8 when
// one was read as UTF-8; when none holds more than ASCII, the system's encoding
// (LineEncoding::systemEncoding(): UTF-8 on Linux, the ANSI code page on Windows). Windows-1250 is
// written only where the code page holds the text and its bytes read back as the text; UTF-8
// everywhere else. A UTF-8 byte order mark is kept and says that the whole file is UTF-8, whatever
// a stray line holds.
class IniDocument
{
public:
    // The longest value a read returns, as the Windows read buffer of 2048 characters does.
    static constexpr int MaxValueLength = 2047;

    IniDocument() = default;
    static IniDocument parse(const QByteArray &bytes);
    QByteArray toBytes() const;

    // Section and key names match case-insensitively; blanks around the value are trimmed and
    // one pair of surrounding quotes (" or ') is removed. A missing section or key gives
    // defaultValue.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;

    // Changes only the key's own line (or adds the key to its section, or the section to the
    // document) and keeps every other line. The key keeps the spelling it already has.
    void setString(const QString &section, const QString &key, const QString &value);

    // The sections and the keys of a section as a reader finds them: only the first section of
    // a name and the first line of a key count, and each is listed once.
    QStringList sections() const;
    QStringList keys(const QString &section) const;

private:
    enum class Encoding
    {
        Bytes, // UTF-8 or Windows-1250, decided line by line
        Utf16LE,
        Utf16BE,
    };

    enum class Ending
    {
        None, // the last line of a file that does not end in a line break
        Lf,
        CrLf,
    };

    struct Line
    {
        QString text;     // without its line break
        QByteArray bytes; // what the text was read from, written back unless the text changed
        Ending ending = Ending::None;
        // In a file without a byte order mark, what a read takes the bytes for.
        LineEncoding::Encoding readAs = LineEncoding::Encoding::Ascii;
    };

    struct Location
    {
        qsizetype section = -1;    // the section's header line
        qsizetype sectionEnd = -1; // one past the section's last line
        qsizetype key = -1;        // the key's line
    };

    Location locate(const QString &section, const QString &key) const;
    LineEncoding::Encoding fileEncoding() const;
    QByteArray encoded(const QString &text,
                       LineEncoding::Encoding as = LineEncoding::Encoding::Utf8) const;
    Line written(const QString &text, LineEncoding::Encoding as, Ending ending) const;
    QByteArray endingBytes(Ending ending) const;
    void setLine(qsizetype index, const QString &text);

    Encoding m_encoding = Encoding::Bytes;
    QByteArray m_bom;
    // A UTF-16 file of an odd length ends in a byte that is no character; it stays the last byte,
    // after any lines added, so that the lines keep their alignment.
    QByteArray m_oddByte;
    QList<Line> m_lines;
};
