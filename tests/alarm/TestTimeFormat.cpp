/*
 * Checks how a time format is derived from a locale, and that the texts it writes and the texts it
 * reads agree. Fixed rows pin down single locales: the derived properties, the two written forms,
 * accepted input and rejected input. Two wider tests then run over the locales Qt knows, with rows
 * from a shared builder: one writes times throughout the day and reads them back, the other
 * compares the edit pattern, as Qt renders it, with the written text. Rejection is signalled by a
 * ConvertError, so the reading tests catch it and turn it into a comparison or a failure.
 */
#include "KikrikError.h"
#include "TimeFormat.h"

#include <QSet>
#include <QtTest>

namespace {

TimeFormat formatOf(const QString &localeName)
{
    return TimeFormat::fromLocale(QLocale(localeName));
}

// Returns the error message, or a text no rejection row expects if the input was accepted. A
// wrongly accepted "7:05" would thus fail showing "accepted as 25500000 ms" instead of only
// reporting that nothing was thrown.
QString readError(const TimeFormat &format, const QString &text)
{
    try {
        const int ms = format.readTime(text);
        return QStringLiteral("accepted as %1 ms").arg(ms);
    } catch (const ConvertError &e) {
        return e.message();
    }
}

} // namespace

class TestTimeFormat : public QObject
{
    Q_OBJECT

private slots:
    void derivesFromShortFormat_data();
    void derivesFromShortFormat();
    void writesTime_data();
    void writesTime();
    void readsTime_data();
    void readsTime();
    void rejectsTime_data();
    void rejectsTime();
    void readsBackEverySecond_data();
    void readsBackEverySecond();
    void editShowsTimeText_data();
    void editShowsTimeText();

private:
    // Fills the rows for both tests that run over all locales. With the flag set, locales whose
    // zero digit is not "0" are left out.
    void localeRows(bool asciiDigitsOnly);
};

void TestTimeFormat::derivesFromShortFormat_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("twelveHour");
    QTest::addColumn<bool>("leadingZero");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<bool>("designatorFirst");
    QTest::addColumn<QString>("am");
    QTest::addColumn<QString>("pm");
    const auto row = [](const char *locale, bool twelveHour, bool leadingZero, char16_t separator,
                        bool designatorFirst, const char *am, const char *pm) {
        const QString name = QString::fromLatin1(locale);
        // The row name carries the locale's short pattern, so that when newer locale data changes
        // a result, the failure shows the pattern it was derived from.
        QTest::addRow("%s %s", locale, qPrintable(QLocale(name).timeFormat(QLocale::ShortFormat)))
            << name << twelveHour << leadingZero << QChar(separator) << designatorFirst
            << QString::fromUtf8(am) << QString::fromUtf8(pm);
    };

    // The designators are expected of 24-hour locales as well, since reading accepts them there:
    // "7:05 pm" is 19:05 in sk_SK.
    row("sk_SK", false, false, u':', false, "AM", "PM");
    row("en_US", true, false, u':', false, "AM", "PM");
    row("de_DE", false, true, u':', false, "AM", "PM");
    row("fi_FI", false, false, u'.', false, "ap.", "ip.");
    row("ko_KR", true, false, u':', true, "오전", "오후");
    row("en_GB", false, true, u':', false, "am", "pm");
    row("gu_IN", true, true, u':', false, "AM", "PM");
    // Quoted words must neither become the separator nor hide where the designator stands.
    row("bg_BG", false, false, u':', false, "пр.об.", "сл.об.");
    row("nds_DE", false, false, u'.', false, "AM", "PM");
    row("ee_GH", true, false, u':', true, "ŋdi", "ɣetrɔ");
    row("yue_HK", true, false, u':', true, "上午", "下午");
    // 'h' without a designator is Qt's 24-hour hour ('B' is no Qt pattern letter).
    row("zh_TW", false, false, u':', false, "上午", "下午");
}

void TestTimeFormat::derivesFromShortFormat()
{
    QFETCH(QString, locale);
    const TimeFormat format = formatOf(locale);
    QTEST(format.twelveHour(), "twelveHour");
    QTEST(format.hourLeadingZero(), "leadingZero");
    QTEST(format.separator(), "separator");
    QTEST(format.designatorFirst(), "designatorFirst");
    QTEST(format.amText(), "am");
    QTEST(format.pmText(), "pm");
}

