// Any text read as a time under several regional settings: nothing crashes, a text that reads
// gives a time of day, and that time written as text reads back to the same second.
//
// Input: the text, then (last byte) which locale.

#include "FuzzCheck.h"
#include "KikrikError.h"
#include "TimeFormat.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QLocale>
#include <QTime>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Colon and dot separators, 12- and 24-hour clocks, designators before and after the time,
// designators that are words of other scripts, a blank separator, a comma for decimals.
const std::array<const char *, 10> LocaleNames = {"sk_SK", "en_US", "fi_FI", "ko_KR", "fr_CA",
                                                  "de_DE", "bg_BG", "ee_GH", "zh_TW", "ar_EG"};

const std::array<TimeFormat, LocaleNames.size()> &formats()
{
    static const std::array<TimeFormat, LocaleNames.size()> all = [] {
        std::array<TimeFormat, LocaleNames.size()> built;
        for (size_t i = 0; i < LocaleNames.size(); ++i)
            built[i] = TimeFormat::fromLocale(QLocale(QString::fromLatin1(LocaleNames[i])));
        return built;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const TimeFormat &format =
        formats()[input.ConsumeIntegralInRange<size_t>(0, LocaleNames.size() - 1)];
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));

    int ms = -1;
    try {
        ms = format.readTime(text);
    } catch (const ConvertError &) {
        return 0;
    }
    FUZZ_CHECK(ms >= 0 && ms < 24 * 60 * 60 * 1000);

    const QTime time = QTime::fromMSecsSinceStartOfDay(ms);
    for (const QString &written : {format.timeText(time), format.clockText(time)}) {
        int back = -1;
        try {
            back = format.readTime(written);
        } catch (const ConvertError &) {
        }
        FUZZ_CHECK(back == ms / 1000 * 1000);
    }
    return 0;
}
