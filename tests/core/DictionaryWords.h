#pragma once

#include "Cp1250.h"
#include "IniDocument.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

// The word lists of Debian's hunspell dictionaries for the languages Windows-1250 serves, each
// word written as a settings line once in Windows-1250 and once in UTF-8, small as listed and
// in capitals, and read back.
namespace DictionaryWords {

struct Language
{
    const char *name;
    const char *dictionary; // without .dic / .aff
};

inline const Language Languages[] = {
    {"Slovak", "/usr/share/hunspell/sk_SK"},
    {"Czech", "/usr/share/hunspell/cs_CZ"},
    {"Polish", "/usr/share/hunspell/pl_PL"},
    {"Hungarian", "/usr/share/hunspell/hu_HU"},
};

// The words of a .dic file in the encoding its .aff names (SET), without their affix flags and
// morphology; every stride-th word only, counted from the first.
inline QStringList read(const QString &dictionary, int stride = 1)
{
    QFile aff(dictionary + QStringLiteral(".aff"));
    QFile dic(dictionary + QStringLiteral(".dic"));
    if (!aff.open(QIODevice::ReadOnly) || !dic.open(QIODevice::ReadOnly))
        return {};
    QByteArray encoding = "UTF-8";
    while (!aff.atEnd()) {
        const QByteArray line = aff.readLine().trimmed();
        if (line.startsWith("SET ")) {
            encoding = line.mid(4).trimmed();
            break;
        }
    }
    QStringDecoder decoder(encoding.constData());
    if (!decoder.isValid())
        return {};
    const QString text = decoder.decode(dic.readAll());
    QStringList words;
    const QStringList lines = text.split(u'\n');
    // The first line is the count of words.
    for (qsizetype i = 1; i < lines.size(); i += stride) {
        QStringView word = lines[i];
        for (qsizetype end = 0; end < word.size(); ++end) {
            if (word[end] == u'/' || word[end] == u'\t' || word[end] == u' ') {
                word.truncate(end);
                break;
            }
        }
        word = word.trimmed();
        if (!word.isEmpty())
            words.append(word.toString());
    }
    return words;
}

struct Figures
{
    qsizetype utf8Lines = 0;
    qsizetype cp1250Lines = 0;
    QStringList utf8Misread; // the words whose UTF-8 line read wrongly
    QStringList cp1250Misread;
};

// The value of Text when the line "Text=<bytes>" stands in a settings file of its own.
inline QString readBack(const QByteArray &value)
{
    return IniDocument::parse("[Nastavenie]\r\nText=" + value + "\r\n")
        .readString(QStringLiteral("Nastavenie"), QStringLiteral("Text"));
}

// Each word and its capitals (where they differ), as the value of a line of the settings file.
inline Figures misreads(const QStringList &words)
{
    Figures figures;
    for (const QString &word : words) {
        QStringList forms{word};
        const QString upper = word.toUpper();
        if (upper != word)
            forms.append(upper);
        for (const QString &form : forms) {
            ++figures.utf8Lines;
            if (readBack(form.toUtf8()) != form)
                figures.utf8Misread.append(form);
            const std::optional<QByteArray> cp1250 = Cp1250::fromUnicode(form);
            if (!cp1250)
                continue;
            ++figures.cp1250Lines;
            if (readBack(*cp1250) != form)
                figures.cp1250Misread.append(form);
        }
    }
    return figures;
}

} // namespace DictionaryWords
