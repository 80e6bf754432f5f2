#include "TimeFormat.h"

#include "KikrikError.h"

#include <QStringView>

#include <optional>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Letters that Qt's time patterns read as fields; anything else outside quotes is printed as
// it stands, so it may serve as the separator.
bool isPatternLetter(QChar c)
{
    return QStringView(u"dMyHhmszt").contains(c);
}

// Where the pieces of a locale's short time pattern stand. Only the hour, the minutes and the
// designator matter: the seconds are always added and the rest is left out.
struct PatternLayout
{
    qsizetype hourAt = -1;
    qsizetype hourLength = 0;
    QChar hourLetter;
    qsizetype minutesAt = -1;
    qsizetype designatorAt = -1;
    std::optional<QChar> separator;
};

PatternLayout layoutOf(QStringView pattern)
{
    PatternLayout layout;
    const auto betweenHourAndMinutes = [&layout] {
        return layout.hourAt >= 0 && layout.minutesAt < 0;
    };
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                // A doubled quote outside quoted text is a quote character printed as is.
                if (betweenHourAndMinutes() && !layout.separator)
                    layout.separator = c;
                i += 2;
                continue;
            }
            // Quoted text is a word ("ч", "Kl"), not a separator; '' inside it is a quote.
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c == u'a' || c == u'A') {
            if (layout.designatorAt < 0)
                layout.designatorAt = i;
            const bool pairedWithP =
                i + 1 < pattern.size() && (pattern[i + 1] == u'p' || pattern[i + 1] == u'P');
            i += pairedWithP ? 2 : 1;
            continue;
        }
        if (isPatternLetter(c)) {
            qsizetype run = 1;
            while (i + run < pattern.size() && pattern[i + run] == c)
                ++run;
            if ((c == u'h' || c == u'H') && layout.hourAt < 0) {
                layout.hourAt = i;
                layout.hourLength = run;
                layout.hourLetter = c;
            } else if (c == u'm' && betweenHourAndMinutes()) {
                layout.minutesAt = i;
            }
            i += run;
            continue;
        }
        if (betweenHourAndMinutes() && !layout.separator)
            layout.separator = c;
        ++i;
    }
    return layout;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Steps through a time text that has already lost its designator.
class TimeReader
{
public:
    TimeReader(QStringView text, QChar separator, QChar decimalSeparator)
        : m_text(text), m_separator(separator), m_decimalSeparator(decimalSeparator)
    {
    }

    // One or two ASCII digits; a longer run is refused rather than split, so "123" is no hour.
    std::optional<int> number()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isAsciiDigit(m_text[m_pos]))
            ++m_pos;
        const qsizetype digits = m_pos - start;
        if (digits < 1 || digits > 2)
            return std::nullopt;
        int value = 0;
        for (qsizetype i = start; i < m_pos; ++i)
            value = value * 10 + (m_text[i].unicode() - u'0');
        return value;
    }

    bool separator()
    {
        const qsizetype start = m_pos;
        skipBlanks();
        if (m_separator.isSpace()) {
            // A blank separator (fr_CA) is the run of blanks before the next number; the
            // number before it took all its digits, so a digit here had blanks before it.
            if (m_pos < m_text.size() && isAsciiDigit(m_text[m_pos]))
                return true;
        } else if (m_pos < m_text.size() && m_text[m_pos] == m_separator) {
            ++m_pos;
            return true;
        }
        m_pos = start;
        return false;
    }

    // The fraction of a second as milliseconds: ",5" is 500, ",05" is 50.
    std::optional<int> milliseconds()
    {
        skipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != m_decimalSeparator)
            return 0;
        ++m_pos;
        skipBlanks();
        int value = 0;
        int digits = 0;
        while (m_pos < m_text.size() && isAsciiDigit(m_text[m_pos])) {
            // A fourth digit already makes the text invalid; counting on without adding keeps
            // a long run of digits from overflowing the value.
            if (++digits <= 3)
                value = value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
        }
        if (digits < 1 || digits > 3)
            return std::nullopt;
        for (; digits < 3; ++digits)
            value *= 10;
        return value;
    }

    bool atEnd()
    {
        skipBlanks();
        return m_pos == m_text.size();
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    QStringView m_text;
    QChar m_separator;
    QChar m_decimalSeparator;
    qsizetype m_pos = 0;
};

struct Designator
{
    QString text;
    bool pm;
};

// The longest designator that the text starts (or ends) with; the longest wins so that a
// locale text is not cut short by a shorter one that happens to be its beginning.
std::optional<Designator> designatorAtEdge(QStringView text, const QList<Designator> &designators,
                                           bool atStart)
{
    std::optional<Designator> found;
    for (const Designator &d : designators) {
        const bool matches = atStart ? text.startsWith(d.text, Qt::CaseInsensitive)
                                     : text.endsWith(d.text, Qt::CaseInsensitive);
        if (matches && (!found || d.text.size() > found->text.size()))
            found = d;
    }
    return found;
}

} // namespace

