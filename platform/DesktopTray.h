#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class QIcon;
class QMenu;

// The desktop's tray, where the program's icon stands for its hidden window: whether there is
// a tray right now, and the icon in it with its tooltip and its menu. It follows the desktop
// for the program's whole life: a tray that comes later takes the icon, and one that goes
// away says so. How the icon gets there is the port's business.
class DesktopTray : public QObject
{
    Q_OBJECT
public:
    // What the user did with the icon, in the program's terms.
    enum class Gesture
    {
        // A click that is not the icon's action.
        Click,
        // The icon's action, bringing the window back: a double-click, or what the tray
        // counts as the item's primary action.
        Activate,
        // The secondary action (a middle click).
        SecondaryActivate,
        // The menu is asked for, and the program pops it up at pos (at the cursor when pos is
        // null).
        ContextMenu,
        // The menu is asked for where the program cannot pop one up: the tray shows the
        // offered menu itself.
        ContextMenuShownByTray
    };
    Q_ENUM(Gesture)

    using QObject::QObject;

    // Puts the icon into the tray, with what it was given so far; nothing is asked of the
    // desktop before. Whether there is a tray is known when it returns; what the icon needs on
    // screen may follow at the next turn of the event loop, so that a window being shown is
    // mapped first.
    virtual void showIcon() = 0;
    // Whether a tray shows the icon right now; never before showIcon().
    virtual bool available() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // The menu the tray offers, asked for whenever the tray reads it; null offers none. A
    // tray that draws the menu itself triggers its actions.
    using MenuProvider = std::function<QMenu *()>;
    virtual void setMenuProvider(MenuProvider provider) = 0;
    // What the provider gives has changed: trays that keep a copy read it again.
    virtual void menuChanged() = 0;
    // Trays that can highlight the icon do so while it needs attention.
    virtual void setNeedsAttention(bool needsAttention) = 0;

Q_SIGNALS:
    void availableChanged(bool available);
    // pos: where the tray asks a menu to open, in screen coordinates (null when unknown).
    void gesture(DesktopTray::Gesture gesture, QPoint pos);
};

// The platform's tray; where there is none, one that never comes.
std::unique_ptr<DesktopTray> createDesktopTray();
