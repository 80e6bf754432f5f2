#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// How one line of a settings file that carries no byte order mark is read: as UTF-8, which this
// program and every Linux editor write, or as Windows-1250, which a Slovak Windows wrote.
//
// Bytes that are not UTF-8 can only be Windows-1250. But ordinary Windows-1250 text is valid
// UTF-8 by chance now and then: "píšťalku" holds ED 9A 9D, one Hangul syllable in UTF-8, and
// the capitals "VÝŠKA" or "ÚŽAS" pair a capital letter with a byte that may follow it in UTF-8.
// So a line that is valid UTF-8 is read both ways, and the reading that looks less like Central
// European text loses (the costs in LineEncoding.cpp); a tie goes to UTF-8, which this program
// writes. A few words remain ties: "PÄŤ" is also "Pč", as "KÄŤ" is the UTF-8 of "Kč", and
// "ÚĽ" is also one Arabic letter; they read as UTF-8.
namespace LineEncoding {

enum class Encoding
{
    Ascii, // reads the same either way
    Utf8,
    Windows1250,
};

struct Reading
{
    QString text;
    Encoding encoding = Encoding::Ascii;
};

Reading read(QByteArrayView bytes);
inline QString decode(QByteArrayView bytes)
{
    return read(bytes).text;
}

// Whether text, written as a UTF-8 line, reads back as itself. Only texts that mix Latin
// letters with another script, or are otherwise stranger than the Windows-1250 reading of their
// bytes, do not ("MӎE" reads as "MÓŽE"). Lines separated by "=", "[" or "]" hold when each part
// holds.
bool readsBackAsUtf8(QStringView text);

// The encoding the system writes texts in (its ANSI code page), for the lines of a file that
// gives no encoding of its own: Windows-1250 or UTF-8, the two that a read tells apart, UTF-8
// for any other. Defined by the platform folder that CMake builds.
Encoding systemEncoding();

// The Windows-1250 bytes of text, or nothing when the code page cannot hold the text or its
// bytes read back as another text ("PÄŤ" is the UTF-8 of "Pč").
std::optional<QByteArray> toWindows1250(QStringView text);

} // namespace LineEncoding
