#pragma once

#include "LogonStartEntry.h"

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/kikrik.desktop.
class XdgAutostartEntry : public LogonStartEntry
{
public:
    // autostartDir empty: $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
    explicit XdgAutostartEntry(const QString &programPath, QString autostartDir = QString());
    // The program file as the system names it, in bytes: a path that is not UTF-8 has no
    // QString that names it.
    explicit XdgAutostartEntry(QByteArray programFile, QString autostartDir = QString());

    // Writes nothing when the entry is already the same.
    void write() noexcept override;
    void remove() noexcept override;

    QString filePath() const;
    // The Exec= value that starts exactly programFile in the environment of the one who
    // launches it, quoted and escaped by the freedesktop.org Desktop Entry rules (Exec quoting,
    // %-codes, string escapes), and that systemd's autostart generator turns into a unit
    // starting the same file.
    static QString execValue(const QByteArray &programFile);

    // The file of the program that runs, from the kernel: Qt gives no path at all for one
    // that is not UTF-8. Empty when the kernel does not say.
    static QByteArray runningProgramFile();

private:
    QByteArray m_programFile;
    QString m_autostartDir;
};
