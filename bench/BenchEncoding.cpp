// How the settings file reads the words of the hunspell dictionaries of Slovak, Czech, Polish
// and Hungarian, each word and its capitals written once as Windows-1250 (where the code page
// has every letter of it) and once as UTF-8: the misreads per language and encoding, and every
// word misread.
//   ./build/bench/bench_encoding

#include "fixtures/DictionaryWords.h"

#include <QElapsedTimer>

#include <cstdio>

int main()
{
    qsizetype utf8Lines = 0;
    qsizetype cp1250Lines = 0;
    qsizetype utf8Misread = 0;
    qsizetype cp1250Misread = 0;
    std::printf("%-10s %8s %10s %8s %14s %8s %12s %8s\n", "language", "words", "UTF-8", "misread",
                "Windows-1250", "misread", "per 100,000", "ms");
    for (const DictionaryWords::Language &language : DictionaryWords::Languages) {
        QElapsedTimer timer;
        timer.start();
        const QStringList words = DictionaryWords::read(QString::fromUtf8(language.dictionary));
        const DictionaryWords::Figures figures = DictionaryWords::misreads(words);
        const double rate =
            figures.cp1250Lines == 0
                ? 0.0
                : 100000.0 * double(figures.cp1250Misread.size()) / double(figures.cp1250Lines);
        std::printf("%-10s %8lld %10lld %8lld %14lld %8lld %12.2f %8lld\n", language.name,
                    qlonglong(words.size()), qlonglong(figures.utf8Lines),
                    qlonglong(figures.utf8Misread.size()), qlonglong(figures.cp1250Lines),
                    qlonglong(figures.cp1250Misread.size()), rate, qlonglong(timer.elapsed()));
        if (!figures.utf8Misread.isEmpty())
            std::printf("  UTF-8 misread: %s\n", qPrintable(figures.utf8Misread.join(u' ')));
        if (!figures.cp1250Misread.isEmpty())
            std::printf("  Windows-1250 misread: %s\n",
                        qPrintable(figures.cp1250Misread.join(u' ')));
        utf8Lines += figures.utf8Lines;
        cp1250Lines += figures.cp1250Lines;
        utf8Misread += figures.utf8Misread.size();
        cp1250Misread += figures.cp1250Misread.size();
    }
    std::printf("%-10s %8s %10lld %8lld %14lld %8lld %12.2f\n", "all", "", qlonglong(utf8Lines),
                qlonglong(utf8Misread), qlonglong(cp1250Lines), qlonglong(cp1250Misread),
                cp1250Lines == 0 ? 0.0 : 100000.0 * double(cp1250Misread) / double(cp1250Lines));
    return 0;
}
