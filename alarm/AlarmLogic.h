#pragma once

#include "AlarmView.h"
#include "Clock.h"
#include "IniFile.h"
#include "LogonStartEntry.h"
#include "TimeFormat.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

// The alarm: its state and views, the clock tick and firing, arming, and loading and saving
// the settings. The window forwards its events to the handlers below; everything the logic
// shows or asks goes through the AlarmView.
class AlarmLogic
{
public:
    struct Services
    {
        AlarmView &view;
        const Clock &clock;
        LogonStartEntry &logonStart;
        TimeFormat timeFormat;
        QString iniPath;
        // The folder the sound dialog opens in while no sound is chosen.
        QString soundFolder;
    };

    explicit AlarmLogic(Services services);

    // The alarm settings values, alive for the whole run.
    QString AlarmSound;
    QString AlarmTime;
    QString ActiveFlag;
    QString RepeatFlag;
    QString IniPath;
    IniFile Ini;

    const TimeFormat &timeFormat() const { return m_timeFormat; }
    bool isArmed() const;

    // Handlers, named after the window events that run them.
    void formCreate();
    void timerTimer();
    void activeClick();
    bool formCloseQuery();
    void formClose();
    void casDblClick();
    void selectClick();
    void repeatBoxClick(bool checked);
    // The desktop session is ending: the close query, and the save of an allowed close.
    // Returns false when the user refuses.
    bool sessionEnd(bool mayAsk);

    void applyOffView();
    void applyArmedView();

private:
    void fire();
    QString firstRunTime() const;
    void saveSettings(const QString &active);
    void storeOff() noexcept;
    // Runs a handler's steps; an error of any kind that escapes them goes to the standard error
    // box, and the program goes on.
    void guarded(const std::function<void()> &steps);
    static QString errorMessage(std::exception_ptr error);
    bool alarmDue(int clockMs, int alarmMs, const QDateTime &now, const QDateTime &previous) const;

    AlarmView &m_view;
    const Clock &m_clock;
    LogonStartEntry &m_logonStart;
    TimeFormat m_timeFormat;
    QString m_soundFolder;
    QDateTime m_previousTick;
    bool m_tickErrorOpen = false;
};