TimeFormat TimeFormat::fromLocale(const QLocale &locale)
{
    return fromPattern(locale.timeFormat(QLocale::ShortFormat), locale.amText(), locale.pmText(),
                       locale.decimalPoint());
}

TimeFormat TimeFormat::fromPattern(const QString &shortPattern, const QString &amText,
                                   const QString &pmText, const QString &decimalPoint)
{
    const PatternLayout layout = layoutOf(shortPattern);

    TimeFormat format;
    format.m_twelveHour = layout.hourLetter == u'h' && layout.designatorAt >= 0;
    format.m_hourLeadingZero = layout.hourLength >= 2;
    if (layout.separator)
        format.m_separator = *layout.separator;
    format.m_designatorFirst = layout.designatorAt >= 0 && layout.designatorAt < layout.hourAt;
    // Without its own texts a 12-hour time could not tell morning from evening.
    if (!amText.isEmpty() && !pmText.isEmpty()) {
        format.m_amText = amText;
        format.m_pmText = pmText;
    }
    if (!decimalPoint.isEmpty())
        format.m_decimalSeparator = decimalPoint.front();
    return format;
}

TimeFormat TimeFormat::system()
{
    return fromLocale(QLocale::system());
}

QString TimeFormat::timeText(QTime time) const
{
    int hour = time.hour();
    if (m_twelveHour)
        hour = hour % 12 == 0 ? 12 : hour % 12;
    const QString hourText = m_hourLeadingZero ? twoDigits(hour) : QString::number(hour);
    const QString clock =
        hourText + m_separator + twoDigits(time.minute()) + m_separator + twoDigits(time.second());
    if (!m_twelveHour)
        return clock;
    const QString &designator = time.hour() < 12 ? m_amText : m_pmText;
    return m_designatorFirst ? designator + u' ' + clock : clock + u' ' + designator;
}

QString TimeFormat::clockText(QTime time) const
{
    // Keeps the clock label from jumping in width between 9:59:59 and 10:00:00; only the
    // familiar colon layout gets it, other layouts are left as the locale writes them.
    QString text = timeText(time);
    if (text.size() >= 2 && text[1] == u':')
        text.prepend(u'0');
    return text;
}

int TimeFormat::readTime(const QString &text) const
{
    const auto invalid = [&text] {
        return ConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    };

    // "AM"/"PM" are accepted everywhere: they are what people type when the locale's own
    // texts are not at hand on the keyboard.
    const QList<Designator> designators = {
        {m_amText, false},
        {m_pmText, true},
        {QStringLiteral("AM"), false},
        {QStringLiteral("PM"), true},
    };

    QStringView rest = QStringView(text).trimmed();
    const std::optional<Designator> leading = designatorAtEdge(rest, designators, true);
    if (leading)
        rest = rest.sliced(leading->text.size());
    const std::optional<Designator> trailing = designatorAtEdge(rest, designators, false);
    if (trailing) {
        if (leading)
            throw invalid();
        rest = rest.chopped(trailing->text.size());
    }
    const std::optional<Designator> designator = leading ? leading : trailing;

    TimeReader reader(rest, m_separator, m_decimalSeparator);
    const std::optional<int> hour = reader.number();
    if (!hour)
        throw invalid();
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    if (reader.separator()) {
        const std::optional<int> minutes = reader.number();
        if (!minutes)
            throw invalid();
        minute = *minutes;
        if (reader.separator()) {
            const std::optional<int> seconds = reader.number();
            if (!seconds)
                throw invalid();
            second = *seconds;
            const std::optional<int> fraction = reader.milliseconds();
            if (!fraction)
                throw invalid();
            millisecond = *fraction;
        }
    }
    if (!reader.atEnd() || minute > 59 || second > 59)
        throw invalid();

    int hour24 = *hour;
    if (designator) {
        if (hour24 < 1 || hour24 > 12)
            throw invalid();
        hour24 = hour24 % 12 + (designator->pm ? 12 : 0);
    } else if (hour24 > 23) {
        throw invalid();
    }
    return ((hour24 * 60 + minute) * 60 + second) * 1000 + millisecond;
}

QString TimeFormat::editFormat() const
{
    QString hour = m_twelveHour ? QStringLiteral("h") : QStringLiteral("H");
    if (m_hourLeadingZero)
        hour += hour;
    // Quoted, so that a separator which is a pattern letter stays a separator; a quote itself
    // is written doubled. The plain colon is left bare for readability.
    QString separator;
    if (m_separator == u':')
        separator = m_separator;
    else if (m_separator == u'\'')
        separator = QStringLiteral("''");
    else
        separator = u'\'' + QString(m_separator) + u'\'';
    const QString clock =
        hour + separator + QStringLiteral("mm") + separator + QStringLiteral("ss");
    if (!m_twelveHour)
        return clock;
    // "Ap" keeps the locale's own letter case; "AP" would upper-case a lowercase "am" and
    // the edit would no longer show what timeText() writes.
    return m_designatorFirst ? QStringLiteral("Ap ") + clock : clock + QStringLiteral(" Ap");
}
