#include "IniDocument.h"
#include "fixtures/DictionaryWords.h"

#include <QtTest>

// How a line of a settings file without a byte order mark is read: Windows-1250 text that is
// valid UTF-8 by chance reads as Windows-1250, and UTF-8 in any script still reads as UTF-8.
class TestLineEncoding : public QObject
{
    Q_OBJECT

private slots:
    void readsTheLikelyEncoding_data();
    void readsTheLikelyEncoding();
    void dictionaryWords_data();
    void dictionaryWords();
    void saveKeepsOtherLinesAndTheirReading();
};

void TestLineEncoding::readsTheLikelyEncoding_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");

    const auto cp1250 = [](const QString &text) {
        return *Cp1250::fromUnicode(text);
    };
    // Windows-1250 that is also valid UTF-8.
    QTest::newRow("píšťalku: a Hangul syllable in UTF-8")
        << cp1250(QStringLiteral("Hraj na píšťalku")) << QStringLiteral("Hraj na píšťalku");
    QTest::newRow("VÝŠKA: a Syriac mark in UTF-8")
        << cp1250(QStringLiteral("VÝŠKA")) << QStringLiteral("VÝŠKA");
    QTest::newRow("ÚŽAS: an Arabic letter in UTF-8")
        << cp1250(QStringLiteral("ÚŽAS")) << QStringLiteral("ÚŽAS");
    QTest::newRow("DEVÄŤ: a small č after capitals in UTF-8")
        << cp1250(QStringLiteral("O DEVÄŤ")) << QStringLiteral("O DEVÄŤ");
    QTest::newRow("DĹŽKA: a letter no Central European language writes")
        << cp1250(QStringLiteral("DĹŽKA")) << QStringLiteral("DĹŽKA");
    QTest::newRow("WÓŁ: a Cyrillic letter inside a Latin word")
        << cp1250(QStringLiteral("WÓŁ")) << QStringLiteral("WÓŁ");
    QTest::newRow("Windows-1250 that is not UTF-8")
        << cp1250(QStringLiteral("Budík o 7:00")) << QStringLiteral("Budík o 7:00");

    // UTF-8, in the scripts and signs a Linux user may type.
    const QStringList utf8 = {
        QStringLiteral("Vstávaj, píšťalka už hrá"),
        QStringLiteral("ČAS VSTÁVAŤ"),
        QStringLiteral("Čaj o 5"),
        QStringLiteral("Zaplatiť 100 Kč, č. 5"),
        QStringLiteral("Żółć, łódź, gęś"),
        QStringLiteral("Árvíztűrő tükörfúrógép"),
        QStringLiteral("Frühstück à la française, Œuvre"),
        QStringLiteral("İzmir, Chișinău, Aşgabat"),
        QStringLiteral("Вставай, уже семь"),
        QStringLiteral("Ξύπνα! π, τ, υ, ω"),
        QStringLiteral("Odpor 10 kΩ, prúd 5 μA"),
        QStringLiteral("起きて、七時です"),
        QStringLiteral("일어나세요"),
        QStringLiteral("קום"),
        QStringLiteral("استيقظ"),
        QStringLiteral("⏰ Vstávaj 🐓 → 7 °C, 5 €, „úvodzovky“ – pomlčka…"),
        // Decomposed accents, as some editors save them.
        QStringLiteral("c\u030Caj a s\u030Cal"),
    };
    for (const QString &text : utf8)
        QTest::newRow(qPrintable(QStringLiteral("UTF-8: ") + text)) << text.toUtf8() << text;
}

void TestLineEncoding::readsTheLikelyEncoding()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);

    QCOMPARE(DictionaryWords::readBack(value), expected);
    // A line does not lean on its neighbours: the same among Windows-1250 and UTF-8 lines.
    const IniDocument windows = IniDocument::parse(
        "; Nastavenie bud\xEDka\r\n[Nastavenie]\r\nAlarm=C:\\Zvuky\\R\xE1no.wav\r\nText=" + value +
        "\r\n");
    QCOMPARE(windows.readString(QStringLiteral("Nastavenie"), QStringLiteral("Text")), expected);
    QCOMPARE(windows.readString(QStringLiteral("Nastavenie"), QStringLiteral("Alarm")),
             QStringLiteral("C:\\Zvuky\\Ráno.wav"));
    const IniDocument linux = IniDocument::parse(
        "[Nastavenie]\nAlarm=/home/j\xC3\xA1n/R\xC3\xA1no.wav\nText=" + value + "\n");
    QCOMPARE(linux.readString(QStringLiteral("Nastavenie"), QStringLiteral("Text")), expected);
}

