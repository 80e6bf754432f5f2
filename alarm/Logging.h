#pragma once

#include <QLoggingCategory>

// The program's log, off by default except for warnings. Turn an area on with, for example,
//   QT_LOGGING_RULES="kikrik.*.debug=true" kikrik
// Warnings mark failures the program deliberately survives (a logon-start entry that cannot
// be written, a sound that falls back, a tray host that went away); debug lines mark its main
// events.
Q_DECLARE_LOGGING_CATEGORY(lcAlarm)     // kikrik.alarm: states, firing, arming
Q_DECLARE_LOGGING_CATEGORY(lcSettings)  // kikrik.settings: Data.ini
Q_DECLARE_LOGGING_CATEGORY(lcAutostart) // kikrik.autostart: the logon-start entry
Q_DECLARE_LOGGING_CATEGORY(lcTimer)     // kikrik.timer: ticks and the wall-clock timer
Q_DECLARE_LOGGING_CATEGORY(lcSound)     // kikrik.sound: decoding and playing the alarm sound
Q_DECLARE_LOGGING_CATEGORY(lcTray)      // kikrik.tray: tray protocol and host changes
Q_DECLARE_LOGGING_CATEGORY(lcSession)   // kikrik.session: the desktop session ending
Q_DECLARE_LOGGING_CATEGORY(lcInstance)  // kikrik.instance: the one copy per user
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)   // kikrik.desktop: windows, platform, activation
