#include "SoundFileDialog.h"

#include "Logging.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {

// The file type entries, the first one chosen when the dialog opens. Each is
// "description (patterns)"; with the details hidden the dialog shows the description alone.
QStringList soundFileFilters(const QStringList &otherPatterns)
{
    // WAV first, as the program always offered; then what else the decoder reads.
    QStringList filters{QStringLiteral("*.wav (*.wav)")};
    if (!otherPatterns.isEmpty())
        filters << QStringLiteral("Iné zvuky (%1)").arg(otherPatterns.join(QLatin1Char(' ')));
    return filters;
}

// QFileDialog keeps its history, last folder and view in Qt's own user configuration
// (~/.config/QtProject.conf), written when a dialog is destroyed and read when one is made.
// The program keeps no configuration beyond Data.ini, and presets the dialog itself: Qt's
// user-scope settings are aimed at a folder that can never exist, the program's own file, so
// that nothing is read and every write fails quietly.
void keepQtSettingsOffDisk()
{
    static const bool done = [] {
        const QString noFolder = QCoreApplication::applicationFilePath();
        if (!QFileInfo(noFolder).isFile()) {
            qCWarning(lcDesktop) << "the program's own file is unknown: Qt's file dialog may "
                                    "write its settings into the user's configuration";
            return false;
        }
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, noFolder);
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

SoundFileDialog *SoundFileDialog::create(QWidget *parent, const QStringList &otherPatterns)
{
    // Before the first dialog is made: a dialog reads Qt's settings as it is made.
    keepQtSettingsOffDisk();
    return new SoundFileDialog(parent, otherPatterns);
}

SoundFileDialog::SoundFileDialog(QWidget *parent, const QStringList &otherPatterns)
    : QFileDialog(parent, QStringLiteral("Otvoriť súbor so zvukom"))
{
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(soundFileFilters(otherPatterns));
    setOption(QFileDialog::HideNameFilterDetails, true);
    // Qt's own dialog on every desktop. With Qt 6.4, GTK's file chooser (GNOME, Xfce, MATE,
    // Cinnamon, LXDE with Qt's GTK theme) opens in the right folder but presets no file name
    // and stores its state in the user's GSettings; the desktop portal's FileChooser is asked
    // for no folder at all, so it opens wherever the portal last was.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setWindowModality(Qt::ApplicationModal);
}

std::optional<QString> SoundFileDialog::choose(const QString &folder, const QString &name)
{
    setDirectory(folder);
    selectFile(name);
    const int result = exec();
    // The dialog is kept for the next choice; the completion list of its file name field
    // would otherwise stay open on screen after Enter and catch the next key or click.
    for (QCompleter *completer : findChildren<QCompleter *>())
        if (completer->popup())
            completer->popup()->hide();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}
