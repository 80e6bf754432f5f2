#include "SettingsLocation.h"

#include "AlarmTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Qt's idea of the user's configuration folder; a Data.ini beside the program is used only
// when it is already there.
class QtSettingsLocation : public SettingsLocation
{
public:
    QString userConfigDir() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }

    QString dataIniPath(const QString &programDir, const QString &configDir) const override
    {
        if (!programDir.isEmpty()) {
            const QString besideProgram = QDir(programDir).filePath(AlarmTexts::DataFileName);
            if (QFileInfo(besideProgram).isFile())
                return besideProgram;
        }
        const QString base = configDir.isEmpty() ? userConfigDir() : configDir;
        const QString folder = QDir(base).filePath(QStringLiteral("Kikrik"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(AlarmTexts::DataFileName);
    }
};

} // namespace

std::unique_ptr<SettingsLocation> createSettingsLocation()
{
    return std::make_unique<QtSettingsLocation>();
}
