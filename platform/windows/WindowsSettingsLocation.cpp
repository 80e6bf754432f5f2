/*
 * Chooses where the settings file lives: the program's folder comes first, then a Kikrik folder
 * under configDir or, when that is empty, under the user's roaming data folder.
 */
#include "WindowsSettingsLocation.h"

#include "AlarmTexts.h"
#include "Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <shlobj.h>
#include <windows.h>

QString WindowsSettingsLocation::userConfigDir() const
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    else
        qCWarning(lcSettings) << "Windows names no roaming application data folder";
    // Freed on both paths, as SHGetKnownFolderPath requires even after a failure; a null pointer
    // is accepted.
    CoTaskMemFree(path);
    return folder;
}

bool WindowsSettingsLocation::canCreateFiles(const QString &folder)
{
    // The probe gets a unique name in place of XXXXXX and is deleted again when it goes out of
    // scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("Kikrik-XXXXXX.tmp")));
    return probe.open();
}

QString WindowsSettingsLocation::dataIniPath(const QString &programDir,
                                             const QString &configDir) const
{
    if (!programDir.isEmpty()) {
        const QString besideProgram = QDir(programDir).filePath(AlarmTexts::DataFileName);
        // An existing file wins without the write test, so the probe is only made where there is
        // none yet.
        if (QFileInfo(besideProgram).isFile() || canCreateFiles(programDir))
            return besideProgram;
    }
    const QString base = configDir.isEmpty() ? userConfigDir() : configDir;
    const QString folder = QDir(base).filePath(QStringLiteral("Kikrik"));
    // An existing folder counts as success. A failure is only logged, and the path is returned all
    // the same.
    if (!QDir().mkpath(folder))
        qCWarning(lcSettings) << "could not make" << folder;
    return QDir(folder).filePath(AlarmTexts::DataFileName);
}

std::unique_ptr<SettingsLocation> createSettingsLocation()
{
    return std::make_unique<WindowsSettingsLocation>();
}
