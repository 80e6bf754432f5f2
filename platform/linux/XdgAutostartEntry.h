#pragma once

#include "LogonStartEntry.h"

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/kikrik.desktop.
class XdgAutostartEntry : public LogonStartEntry
{
public:
    // autostartDir empty: $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
    explicit XdgAutostartEntry(QString programPath, QString autostartDir = QString());

    void write() noexcept override;
    void remove() noexcept override;

    QString filePath() const;
    // The Exec= value that starts exactly programPath, quoted and escaped by the freedesktop.org
    // Desktop Entry rules (Exec quoting, %-codes, string escapes), and that systemd's autostart
    // generator turns into a unit starting the same file.
    static QString execValue(const QString &programPath);

private:
    QString m_programPath;
    QString m_autostartDir;
};
