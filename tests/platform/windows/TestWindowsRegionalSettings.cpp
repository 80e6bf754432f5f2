// The user's regional settings changed and announced as Windows' control panel does: the
// program hears of it and reads the time format anew.

#include "WindowsRegionalSettings.h"

#include <QSignalSpy>
#include <QtTest>

#include <windows.h>

namespace {

// Writes time formats into the real regional settings of the user, broadcasts the change and
// checks that `WindowsRegionalSettings` signals it once and then formats and reads times the new
// way. The values must be written before the broadcast, since a listener may read them as soon as
// it hears of it. The original values are saved before the first test and put back after the last.
QString userValue(LCTYPE type)
{
    wchar_t buffer[128] = {};
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 128);
    // The returned length counts the closing null: "H:mm" gives 5, of which 4 characters are kept.
    // Zero means failure and becomes an empty string.
    return length > 0 ? QString::fromWCharArray(buffer, length - 1) : QString();
}

void setUserValue(LCTYPE type, const QString &value)
{
    QVERIFY2(SetLocaleInfoW(LOCALE_USER_DEFAULT, type, qUtf16Printable(value)),
             qPrintable(QStringLiteral("SetLocaleInfoW error %1").arg(GetLastError())));
}

// As the control panel announces it: to every top-level window, waiting for each.
void announce(const wchar_t *area)
{
    DWORD_PTR result = 0;
    // The area name travels as a pointer in lParam; the call returns only after the windows have
    // answered or timed out, so the string outlives its use. A hung window is passed over, and
    // others get up to 5 seconds each.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area),
                        SMTO_ABORTIFHUNG, 5000, &result);
}

} // namespace

class TestWindowsRegionalSettings : public QObject
{
    Q_OBJECT

    const QList<LCTYPE> m_types{LOCALE_SSHORTTIME, LOCALE_S1159, LOCALE_S2359};
    // Runs parallel to `m_types`: the value at index i belongs to the type at index i, which the
    // restoring loop relies on.
    QList<QString> m_saved;

private Q_SLOTS:
    void initTestCase()
    {
        for (LCTYPE type : m_types)
            m_saved.append(userValue(type));
    }
    void cleanupTestCase()
    {
        for (qsizetype i = 0; i < m_types.size(); ++i)
            SetLocaleInfoW(LOCALE_USER_DEFAULT, m_types[i], qUtf16Printable(m_saved[i]));
    }

    void changeIsReadAgain_data()
    {
        QTest::addColumn<QString>("shortTime");
        QTest::addColumn<QString>("am");
        QTest::addColumn<QString>("pm");
        QTest::addColumn<QString>("morning");
        QTest::addColumn<QString>("evening");
        // The short format has no seconds, yet the expected text does: they follow with the
        // separator used before the minutes, so "H.mm" must give "7.05.09". Empty designators mean
        // that the user's own are left alone.
        QTest::newRow("24 hours") << "H:mm"
                                  << ""
                                  << ""
                                  << "7:05:09"
                                  << "19:05:09";
        QTest::newRow("24 hours, leading zero") << "HH:mm"
                                                << ""
                                                << ""
                                                << "07:05:09"
                                                << "19:05:09";
        QTest::newRow("a dot between") << "H.mm"
                                       << ""
                                       << ""
                                       << "7.05.09"
                                       << "19.05.09";
        QTest::newRow("12 hours, designator after") << "h:mm tt"
                                                    << "dop."
                                                    << "odp."
                                                    << "7:05:09 dop."
                                                    << "7:05:09 odp.";
        QTest::newRow("12 hours, designator first")
            << QStringLiteral("tt h:mm") << QStringLiteral("오전") << QStringLiteral("오후")
            << QStringLiteral("오전 7:05:09") << QStringLiteral("오후 7:05:09");
        // The quoted part is neither a designator, which would make this a 12-hour clock, nor part
        // of the expected text.
        QTest::newRow("a quoted t is text") << "H:mm' t'"
                                            << ""
                                            << ""
                                            << "7:05:09"
                                            << "19:05:09";
    }
    void changeIsReadAgain()
    {
        QFETCH(QString, shortTime);
        QFETCH(QString, am);
        QFETCH(QString, pm);
        QFETCH(QString, morning);
        QFETCH(QString, evening);

        WindowsRegionalSettings settings;
        // Checked first, because an object that does not listen would otherwise show only as a
        // timeout further down.
        QVERIFY(settings.isListening());
        QSignalSpy changed(&settings, &RegionalSettings::changed);
        setUserValue(LOCALE_SSHORTTIME, shortTime);
        if (!am.isEmpty()) {
            setUserValue(LOCALE_S1159, am);
            setUserValue(LOCALE_S2359, pm);
        }
        announce(L"intl");
        // Runs the event loop while waiting, so the signal may come during the broadcast or later.
        // Three values may have changed, but one announcement must give one signal.
        QTRY_COMPARE(changed.size(), 1);
        const TimeFormat format = settings.timeFormat();
        QCOMPARE(format.timeText(QTime(7, 5, 9)), morning);
        QCOMPARE(format.timeText(QTime(19, 5, 9)), evening);
        // The evening text must read back as 19:05:09, or 68,709,000 ms; "7:05:09 odp." therefore
        // has to be taken as afternoon, not as 7 in the morning.
        QCOMPARE(format.readTime(evening), QTime(19, 5, 9).msecsSinceStartOfDay());
    }

    // Other settings (the environment, the desktop) change often; they are not the
    // regional settings.
    void otherSettingsAreNotAChange()
    {
        WindowsRegionalSettings settings;
        QSignalSpy changed(&settings, &RegionalSettings::changed);
        announce(L"Environment");
        // This announcement carries no area name: lParam is null, and only wParam says what
        // changed.
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0,
                            SMTO_ABORTIFHUNG, 5000, nullptr);
        // A change announced after them is heard, and it is the only one.
        announce(L"intl");
        QTRY_COMPARE(changed.size(), 1);
        // Lets signals still waiting in the queue arrive before the count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWindowsRegionalSettings)
#include "TestWindowsRegionalSettings.moc"
