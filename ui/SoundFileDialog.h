#pragma once

#include <QFileDialog>

#include <optional>

// The dialog that chooses the alarm's sound: Qt's own file dialog on every desktop, WAV files
// first, and nothing of its state kept on disk.
class SoundFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    // otherPatterns: the file patterns of the other sounds the program plays.
    static SoundFileDialog *create(QWidget *parent, const QStringList &otherPatterns);

    // Opens in folder with name preset, and returns the file chosen; none when cancelled.
    // The dialog can be asked again.
    std::optional<QString> choose(const QString &folder, const QString &name);

private:
    SoundFileDialog(QWidget *parent, const QStringList &otherPatterns);
};