void TestTimeFormat::writesTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("clockText");
    const auto row = [](const char *locale, QTime time, const char *timeText,
                        const char *clockText) {
        QTest::addRow("%s %s", locale, qPrintable(time.toString(u"HH:mm:ss.zzz")))
            << QString::fromLatin1(locale) << time << QString::fromUtf8(timeText)
            << QString::fromUtf8(clockText);
    };

    row("sk_SK", QTime(7, 5, 9), "7:05:09", "07:05:09");
    row("sk_SK", QTime(0, 0), "0:00:00", "00:00:00");
    row("sk_SK", QTime(12, 0), "12:00:00", "12:00:00");
    // Milliseconds are cut off, not rounded. Rounding 23:59:59.999 up would leave the day.
    row("sk_SK", QTime(23, 59, 59, 999), "23:59:59", "23:59:59");
    row("de_DE", QTime(7, 5, 9), "07:05:09", "07:05:09");
    row("de_DE", QTime(0, 0), "00:00:00", "00:00:00");
    row("en_GB", QTime(19, 5, 9), "19:05:09", "19:05:09");
    row("bg_BG", QTime(7, 5, 9), "7:05:09", "07:05:09");
    // The zero goes only in front of a colon, not in front of the locale's own separator.
    row("fi_FI", QTime(7, 5, 9), "7.05.09", "7.05.09");
    row("fi_FI", QTime(19, 5, 9), "19.05.09", "19.05.09");
    row("da_DK", QTime(7, 5, 9), "07.05.09", "07.05.09");
    row("en_US", QTime(19, 5, 9), "7:05:09 PM", "07:05:09 PM");
    // On a 12-hour clock, hour 0 is written as 12 AM and hour 12 as 12 PM; 13 wraps to 1 PM.
    row("en_US", QTime(0, 0), "12:00:00 AM", "12:00:00 AM");
    row("en_US", QTime(12, 30), "12:30:00 PM", "12:30:00 PM");
    row("en_US", QTime(1, 0), "1:00:00 AM", "01:00:00 AM");
    row("en_US", QTime(13, 0), "1:00:00 PM", "01:00:00 PM");
    row("en_US", QTime(11, 59, 59, 500), "11:59:59 AM", "11:59:59 AM");
    row("gu_IN", QTime(19, 5, 9), "07:05:09 PM", "07:05:09 PM");
    // The separator is a colon here too, but the designator stands before the hour, and the clock
    // text then gets no leading zero. Both columns are therefore equal.
    row("ko_KR", QTime(19, 5, 9), "오후 7:05:09", "오후 7:05:09");
    row("ko_KR", QTime(0, 0), "오전 12:00:00", "오전 12:00:00");
    row("ko_KR", QTime(1, 2, 3), "오전 1:02:03", "오전 1:02:03");
}

void TestTimeFormat::writesTime()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    const TimeFormat format = formatOf(locale);
    QTEST(format.timeText(time), "timeText");
    QTEST(format.clockText(time), "clockText");
}

void TestTimeFormat::readsTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");
    const auto row = [](const char *locale, const char *text, QTime time) {
        QTest::addRow("%s '%s'", locale, text)
            << QString::fromLatin1(locale) << QString::fromUtf8(text) << time;
    };

    row("sk_SK", "7:05:09", QTime(7, 5, 9));
    row("sk_SK", "07:05:09", QTime(7, 5, 9));
    row("sk_SK", "0:00:00", QTime(0, 0));
    // Minutes and seconds may be left out from the right and count as zero. A single digit is
    // enough for a part, so "7:5" is five past seven.
    row("sk_SK", "7", QTime(7, 0));
    row("sk_SK", "23:59", QTime(23, 59));
    row("sk_SK", "7:5", QTime(7, 5));
    row("sk_SK", "  7 : 05 :\t09 , 5 ", QTime(7, 5, 9, 500));
    // The digits after the decimal mark are a fraction of a second, not a count of milliseconds:
    // "5" is 500 ms, "05" is 50 ms and "123" is 123 ms.
    row("sk_SK", "0:00:00,5", QTime(0, 0, 0, 500));
    row("sk_SK", "0:00:00,05", QTime(0, 0, 0, 50));
    row("sk_SK", "23:59:59,123", QTime(23, 59, 59, 123));
    row("de_DE", "19:05:09,25", QTime(19, 5, 9, 250));
    row("fi_FI", "7.05.09,5", QTime(7, 5, 9, 500));
    row("en_US", "11:59:59.999 PM", QTime(23, 59, 59, 999));
    // Designators: before or after, any case, with or without a blank.
    row("sk_SK", "7:05 pm", QTime(19, 5));
    row("en_US", "7:05:09 PM", QTime(19, 5, 9));
    row("en_US", "7:05:09 pm", QTime(19, 5, 9));
    row("en_US", "pM 7:05:09", QTime(19, 5, 9));
    row("en_US", "7:05:09PM", QTime(19, 5, 9));
    row("en_US", " AM 1 ", QTime(1, 0));
    row("en_US", "12 AM", QTime(0, 0));
    row("en_US", "12:30 am", QTime(0, 30));
    row("en_US", "12 PM", QTime(12, 0));
    // Without a designator the hour is read on the 24-hour clock, even in a 12-hour locale.
    row("en_US", "19:05", QTime(19, 5));
    row("en_GB", "7:05 am", QTime(7, 5));
    row("en_GB", "7:05 AM", QTime(7, 5));
    row("en_GB", "7:05 PM", QTime(19, 5));
    row("fi_FI", "7.05.09 ip.", QTime(19, 5, 9));
    row("fi_FI", "AP. 12.05", QTime(0, 5));
    // The plain AM and PM are understood beside the locale's own designators, whichever side of
    // the time they stand on.
    row("fi_FI", "7.05 PM", QTime(19, 5));
    row("ko_KR", "오후 7:05:09", QTime(19, 5, 9));
    row("ko_KR", "12:00:00 오전", QTime(0, 0));
    row("ko_KR", "PM 7:05:09", QTime(19, 5, 9));
    row("ko_KR", "7:05am", QTime(7, 5));
    // Designators that begin or end alike: the longest one that fits is the one meant.
    row("gsw_CH", "am Namittag 7:05", QTime(19, 5));
    // The morning designator here is "m", which "PM" also ends in. Taking the shorter match would
    // leave "7:05 P", which is no time.
    row("gd_GB", "7:05 PM", QTime(19, 5));
    row("gd_GB", "7:05 m", QTime(7, 5));
}

