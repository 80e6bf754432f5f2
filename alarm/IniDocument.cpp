#include "IniDocument.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>

namespace {

const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray Utf16LEBom = QByteArrayLiteral("\xFF\xFE");
const QByteArray Utf16BEBom = QByteArrayLiteral("\xFE\xFF");

// Spaces and tabs, as Windows trims them, and a stray CR, which a file converted to CRLF twice
// ("\r\r\n") leaves at the end of each line. Values never carry a CR (writes turn it into a
// blank), so trimming it cannot change a value this program wrote.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r';
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool hasSurroundingQuotes(QStringView text)
{
    return text.size() >= 2 && isQuote(text.front()) && text.back() == text.front();
}

bool isSectionHeader(QStringView trimmed)
{
    return trimmed.startsWith(u'[');
}

// "[ Name ] trailing" names "Name"; a header without "]" names the rest of its line.
QStringView sectionName(QStringView trimmed)
{
    QStringView name = trimmed.sliced(1);
    const qsizetype close = name.indexOf(u']');
    if (close >= 0)
        name.truncate(close);
    return trimmedBlanks(name);
}

// The key of a "key=value" line, or a null view for comments, headers and lines without "=".
QStringView keyName(QStringView line)
{
    const QStringView trimmed = trimmedBlanks(line);
    if (trimmed.startsWith(u';') || isSectionHeader(trimmed))
        return {};
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {};
    return trimmedBlanks(line.first(equals));
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Windows fills a buffer of MaxValueLength + 1 characters; a surrogate pair that does not fit
// is dropped whole rather than leaving half of it.
QString capped(QString value)
{
    if (value.size() > IniDocument::MaxValueLength) {
        qsizetype length = IniDocument::MaxValueLength;
        if (value[length - 1].isHighSurrogate())
            --length;
        value.truncate(length);
    }
    return value;
}

// The text after "=" such that a read gives back value exactly: line breaks cannot be kept in a
// line, and a value that a read would trim or unquote gets one more pair of quotes.
QString encodedValue(const QString &value)
{
    QString encoded = value;
    encoded.replace(u'\r', u' ');
    encoded.replace(u'\n', u' ');
    if (!encoded.isEmpty() &&
        (isBlank(encoded.front()) || isBlank(encoded.back()) || hasSurroundingQuotes(encoded)))
        encoded = u'"' + encoded + u'"';
    return encoded;
}

} // namespace

IniDocument IniDocument::parse(const QByteArray &bytes)
{
    IniDocument document;
    if (bytes.startsWith(Utf16LEBom)) {
        document.m_encoding = Encoding::Utf16LE;
        document.m_bom = Utf16LEBom;
    } else if (bytes.startsWith(Utf16BEBom)) {
        document.m_encoding = Encoding::Utf16BE;
        document.m_bom = Utf16BEBom;
    } else if (bytes.startsWith(Utf8Bom)) {
        document.m_bom = Utf8Bom;
    }

    // Lines are cut at LF code units; a CR before it belongs to the line break.
    const qsizetype unit = document.m_encoding == Encoding::Bytes ? 1 : 2;
    qsizetype size = bytes.size();
    if (unit == 2 && (size - document.m_bom.size()) % 2 != 0) {
        document.m_oddByte = bytes.last(1);
        --size;
    }
    const auto unitAt = [&](qsizetype at) -> char16_t {
        const auto byte = [&](qsizetype i) {
            return char16_t(static_cast<unsigned char>(bytes[i]));
        };
        switch (document.m_encoding) {
        case Encoding::Utf16LE:
            return char16_t(byte(at) | byte(at + 1) << 8);
        case Encoding::Utf16BE:
            return char16_t(byte(at) << 8 | byte(at + 1));
        case Encoding::Bytes:
            break;
        }
        return byte(at);
    };
    const auto readLine = [&](const QByteArray &bytes, Ending ending) -> Line {
        switch (document.m_encoding) {
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: {
            QStringDecoder utf16(document.m_encoding == Encoding::Utf16LE ? QStringDecoder::Utf16LE
                                                                          : QStringDecoder::Utf16BE,
                                 QStringConverter::Flag::Stateless |
                                     QStringConverter::Flag::ConvertInitialBom);
            return {utf16.decode(bytes), bytes, ending};
        }
        case Encoding::Bytes:
            break;
        }
        LineEncoding::Reading reading = LineEncoding::read(bytes);
        return {std::move(reading.text), bytes, ending, reading.encoding};
    };

    qsizetype start = document.m_bom.size();
    qsizetype lineStart = start;
    qsizetype at = start;
    while (at + unit <= size) {
        if (unitAt(at) != u'\n') {
            at += unit;
            continue;
        }
        qsizetype end = at;
        Ending ending = Ending::Lf;
        if (end - unit >= lineStart && unitAt(end - unit) == u'\r') {
            end -= unit;
            ending = Ending::CrLf;
        }
        document.m_lines.append(readLine(bytes.sliced(lineStart, end - lineStart), ending));
        at += unit;
        lineStart = at;
    }
    if (lineStart < size) {
        document.m_lines.append(readLine(bytes.sliced(lineStart, size - lineStart), Ending::None));
    }
    return document;
}

QByteArray IniDocument::toBytes() const
{
    QByteArray bytes = m_bom;
    for (const Line &line : m_lines) {
        bytes += line.bytes;
        bytes += endingBytes(line.ending);
    }
    return bytes + m_oddByte;
}

// The encoding for a line that has none of its own: the one the file is in, or the system's
// when nothing in the file says.
LineEncoding::Encoding IniDocument::fileEncoding() const
{
    auto encoding = LineEncoding::Encoding::Ascii;
    for (const Line &line : m_lines) {
        if (line.readAs == LineEncoding::Encoding::Utf8)
            return LineEncoding::Encoding::Utf8;
        if (line.readAs == LineEncoding::Encoding::Windows1250)
            encoding = LineEncoding::Encoding::Windows1250;
    }
    return encoding == LineEncoding::Encoding::Ascii ? LineEncoding::systemEncoding() : encoding;
}

QByteArray IniDocument::encoded(const QString &text, LineEncoding::Encoding as) const
{
    switch (m_encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        QStringEncoder utf16(m_encoding == Encoding::Utf16LE ? QStringEncoder::Utf16LE
                                                             : QStringEncoder::Utf16BE,
                             QStringConverter::Flag::Stateless);
        return utf16.encode(text);
    }
    case Encoding::Bytes:
        break;
    }
    if (as == LineEncoding::Encoding::Windows1250 && m_bom.isEmpty()) {
        if (std::optional<QByteArray> bytes = LineEncoding::toWindows1250(text))
            return *std::move(bytes);
    }
    return text.toUtf8();
}

