/*
 * Defines, once for the whole program, the logging categories that other sources reach through the
 * header's declarations.
 */
#include "Logging.h"

// Logging rules match the quoted name, so renaming it stops existing rules from applying;
// QtWarningMsg keeps debug and info messages off until a rule enables them.
Q_LOGGING_CATEGORY(lcAlarm, "kikrik.alarm", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "kikrik.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAutostart, "kikrik.autostart", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTimer, "kikrik.timer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSound, "kikrik.sound", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTray, "kikrik.tray", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "kikrik.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInstance, "kikrik.instance", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDesktop, "kikrik.desktop", QtWarningMsg)
