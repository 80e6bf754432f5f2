// A value set in any settings file reads back exactly (when it holds no CR, LF or NUL and is no
// text that reads as Windows-1250 when written as UTF-8), and every other key of the file reads
// as it did.
//
// Input: section, key and value as libFuzzer's length-prefixed strings, then the file's bytes.

#include "FuzzCheck.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "LineEncoding.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QList>
#include <QPair>

#include <cstddef>
#include <cstdint>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r';
}

// A name as a caller may give one: no line break and no `forbidden` character (which would
// end the name in the file), no blanks at its ends (a reader trims them).
QString trimmedName(QString name, QChar forbidden)
{
    name.remove(forbidden);
    name.remove(u'\r');
    name.remove(u'\n');
    name.remove(QChar(0));
    while (!name.isEmpty() && isBlank(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isBlank(name.back()))
        name.chop(1);
    return name;
}

using Snapshot = QList<QPair<QPair<QString, QString>, QString>>;

Snapshot everyValue(const IniDocument &document)
{
    Snapshot values;
    for (const QString &section : document.sections())
        for (const QString &key : document.keys(section))
            values.append({{section, key}, document.readString(section, key)});
    return values;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString section =
        trimmedName(QString::fromStdString(input.ConsumeRandomLengthString(32)), u']');
    const QString key =
        trimmedName(QString::fromStdString(input.ConsumeRandomLengthString(32)), u'=');
    const QString value = QString::fromStdString(input.ConsumeRandomLengthString(256));
    const std::string file = input.ConsumeRemainingBytesAsString();
    // An empty name, or a key that starts like a comment or a header, cannot be written so that
    // a reader finds it.
    if (section.isEmpty() || key.isEmpty() || key.startsWith(u';') || key.startsWith(u'['))
        return -1;
    // A UTF-8 text stranger than the Windows-1250 reading of its bytes reads as Windows-1250.
    if (!LineEncoding::readsBackAsUtf8(section) || !LineEncoding::readsBackAsUtf8(key) ||
        !LineEncoding::readsBackAsUtf8(value))
        return -1;
    if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0)) ||
        value.size() > IniDocument::MaxValueLength)
        return -1;

    IniDocument document = IniDocument::parse(QByteArray(file.data(), qsizetype(file.size())));
    const Snapshot before = everyValue(document);
    document.setString(section, key, value);
    const IniDocument reread = IniDocument::parse(document.toBytes());

    FUZZ_CHECK(reread.readString(section, key, QStringLiteral("\n")) == value);
    for (const auto &[name, old] : before) {
        if (sameName(name.first, section) && sameName(name.second, key))
            continue;
        FUZZ_CHECK(reread.readString(name.first, name.second, QStringLiteral("\n")) == old);
    }
    // Only the key written may be new.
    FUZZ_CHECK(everyValue(reread).size() <= before.size() + 1);
    return 0;
}