// A fixed sample of every dictionary: every 16th word, small as listed and in capitals. The
// bench (bench_encoding) runs the whole lists.
void TestLineEncoding::dictionaryWords_data()
{
    QTest::addColumn<QString>("dictionary");
    for (const DictionaryWords::Language &language : DictionaryWords::Languages)
        QTest::newRow(language.name) << QString::fromUtf8(language.dictionary);
}

void TestLineEncoding::dictionaryWords()
{
    QFETCH(QString, dictionary);

    const QStringList words = DictionaryWords::read(dictionary, 16);
    QVERIFY2(words.size() > 5000, qPrintable(dictionary + QStringLiteral(" is missing")));
    const DictionaryWords::Figures figures = DictionaryWords::misreads(words);
    qInfo("%lld words: %lld UTF-8 lines, %lld misread; %lld Windows-1250 lines, %lld misread",
          qlonglong(words.size()), qlonglong(figures.utf8Lines),
          qlonglong(figures.utf8Misread.size()), qlonglong(figures.cp1250Lines),
          qlonglong(figures.cp1250Misread.size()));
    // UTF-8 is what this program writes: every word it saves must read back.
    QCOMPARE(figures.utf8Misread, QStringList());
    // Fewer than one in 100,000 Windows-1250 words.
    QVERIFY2(figures.cp1250Misread.size() * 100000 < figures.cp1250Lines,
             qPrintable(figures.cp1250Misread.join(u' ')));
}

// A save rewrites some lines; the Windows-1250 lines around them keep their bytes and read as
// before, ambiguous ones included.
void TestLineEncoding::saveKeepsOtherLinesAndTheirReading()
{
    const QByteArray comment = "; Zap\xEDskaj na p\xED\x9A\x9D"
                               "alku";
    const QByteArray before = comment + "\r\n[Nastavenie]\r\nText=\xDA\x8E"
                                        "AS\r\n"
                                        "Time=7:00:00\r\n[Stav]\r\nActive=false\r\n";
    IniDocument document = IniDocument::parse(before);
    QCOMPARE(document.readString(QStringLiteral("Nastavenie"), QStringLiteral("Text")),
             QStringLiteral("ÚŽAS"));

    document.setString(QStringLiteral("Stav"), QStringLiteral("Active"), QStringLiteral("true"));
    document.setString(QStringLiteral("Nastavenie"), QStringLiteral("Time"),
                       QStringLiteral("8:00:00"));
    const QByteArray after = document.toBytes();
    QCOMPARE(after, comment + "\r\n[Nastavenie]\r\nText=\xDA\x8E"
                              "AS\r\nTime=8:00:00\r\n"
                              "[Stav]\r\nActive=true\r\n");
    const IniDocument reread = IniDocument::parse(after);
    QCOMPARE(reread.readString(QStringLiteral("Nastavenie"), QStringLiteral("Text")),
             QStringLiteral("ÚŽAS"));

    // The text set anew is Windows-1250, as the file is, and reads back although its bytes are
    // also valid UTF-8.
    document.setString(QStringLiteral("Nastavenie"), QStringLiteral("Text"),
                       QStringLiteral("Píšťalka o deväť"));
    QVERIFY(document.toBytes().contains("\r\nText=P\xED\x9A\x9D"
                                        "alka o dev\xE4\x9D\r\n"));
    QCOMPARE(IniDocument::parse(document.toBytes())
                 .readString(QStringLiteral("Nastavenie"), QStringLiteral("Text")),
             QStringLiteral("Píšťalka o deväť"));
}

QTEST_GUILESS_MAIN(TestLineEncoding)
#include "TestLineEncoding.moc"
