#pragma once

#include "DesktopTray.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

// The toolkit's own tray icon (QSystemTrayIcon), made when it is first shown: making it settles
// the toolkit's choice of tray for good. What it reports of the mouse becomes the tray's
// gestures.
class ToolkitTrayIcon : public QObject
{
    Q_OBJECT
public:
    // trayName: the tray the toolkit docks into, as the log names it.
    explicit ToolkitTrayIcon(const char *trayName, QObject *parent = nullptr);
    ~ToolkitTrayIcon() override;

    void setIcon(const QIcon &icon);
    void setToolTip(const QString &text);
    // Shown also while no tray is there: the toolkit docks it as soon as one appears.
    void setShown(bool shown);

    // The toolkit reports a click, a double-click, the context request and a middle click;
    // presses and releases of their own do not reach the program.
    static std::optional<DesktopTray::Gesture> gestureFor(QSystemTrayIcon::ActivationReason reason);

Q_SIGNALS:
    void gesture(DesktopTray::Gesture gesture, QPoint pos);

private:
    void report(QSystemTrayIcon::ActivationReason reason);

    const char *m_trayName;
    QIcon m_icon;
    QString m_toolTip;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
};
