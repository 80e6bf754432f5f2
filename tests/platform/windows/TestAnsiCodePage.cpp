// Data.ini on a Slovak Windows (ANSI code page 1250): new texts are written in the code page,
// as every program of the system writes them; files carried over from Linux keep their
// encoding.

#include "IniDocument.h"

#include <QtTest>

#include <windows.h>

class TestAnsiCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(GetACP(), 1250u); }

    void newTexts_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << QStringLiteral("Vstávaj, ťava!")
                                  << QByteArray("[Nastavenie]\nAlarm=Vst\xE1vaj, \x9D"
                                                "ava!\n");
        QTest::newRow("ASCII file from Linux")
            << QByteArray("[Nastavenie]\r\nTime=7:30:00\r\n") << QStringLiteral("Budík")
            << QByteArray("[Nastavenie]\r\nTime=7:30:00\r\nAlarm=Bud\xEDk\r\n");
        QTest::newRow("UTF-8 file from Linux stays UTF-8")
            << QByteArray("[Nastavenie]\nSound=/home/ja/zvuky/píšťalka.wav\n")
            << QStringLiteral("Budík")
            << QByteArray("[Nastavenie]\nSound=/home/ja/zvuky/píšťalka.wav\nAlarm=Budík\n");
        QTest::newRow("UTF-8 with a byte order mark stays UTF-8")
            << QByteArray("\xEF\xBB\xBF[Nastavenie]\n") << QStringLiteral("Budík")
            << QByteArray("\xEF\xBB\xBF[Nastavenie]\nAlarm=Budík\n");
        QTest::newRow("UTF-16 with a byte order mark stays UTF-16")
            << QByteArray("\xFF\xFE[\0N\0]\0\n\0", 10) << QStringLiteral("ť")
            << QByteArray("\xFF\xFE[\0N\0]\0\n\0A\0l\0a\0r\0m\0=\0\x65\x01\n\0", 26);
        QTest::newRow("what the code page cannot hold is UTF-8")
            << QByteArray() << QStringLiteral("目覚まし")
            << QByteArray("[Nastavenie]\nAlarm=目覚まし\n");
    }
    void newTexts()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, text);
        QFETCH(QByteArray, after);
        IniDocument document = IniDocument::parse(before);
        // The UTF-16 file's section is short, to keep its bytes readable here.
        const QString section =
            before.startsWith("\xFF\xFE") ? QStringLiteral("N") : QStringLiteral("Nastavenie");
        document.setString(section, QStringLiteral("Alarm"), text);
        QCOMPARE(document.toBytes(), after);
        // And it reads back as written.
        QCOMPARE(
            IniDocument::parse(document.toBytes()).readString(section, QStringLiteral("Alarm")),
            text);
    }
};

QTEST_GUILESS_MAIN(TestAnsiCodePage)
#include "TestAnsiCodePage.moc"