void TestTimeFormat::readsTime()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QTime, time);
    const TimeFormat format = formatOf(locale);
    try {
        // The same text goes through both readers: one gives milliseconds since midnight, the
        // other a QTime. For "7.05.09,5" in fi_FI the first must return 25509500.
        QCOMPARE(format.readTime(text), time.msecsSinceStartOfDay());
        QCOMPARE(format.readQTime(text), time);
    } catch (const ConvertError &e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestTimeFormat::rejectsTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    const auto row = [](const char *locale, const char *text) {
        QTest::addRow("%s '%s'", locale, text)
            << QString::fromLatin1(locale) << QString::fromUtf8(text);
    };

    row("sk_SK", "");
    row("sk_SK", "   ");
    row("sk_SK", "seven");
    row("sk_SK", "7.05");
    row("sk_SK", "7 05");
    // Only the locale's own separator counts. A colon is as wrong in Finnish as a full stop is in
    // Slovak.
    row("fi_FI", "7:05");
    row("sk_SK", "24:00");
    row("sk_SK", "7:60");
    row("sk_SK", "7:05:60");
    // The number of digits is limited, not just the value: 007 is refused although it equals 7.
    // Hours, minutes and seconds take at most two digits, the fraction at most three.
    row("sk_SK", "007:05");
    row("sk_SK", "7:005");
    row("sk_SK", "7:05:009");
    row("sk_SK", "-1:00");
    row("sk_SK", "+7:00");
    row("sk_SK", "7:");
    row("sk_SK", "7:05:");
    row("sk_SK", "7::09");
    row("sk_SK", "7:05:09:01");
    row("sk_SK", "7:05:09,");
    row("sk_SK", "7:05:09,1234");
    // Long enough to overflow an int if the digits were added up before being counted.
    row("en_US", "0:0:0.9999999999");
    row("sk_SK", "7:05:09,99999999999999999999999");
    // A fraction may follow seconds only, and the mark must be the locale's own, so the full stop
    // in the next row fails in Slovak.
    row("sk_SK", "7:05,5");
    row("sk_SK", "7:05:09.5");
    row("sk_SK", "7:05:09x");
    row("sk_SK", "7:05:09 7");
    // Only ASCII digits are read. The full-width and Arabic-Indic sevens are digits to Unicode,
    // and a check with QChar::isDigit would let them through.
    row("sk_SK", "７:05");
    row("sk_SK", "٧:05");
    row("en_US", "PM");
    // One designator at most, even when both say the same or one is the locale's own and the other
    // the plain form.
    row("en_US", "PM 7:05 PM");
    row("ko_KR", "오후 7:05 PM");
    row("en_US", "7:05 AM PM");
    // With a designator the hour must be 1 to 12, so neither 0 nor 13 is accepted, although both
    // are valid without one.
    row("en_US", "0:30 AM");
    row("en_US", "13:00 PM");
    row("en_US", "7 PM:05");
    row("fi_FI", "7.05 ip");
    // The message quotes the text as given, blanks included.
    row("sk_SK", " 25:00 ");
}

