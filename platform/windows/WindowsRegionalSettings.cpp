#include "WindowsRegionalSettings.h"

#include "Logging.h"

#include <windows.h>

namespace {

QString localeInfo(LCTYPE type)
{
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH * 4] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer,
                                       static_cast<int>(std::size(buffer)));
    if (length <= 0) {
        qCWarning(lcDesktop) << "GetLocaleInfoEx" << Qt::hex << type << "failed, error" << Qt::dec
                             << GetLastError();
        return {};
    }
    return QString::fromWCharArray(buffer, length - 1);
}

} // namespace

std::unique_ptr<RegionalSettings> createRegionalSettings(QObject *parent)
{
    return std::make_unique<WindowsRegionalSettings>(parent);
}

WindowsRegionalSettings::WindowsRegionalSettings(QObject *parent) : RegionalSettings(parent)
{
    connect(&m_broadcasts, &SystemBroadcastWindow::settingChanged, this,
            [this](const QString &area) {
                if (area.compare(u"intl", Qt::CaseInsensitive) == 0)
                    Q_EMIT changed();
            });
}

TimeFormat WindowsRegionalSettings::timeFormat() const
{
    QString pattern = localeInfo(LOCALE_SSHORTTIME);
    // The long format has the same hour, separator and designator, and the seconds, which
    // are always added anyway.
    if (pattern.isEmpty())
        pattern = localeInfo(LOCALE_STIMEFORMAT);
    if (pattern.isEmpty())
        return TimeFormat::system();
    return TimeFormat::fromPattern(qtPattern(pattern), localeInfo(LOCALE_S1159),
                                   localeInfo(LOCALE_S2359), localeInfo(LOCALE_SDECIMAL));
}

QString WindowsRegionalSettings::qtPattern(const QString &windowsPattern)
{
    // Windows writes the designator as "t" or "tt", which Qt reads as the time zone; the rest
    // (H, h, m, s, quoted text) means the same to both.
    QString pattern;
    bool quoted = false;
    for (qsizetype i = 0; i < windowsPattern.size(); ++i) {
        const QChar c = windowsPattern[i];
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            while (i + 1 < windowsPattern.size() && windowsPattern[i + 1] == u't')
                ++i;
            pattern += QStringLiteral("AP");
            continue;
        }
        pattern += c;
    }
    return pattern;
}
