#pragma once

#include "AlarmView.h"
#include "Clock.h"
#include "IniFile.h"
#include "LogonStartEntry.h"
#include "Ticker.h"
#include "TimeFormat.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The alarm: its state and views, the clock tick and firing, arming, and loading and saving
// the settings. The window forwards its events to the handlers below; everything the logic
// shows or asks goes through the AlarmView.
//
// Names: "armed" is the alarm's state now (isArmed, the Active button's caption); ActiveFlag
// is the state the file held at start-up or the last close stored (the "Active" key);
// activeClick is the toggle button's handler. "On screen" is whether the clock can be seen at
// all (not hidden into the tray, not minimized by the window manager), which decides how
// often it ticks. The settings values keep the names of the program's original design
// (AlarmSound, AlarmTime, ActiveFlag, RepeatFlag, IniPath).
class AlarmLogic
{
public:
    struct Services
    {
        AlarmView &view;
        const Clock &clock;
        // The window's timer; the logic aims every tick.
        Ticker &ticker;
        LogonStartEntry &logonStart;
        TimeFormat timeFormat;
        QString iniPath;
    };

    explicit AlarmLogic(Services services);

    // The alarm settings values, alive for the whole run.
    // Full path of the chosen WAV file, empty when none.
    const QString &AlarmSound() const { return m_AlarmSound; }
    // The alarm time as time text, in the format of the regional settings when it was written.
    const QString &AlarmTime() const { return m_AlarmTime; }
    // The state as read from the file at start-up or stored by the last close; arming and
    // disarming leave it alone.
    bool ActiveFlag() const { return m_ActiveFlag; }
    // Whether the sound loops; empty until the file or the repeat box sets it, as in a file
    // just created.
    std::optional<bool> RepeatFlag() const { return m_RepeatFlag; }
    const QString &IniPath() const { return m_IniPath; }

    const TimeFormat &timeFormat() const { return m_timeFormat; }
    // Armed or Off: the window's title, toggle caption, tray hint and inputs follow it.
    bool isArmed() const { return m_armed; }

    // Handlers, named after the window events that run them.
    void formCreate();
    // The time zone changed: the clock shows the new zone's time at once, and the alarm is due
    // when the local clock shows its time in the new zone. The jump is no stall: the clock
    // was watched up to now in the old zone, so an alarm time jumped over waits for the next
    // day, as one skipped when the clocks go forward does.
    void timeZoneChanged();
    // The user's regional settings changed: times are written and read in the new format from
    // now on. The alarm time keeps the text it was written in; when the new format cannot
    // read it, the ticks report it as any conversion error, and the alarm stays armed.
    void regionalSettingsChanged(TimeFormat format);
    void timerTimer();
    void activeClick();
    bool formCloseQuery();
    void formClose();
    void casDblClick();
    void selectClick();
    void repeatBoxClick(bool checked);
    // The desktop session is ending: the close query, and the save of an allowed close where
    // the platform runs the closing handler then (save). Returns false when the user refuses.
    bool sessionEnd(bool mayAsk, bool save = true);

    // The window came on screen or left it (hidden into the tray, minimized). On screen the
    // clock ticks at the start of every second; off screen nothing shows it, so the only
    // tick left is the alarm's own second.
    void setOnScreen(bool onScreen);

    // The first start of a second after now at which the local clock shows alarm; invalid
    // when there is none in the next days.
    static QDateTime nextAlarmSecond(const QDateTime &now, QTime alarm);
    // The file's name without its folder, as the sound field shows it: the text after the last
    // backslash or drive colon of a path carried over from Windows ("D:\Zvuky\ring.wav",
    // "D:ring.wav"), or after the last slash of a Linux one. A drive is a letter of A to Z.
    static QString fileNamePart(const QString &path);

private:
    void applyOffView();
    void applyArmedView();
    void fire();
    QString firstRunTime() const;
    void saveSettings(bool active);
    // Writes the entries, Active among them; a failed write throws after the logon-start entry
    // has followed what the file still holds.
    void store(const QList<IniFile::Entry> &entries, bool active);
    // The message of a store that failed, for a box once nothing more urgent shows.
    std::optional<QString> storeOff() noexcept;
    // The logon-start entry exists exactly while the file holds the alarm armed.
    void followStoredState(bool active);
    // Runs a handler's steps; an error of any kind that escapes them goes to the standard error
    // box, and the program goes on.
    void guarded(const std::function<void()> &steps);
    static QString errorMessage(std::exception_ptr error);
    bool alarmDue(int clockMs, int alarmMs, const QDateTime &now, const QDateTime &previous) const;
    // Aims the timer at the next tick that can change what is shown or ring the alarm; with
    // dueNow, an alarm whose second is running now gets a tick at once.
    void aimNextTick(bool dueNow = false);

    // Lets the logic tests put the alarm in states that only a change of the desktop's
    // regional settings reaches.
    friend class AlarmLogicTestAccess;

    QString m_AlarmSound;
    QString m_AlarmTime;
    bool m_ActiveFlag = false;
    std::optional<bool> m_RepeatFlag;
    QString m_IniPath;
    IniFile m_Ini;
    bool m_armed = false;

    AlarmView &m_view;
    const Clock &m_clock;
    Ticker &m_ticker;
    LogonStartEntry &m_logonStart;
    TimeFormat m_timeFormat;
    // The last time the clock was looked at: the previous tick, or going to sleep until the
    // alarm. Held in UTC: a local time held over a change of the time zone would be read in
    // the new zone, and the hours between the zones would count as ticks missed.
    QDateTime m_previousTick;
    bool m_tickErrorOpen = false;
    bool m_onScreen = false;
};
