#include "XdgSettingsLocation.h"

#include "AlarmTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

std::unique_ptr<SettingsLocation> createSettingsLocation()
{
    return std::make_unique<XdgSettingsLocation>();
}

// The XDG Base Directory rules say a relative XDG_CONFIG_HOME is invalid and must be ignored,
// not resolved against the working folder.
QString XdgSettingsLocation::userConfigDir() const
{
    const QString xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdgConfigHome.isEmpty() && QDir::isAbsolutePath(xdgConfigHome))
        return QDir::cleanPath(xdgConfigHome);
    return QDir::homePath() + u"/.config"_s;
}

namespace {

// The permission bits alone say little: root passes them everywhere, while a read-only mount
// or an ACL still refuses. Only creating a file gives the real answer.
bool canCreateFilesIn(const QString &dir)
{
    const QFileInfo info(dir);
    if (!info.isDir() || !info.isWritable())
        return false;
    QTemporaryFile probe(QDir(dir).filePath(u".kikrik-probe-XXXXXX"_s));
    return probe.open();
}

} // namespace

QString XdgSettingsLocation::dataIniPath(const QString &programDir, const QString &configDir) const
{
    if (!programDir.isEmpty()) {
        const QString besideProgram = QDir(programDir).filePath(AlarmTexts::DataFileName);
        if (QFileInfo(besideProgram).isFile() || canCreateFilesIn(programDir))
            return besideProgram;
    }

    const QString base = configDir.isEmpty() ? userConfigDir() : configDir;
    const QString folder = QDir(base).filePath(u"Kikrik"_s);
    // A failure here shows up, with the path, when the settings are first written.
    QDir().mkpath(folder);
    return QDir(folder).filePath(AlarmTexts::DataFileName);
}
