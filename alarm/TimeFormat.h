#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// The time-of-day text of the user's regional settings, always with seconds, and its
// reading back. Built from the locale's short time format (hour digits, separator, 12/24 h,
// designator position) because the long formats carry a time zone or words.
class TimeFormat
{
public:
    static TimeFormat fromLocale(const QLocale &locale);
    // From the pieces of regional settings read elsewhere: a short time pattern in Qt's
    // letters ("H:mm", "h:mm AP"), the designators and the decimal separator.
    static TimeFormat fromPattern(const QString &shortPattern, const QString &amText,
                                  const QString &pmText, const QString &decimalPoint);
    // The format of the user's regional settings as Qt sees them (LC_ALL / LC_TIME / LANG).
    static TimeFormat system();

    bool twelveHour() const { return m_twelveHour; }
    bool hourLeadingZero() const { return m_hourLeadingZero; }
    QChar separator() const { return m_separator; }
    QString amText() const { return m_amText; }
    QString pmText() const { return m_pmText; }
    bool designatorFirst() const { return m_designatorFirst; }

    // "7:05:09", "07:05:09", "7.05.09", "7:05:09 PM", "오후 7:05:09": milliseconds are dropped.
    QString timeText(QTime time) const;
    // The clock label's text: the time text with a "0" in front when its second character is
    // ":" (and nothing added otherwise).
    QString clockText(QTime time) const;
    // Reads a time text back; the result is milliseconds since midnight (0 .. 86399999).
    // Throws ConvertError "'%s' is not a valid time" for anything it cannot read.
    int readTime(const QString &text) const;
    // The same as a QTime.
    QTime readQTime(const QString &text) const
    {
        return QTime::fromMSecsSinceStartOfDay(readTime(text));
    }
    // A QDateTimeEdit display format that shows the same text as timeText().
    QString editFormat() const;

private:
    bool m_twelveHour = false;
    bool m_hourLeadingZero = false;
    QChar m_separator = u':';
    QString m_amText = QStringLiteral("AM");
    QString m_pmText = QStringLiteral("PM");
    bool m_designatorFirst = false;
    QChar m_decimalSeparator = u'.';
};