void TestTimeFormat::rejectsTime()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(readError(formatOf(locale), text),
             u'\'' + text + QStringLiteral("' is not a valid time"));
}

// Every locale Qt knows, one per distinct set of the inputs a TimeFormat is built from; the
// locales the other tests name come first so that they keep their own names here.
void TestTimeFormat::localeRows(bool asciiDigitsOnly)
{
    QTest::addColumn<QLocale>("locale");
    QSet<QString> seenInputs;
    QSet<QString> seenTags;
    const auto addRow = [&](const QLocale &locale) {
        if (asciiDigitsOnly && locale.zeroDigit() != QLatin1String("0"))
            return;
        // The line breaks keep the parts apart. Joined directly, "a" with "bc" and "ab" with "c"
        // would look like the same inputs, and a locale would be dropped by mistake.
        const QString inputs = locale.timeFormat(QLocale::ShortFormat) + u'\n' + locale.amText() +
                               u'\n' + locale.pmText() + u'\n' + locale.decimalPoint() + u'\n' +
                               locale.zeroDigit();
        if (seenInputs.contains(inputs))
            return;
        seenInputs.insert(inputs);
        QString tag = locale.name();
        // QLocale::name() gives language and territory but not the script, so two locales with
        // different inputs can share a name. The script code tells their rows apart.
        if (seenTags.contains(tag))
            tag += u'-' + QLocale::scriptToCode(locale.script());
        seenTags.insert(tag);
        QTest::newRow(qPrintable(tag)) << locale;
    };
    for (const char *name : {"sk_SK", "en_US", "de_DE", "fi_FI", "ko_KR", "en_GB"})
        addRow(QLocale(QString::fromLatin1(name)));
    for (const QLocale &locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
        addRow(locale);
}

void TestTimeFormat::readsBackEverySecond_data()
{
    // Locales with digits of their own belong here, because the written texts use ASCII digits for
    // them too and must still be readable.
    localeRows(false);
}

void TestTimeFormat::readsBackEverySecond()
{
    QFETCH(QLocale, locale);
    const TimeFormat format = TimeFormat::fromLocale(locale);
    // Under the sanitizers, which make each reading many times slower, every locale still runs
    // through a sample of the day: a step of 10:13 (prime) meets every hour, every second value
    // and a spread of minutes in some 140 times per locale.
#ifdef KIKRIK_SANITIZED
    constexpr int step = 613;
#else
    constexpr int step = 1;
#endif
    for (int second = 0; second < 24 * 60 * 60; second += step) {
        const int expected = second * 1000;
        // A varying millisecond part checks that it is left out of the text.
        const QTime time = QTime::fromMSecsSinceStartOfDay(expected + second % 1000);
        // Both forms must read back to the same value, whether or not the hour has a leading zero:
        // "7:05:09" and "07:05:09" are each 25509000 ms.
        for (const QString &text : {format.timeText(time), format.clockText(time)}) {
            int read = -1;
            try {
                read = format.readTime(text);
            } catch (const ConvertError &e) {
                QFAIL(qPrintable(e.message()));
            }
            if (read != expected)
                QFAIL(qPrintable(QStringLiteral("'%1' read as %2 ms, written from %3")
                                     .arg(text)
                                     .arg(read)
                                     .arg(time.toString(u"HH:mm:ss.zzz"))));
        }
    }
}

// Locales with digits of their own are left out: the edit writes them, the time text does not.
void TestTimeFormat::editShowsTimeText_data()
{
    localeRows(true);
}

void TestTimeFormat::editShowsTimeText()
{
    QFETCH(QLocale, locale);
    const TimeFormat format = TimeFormat::fromLocale(locale);
    const QString editFormat = format.editFormat();
    for (int hour = 0; hour < 24; ++hour) {
        // Every hour is tried, so that midnight, noon and the wrap after 12 are all met. The 5 and
        // 9 show whether minutes and seconds are padded, and the 999 ms whether they stay out of
        // the text.
        for (const QTime time :
             {QTime(hour, 0), QTime(hour, 5, 9, 999), QTime(hour, 30, 30), QTime(hour, 59, 59)}) {
            QCOMPARE(locale.toString(time, editFormat), format.timeText(time));
        }
    }
}

QTEST_GUILESS_MAIN(TestTimeFormat)
#include "TestTimeFormat.moc"
