#include "IniFile.h"

#include "Cp1250.h"
#include "KikrikError.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringView>

namespace {

const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// A line keeps its own ending, so that a file with mixed endings is written back as it was.
struct Line
{
    QString text;
    QString ending; // "\n", "\r\n" or empty for a last line without a break
};

struct Document
{
    bool bom = false;
    QList<Line> lines;
};

// Where a key lives in a document; -1 where it is missing.
struct Location
{
    qsizetype section = -1;    // the section's header line
    qsizetype sectionEnd = -1; // one past the section's last line
    qsizetype key = -1;        // the key's line
};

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

QString decode(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the file count as an error rather than
    // waiting for more input; the BOM is already gone, so anything that follows is text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                  QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: a file carried over from a Slovak Windows.
    return Cp1250::toUnicode(bytes);
}

Document parse(QByteArray bytes)
{
    Document document;
    if (bytes.startsWith(Utf8Bom)) {
        document.bom = true;
        bytes.remove(0, Utf8Bom.size());
    }
    const QString text = decode(bytes);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lf = text.indexOf(u'\n', start);
        if (lf < 0) {
            document.lines.append({text.sliced(start), QString()});
            break;
        }
        qsizetype end = lf;
        if (end > start && text[end - 1] == u'\r')
            --end;
        document.lines.append({text.sliced(start, end - start), text.sliced(end, lf + 1 - end)});
        start = lf + 1;
    }
    return document;
}

enum class LoadResult
{
    Loaded,
    Missing,
    Unreadable
};

LoadResult load(const QString &path, Document &document)
{
    const QFileInfo info(path);
    if (!info.exists())
        return LoadResult::Missing;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return LoadResult::Unreadable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return LoadResult::Unreadable;
    document = parse(bytes);
    return LoadResult::Loaded;
}

// Only the first section of a name counts, and in it only the first line of a key, as with the
// Windows profile functions; later duplicates are kept in the file but never read or written.
Location locate(const Document &document, const QString &section, const QString &key)
{
    Location location;
    for (qsizetype i = 0; i < document.lines.size(); ++i) {
        const QStringView text = document.lines[i].text;
        const QStringView trimmed = trimmedBlanks(text);
        if (isSectionHeader(trimmed)) {
            if (location.section >= 0) {
                location.sectionEnd = i;
                return location;
            }
            if (QStringView(section).compare(sectionName(trimmed), Qt::CaseInsensitive) == 0)
                location.section = i;
            continue;
        }
        if (location.section < 0 || location.key >= 0)
            continue;
        const QStringView name = keyName(text);
        if (!name.isNull() && QStringView(key).compare(name, Qt::CaseInsensitive) == 0)
            location.key = i;
    }
    if (location.section >= 0)
        location.sectionEnd = document.lines.size();
    return location;
}

// Windows fills a buffer of MaxValueLength + 1 characters; a surrogate pair that does not fit
// is dropped whole rather than leaving half of it.
QString capped(QString value)
{
    if (value.size() > IniFile::MaxValueLength) {
        qsizetype length = IniFile::MaxValueLength;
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

QString newlineOf(const Document &document)
{
    if (!document.lines.isEmpty() && document.lines.front().ending == u"\r\n")
        return QStringLiteral("\r\n");
    return QStringLiteral("\n");
}

QByteArray serialize(const Document &document)
{
    QString text;
    for (const Line &line : document.lines) {
        text += line.text;
        text += line.ending;
    }
    QByteArray bytes = text.toUtf8();
    if (document.bom)
        bytes.prepend(Utf8Bom);
    return bytes;
}

} // namespace

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    Document document;
    if (load(m_path, document) != LoadResult::Loaded)
        return capped(defaultValue);
    const Location location = locate(document, section, key);
    if (location.key < 0)
        return capped(defaultValue);

    const QStringView line = document.lines[location.key].text;
    QStringView value = trimmedBlanks(line.sliced(line.indexOf(u'=') + 1));
    if (hasSurroundingQuotes(value))
        value = value.sliced(1, value.size() - 2);
    return capped(value.toString());
}

// The key keeps the spelling it already has in the file, so that rewriting a value never shows
// up as a changed key name in a diff of the file; a new key is spelled as the caller gives it.
void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const auto failure = [this] {
        return IniFileError(QStringLiteral("Unable to write to %1").arg(path()));
    };

    Document document;
    // A file that exists but cannot be read must not be replaced by one holding only this key.
    if (load(m_path, document) == LoadResult::Unreadable)
        throw failure();

    const QString newline = newlineOf(document);
    const QString encoded = encodedValue(value);
    const Location location = locate(document, section, key);
    if (location.key >= 0) {
        Line &line = document.lines[location.key];
        line.text = keyName(line.text).toString() + u'=' + encoded;
    } else {
        qsizetype after = document.lines.size() - 1;
        if (location.section >= 0) {
            after = location.sectionEnd - 1;
            while (after > location.section && trimmedBlanks(document.lines[after].text).isEmpty())
                --after;
        }
        // The line the new ones follow may be the last of a file that does not end in a break.
        if (after >= 0 && document.lines[after].ending.isEmpty())
            document.lines[after].ending = newline;
        qsizetype at = after + 1;
        if (location.section < 0)
            document.lines.insert(at++, {u'[' + section + u']', newline});
        document.lines.insert(at, {key + u'=' + encoded, newline});
    }

    QSaveFile file(m_path);
    // Writing in place would make a torn file possible, which is what the rename avoids.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw failure();
    const QByteArray bytes = serialize(document);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw failure();
    }
    if (!file.commit())
        throw failure();
}