// A line as a save writes it, taken for what a later read of the file takes it for: the same
// document as if the file had been saved and read again.
IniDocument::Line IniDocument::written(const QString &text, LineEncoding::Encoding as,
                                       Ending ending) const
{
    Line line{text, encoded(text, as), ending};
    if (m_encoding == Encoding::Bytes)
        line.readAs = LineEncoding::read(line.bytes).encoding;
    return line;
}

QByteArray IniDocument::endingBytes(Ending ending) const
{
    switch (ending) {
    case Ending::Lf:
        return encoded(QStringLiteral("\n"));
    case Ending::CrLf:
        return encoded(QStringLiteral("\r\n"));
    case Ending::None:
        break;
    }
    return QByteArray();
}

// Only the first section of a name counts, and in it only the first line of a key, as with the
// Windows profile functions; later duplicates are kept in the file but never read or written.
IniDocument::Location IniDocument::locate(const QString &section, const QString &key) const
{
    Location location;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QStringView text = m_lines[i].text;
        const QStringView trimmed = trimmedBlanks(text);
        if (isSectionHeader(trimmed)) {
            if (location.section >= 0) {
                location.sectionEnd = i;
                return location;
            }
            if (sameName(section, sectionName(trimmed)))
                location.section = i;
            continue;
        }
        if (location.section < 0 || location.key >= 0 || key.isNull())
            continue;
        const QStringView name = keyName(text);
        if (!name.isNull() && sameName(key, name))
            location.key = i;
    }
    if (location.section >= 0)
        location.sectionEnd = m_lines.size();
    return location;
}

QString IniDocument::readString(const QString &section, const QString &key,
                                const QString &defaultValue) const
{
    const Location location = locate(section, key);
    if (location.key < 0)
        return capped(defaultValue);

    const QStringView line = m_lines[location.key].text;
    QStringView value = trimmedBlanks(line.sliced(line.indexOf(u'=') + 1));
    if (hasSurroundingQuotes(value))
        value = value.sliced(1, value.size() - 2);
    return capped(value.toString());
}

void IniDocument::setLine(qsizetype index, const QString &text)
{
    Line &line = m_lines[index];
    const LineEncoding::Encoding as =
        line.readAs == LineEncoding::Encoding::Ascii ? fileEncoding() : line.readAs;
    line = written(text, as, line.ending);
}

// The key keeps the spelling it already has in the file, so that rewriting a value never shows
// up as a changed key name in a diff of the file; a new key is spelled as the caller gives it.
void IniDocument::setString(const QString &section, const QString &key, const QString &value)
{
    const QString encodedText = encodedValue(value);
    const Location location = locate(section, key);
    if (location.key >= 0) {
        setLine(location.key, keyName(m_lines[location.key].text).toString() + u'=' + encodedText);
        return;
    }

    // Added lines follow the first line's break.
    const Ending newline =
        !m_lines.isEmpty() && m_lines.front().ending == Ending::CrLf ? Ending::CrLf : Ending::Lf;
    qsizetype after = m_lines.size() - 1;
    if (location.section >= 0) {
        after = location.sectionEnd - 1;
        while (after > location.section && trimmedBlanks(m_lines[after].text).isEmpty())
            --after;
    }
    // The line the new ones follow may be the last of a file that does not end in a break.
    if (after >= 0 && m_lines[after].ending == Ending::None)
        m_lines[after].ending = newline;
    qsizetype at = after + 1;
    const LineEncoding::Encoding as = fileEncoding();
    const auto insert = [&](const QString &text) {
        m_lines.insert(at++, written(text, as, newline));
    };
    if (location.section < 0)
        insert(u'[' + section + u']');
    insert(key + u'=' + encodedText);
}

QStringList IniDocument::sections() const
{
    QStringList names;
    for (const Line &line : m_lines) {
        const QStringView trimmed = trimmedBlanks(line.text);
        if (!isSectionHeader(trimmed))
            continue;
        const QString name = sectionName(trimmed).toString();
        if (!names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    return names;
}

QStringList IniDocument::keys(const QString &section) const
{
    QStringList names;
    const Location location = locate(section, QString());
    for (qsizetype i = location.section + 1; location.section >= 0 && i < location.sectionEnd;
         ++i) {
        const QStringView name = keyName(m_lines[i].text);
        if (!name.isNull() && !names.contains(name, Qt::CaseInsensitive))
            names.append(name.toString());
    }
    return names;
}
