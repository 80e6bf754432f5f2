/*
 * Picks the data file's path: a file already beside the program wins, otherwise it goes into a
 * Kikrik folder under configDir or, without one, the user's configuration folder.
 */
#include "SettingsLocation.h"

#include "AlarmTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace SettingsLocation {

QString userConfigDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString dataIniPath(const QString &programDir, const QString &configDir)
{
    if (!programDir.isEmpty()) {
        const QString besideProgram = QDir(programDir).filePath(AlarmTexts::DataFileName);
        if (QFileInfo(besideProgram).isFile())
            return besideProgram;
    }
    const QString base = configDir.isEmpty() ? userConfigDir() : configDir;
    const QString folder = QDir(base).filePath(QStringLiteral("Kikrik"));
    // Succeeds too when the folder exists, so repeated calls do no harm; the file itself is not
    // created.
    QDir().mkpath(folder);
    return QDir(folder).filePath(AlarmTexts::DataFileName);
}

} // namespace SettingsLocation
