#include "LineEncoding.h"

#include "Cp1250.h"

#include <QStringDecoder>

#include <array>

namespace {

// The letters Slovak, Czech, Polish, Hungarian and German write beyond ASCII, small and capital:
// the languages of the people who carry a Windows-1250 file over. Romanian, Croatian and the
// rest of the code page are left out on purpose: their extra letters (Ă Â Î Ş Ţ Đ) are exactly
// what UTF-8 lead bytes look like in Windows-1250, so counting them as ordinary would let real
// UTF-8 look like Windows-1250.
constexpr char16_t CentralEuropeanLetters[] = u"áäčďéěíĺľňóôŕřšťúůýžąćęłńśźżöőüűß"
                                              u"ÁÄČĎÉĚÍĹĽŇÓÔŔŘŠŤÚŮÝŽĄĆĘŁŃŚŹŻÖŐÜŰ";

struct Letters
{
    std::array<bool, 0x180> centralEuropean{};

    Letters()
    {
        for (const char16_t c : CentralEuropeanLetters)
            if (c != 0)
                centralEuropean[c] = true;
    }
};

const Letters &letters()
{
    static const Letters table;
    return table;
}

bool isCentralEuropeanLetter(char32_t c)
{
    return (c < 0x80 && QChar::isLetter(c)) || (c < 0x180 && letters().centralEuropean[c]);
}

// Signs such texts use: Latin-1's signs, the spacing accents of Windows-1250, typographic
// punctuation, currency and letter-like symbols (€, ™, №).
bool isCommonSign(char32_t c)
{
    return (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || c == 0x2C7 || c == 0x2D8 ||
           c == 0x2D9 || c == 0x2DB || c == 0x2DD || (c >= 0x2010 && c <= 0x205E) ||
           (c >= 0x20A0 && c <= 0x20BF) || (c >= 0x2100 && c <= 0x214F);
}

// Hyphens and dashes, and the no-break space, which may stand between two letters. Apostrophes
// do so in French or English, hardly in our languages, and "Ĺ’" is how UTF-8 writes "Œ".
bool joinsWords(char32_t c)
{
    return c == 0xA0 || (c >= 0x2010 && c <= 0x2015);
}

enum class Script
{
    None, // not a letter
    Latin,
    GreekOrCyrillic,
    Other,
};

Script scriptOf(char32_t c)
{
    if (!QChar::isLetter(c))
        return Script::None;
    // Latin-1, Latin Extended-A and -B, IPA, spacing modifier letters, Latin Extended
    // Additional.
    if (c < 0x370 || (c >= 0x1E00 && c <= 0x1EFF))
        return Script::Latin;
    if (c < 0x530 || (c >= 0x1F00 && c <= 0x1FFF))
        return Script::GreekOrCyrillic;
    return Script::Other;
}

// What makes a reading unlikely, weighed. The reading with the lower sum wins; a tie goes to
// UTF-8, so that every text this program writes reads back as written.
enum Cost
{
    // A sign between two letters ("Ĺˇ" in "pĹˇtĹĄ"), a word that is neither small, CAPITALS nor
    // Capitalized ("DEVč" for "DEVÄŤ", "ÄŤas" for "čas"), a Latin letter our languages do not
    // use ("Ş", "Ŏ"), a word that mixes Latin and Greek or Cyrillic letters ("MӎE" for "MÓŽE").
    // Words wholly in another script cost nothing: Russian, Greek or Japanese typed on Linux
    // must read as UTF-8.
    Odd = 1,
    // A sign that is not ordinary punctuation, a word that mixes Latin letters with another
    // script ("p횝alku", "V݊KA", "ڎAS").
    Foreign = 2,
    // A control character: never in a line of text.
    Control = 4,
};

// A word is small, CAPITALS, or Capitalized, and of one script.
class Word
{
public:
    void add(char32_t c, Script script)
    {
        if (m_letters == 0)
            m_firstUpper = QChar::isUpper(c);
        ++m_letters;
        if (QChar::isUpper(c))
            ++m_upper;
        else if (QChar::isLower(c))
            ++m_lower;
        m_latin = m_latin || script == Script::Latin;
        m_greekOrCyrillic = m_greekOrCyrillic || script == Script::GreekOrCyrillic;
        m_other = m_other || script == Script::Other;
    }

    // A combining mark belongs to the word of the letter before it.
    void addMark(char32_t c) { m_other = m_other || c > 0x36F; }

    int end()
    {
        int cost = 0;
        const bool shaped = m_upper == 0 || m_lower == 0 || (m_upper == 1 && m_firstUpper);
        if (!shaped)
            cost += Odd;
        // Units mix Latin and Greek ("kΩ", "μA"), other scripts never mix with Latin.
        if (m_latin && m_other)
            cost += Foreign;
        else if (m_latin && m_greekOrCyrillic)
            cost += Odd;
        *this = Word();
        return cost;
    }

private:
    int m_letters = 0;
    int m_upper = 0;
    int m_lower = 0;
    bool m_firstUpper = false;
    bool m_latin = false;
    bool m_greekOrCyrillic = false;
    bool m_other = false;
};

QString utf8Reading(QByteArrayView bytes, bool *valid)
{
    // Stateless makes a sequence cut off at the end of the line an error rather than waiting for
    // more input; the file's BOM is already gone, so a U+FEFF here is text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                  QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    *valid = !utf8.hasError();
    return text;
}

// How unlike the text of the languages Windows-1250 serves a text is; 0 for ordinary text.
int oddness(QStringView text)
{
    int cost = 0;
    Word word;
    bool previousLetter = false;
    bool signAfterLetter = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());

        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing) {
            // Decomposed accents ("c" and a combining caron) are rare but real.
            cost += previousLetter ? Odd : Foreign;
            word.addMark(c);
            continue;
        }
        const Script script = scriptOf(c);
        if (script != Script::None) {
            if (script == Script::Latin && c >= 0x80 && !isCentralEuropeanLetter(c))
                cost += Odd;
            if (signAfterLetter)
                cost += Odd;
            word.add(c, script);
            signAfterLetter = false;
        } else {
            if (category == QChar::Other_Control && c != u'\t')
                cost += Control;
            else if (c >= 0x80 && !isCommonSign(c))
                cost += Foreign;
            cost += word.end();
            signAfterLetter = previousLetter && c >= 0x80 && isCommonSign(c) && !joinsWords(c);
        }
        previousLetter = script != Script::None;
    }
    return cost + word.end();
}

} // namespace

namespace LineEncoding {

Reading read(QByteArrayView bytes)
{
    bool valid = false;
    QString utf8 = utf8Reading(bytes, &valid);
    if (!valid)
        return {Cp1250::toUnicode(bytes), Encoding::Windows1250};
    QString cp1250 = Cp1250::toUnicode(bytes);
    // Only ASCII reads the same both ways: any other byte makes the UTF-8 reading shorter.
    if (utf8 == cp1250)
        return {utf8, Encoding::Ascii};
    if (oddness(cp1250) < oddness(utf8))
        return {cp1250, Encoding::Windows1250};
    return {utf8, Encoding::Utf8};
}

bool readsBackAsUtf8(QStringView text)
{
    return decode(text.toUtf8()) == text;
}

std::optional<QByteArray> toWindows1250(QStringView text)
{
    std::optional<QByteArray> bytes = Cp1250::fromUnicode(text);
    if (bytes && decode(*bytes) != text)
        bytes.reset();
    return bytes;
}

} // namespace LineEncoding
