#pragma once

#include "DesktopTray.h"

#include <QObject>
#include <QPoint>

class QIcon;

// The StatusNotifierItem side of the Linux tray, which Plasma, XFCE's panel, GNOME with
// AppIndicator, swaybar and LXQt host. Unlike the toolkit's icon it follows the host for the
// program's whole life: it registers whenever a host appears and says when the host comes or
// goes.
class StatusNotifierHost : public QObject
{
    Q_OBJECT
public:
    using Gesture = DesktopTray::Gesture;
    using MenuProvider = DesktopTray::MenuProvider;

    using QObject::QObject;

    // Whether a host shows the item right now.
    virtual bool hostPresent() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The menu the host draws itself; the host triggers the menu's actions.
    virtual void setMenuProvider(MenuProvider provider) = 0;
    virtual void menuChanged() = 0;
    // Hosts that can highlight an item (Plasma, waybar) do so while it needs attention.
    virtual void setNeedsAttention(bool needsAttention) = 0;

Q_SIGNALS:
    void hostPresentChanged(bool present);
    // The host's primary action, its secondary action (a middle click) and its own context
    // menu request; it knows no clicks. pos: where the host asks a menu to open.
    void gesture(DesktopTray::Gesture gesture, QPoint pos);
};
