#pragma once

#include "RegionalSettings.h"
#include "SystemBroadcastWindow.h"

// The user's regional settings as Windows gives them now (GetLocaleInfoEx of the user's
// default locale, with the user's own changes), and the "intl" setting change that Windows
// announces when the user makes one.
class WindowsRegionalSettings : public RegionalSettings
{
    Q_OBJECT
public:
    explicit WindowsRegionalSettings(QObject *parent = nullptr);

    TimeFormat timeFormat() const override;
    // Whether a change can be heard at all.
    bool isListening() const { return m_broadcasts.isListening(); }

    // A Windows time pattern ("H:mm", "hh:mm tt") in the letters of Qt's patterns.
    static QString qtPattern(const QString &windowsPattern);

private:
    SystemBroadcastWindow m_broadcasts;
};
