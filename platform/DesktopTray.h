#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class QIcon;
class QMenu;

// A tray host that the desktop offers besides the toolkit's own tray icon: on Linux a
// StatusNotifierItem host (Plasma, XFCE's panel, GNOME with AppIndicator, swaybar, LXQt).
// Unlike the toolkit's icon it follows the host for the program's whole life: it registers
// whenever a host appears and says when the host comes or goes.
class DesktopTray : public QObject
{
    Q_OBJECT
public:
    // What a host can ask of the item: its primary action (a left click on most hosts), its
    // secondary action (a middle click) and its own context menu request.
    enum class Gesture
    {
        Activate,
        SecondaryActivate,
        ContextMenu
    };
    Q_ENUM(Gesture)

    using QObject::QObject;

    // Whether a host shows the item right now.
    virtual bool hostPresent() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The menu the host draws itself, asked for whenever a host reads it; null offers none.
    // The host triggers the menu's actions.
    using MenuProvider = std::function<QMenu *()>;
    virtual void setMenuProvider(MenuProvider provider) = 0;
    // What the provider gives has changed: hosts that keep a copy read it again.
    virtual void menuChanged() = 0;
    // Hosts that can highlight an item (Plasma, waybar) do so while it needs attention.
    virtual void setNeedsAttention(bool needsAttention) = 0;

Q_SIGNALS:
    void hostPresentChanged(bool present);
    // pos: where the host asks a menu to open, in screen coordinates (null when unknown).
    void gesture(DesktopTray::Gesture gesture, QPoint pos);
};

// The platform's desktop tray; where there is none, one whose host never comes.
std::unique_ptr<DesktopTray> createDesktopTray();
