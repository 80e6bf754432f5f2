#pragma once

#include "DesktopTray.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

// The program's icon in the desktop's tray, present from the moment it is put there (see
// attachToDesktop) for as long as the component exists. It keeps the tooltip in step with
// Hint and turns what the tray reports of the user's gestures into events of its own. Whether
// there is a tray, and through what, is the tray's business; availabilityChanged says when
// that changes.
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    // The most a tray shows of the hint.
    static constexpr int MaxTipLength = 63;

    using TNotifyEvent = std::function<void(TTrayIcon *sender)>;
    using TMouseEvent = std::function<void(TTrayIcon *sender, Qt::MouseButton button)>;

    // desktopTray: by default the platform's, made when the icon first goes into the tray.
    TTrayIcon(const QIcon &icon, const QString &appTitle, QObject *owner = nullptr,
              std::unique_ptr<DesktopTray> desktopTray = nullptr);
    ~TTrayIcon() override;

    QString Hint() const { return m_hint; }
    virtual void SetTrayHint(const QString &value);
    QIcon Icon() const { return m_icon; }

    QMenu *PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TMouseEvent OnMouseDown;

    // The window that stands for the program on the taskbar: hidden while the program is in
    // the tray, and the menu is offered only then.
    void setTaskbarWindow(QWidget *window);

    // While the alarm's box is open: trays that can, highlight the icon.
    void setNeedsAttention(bool needsAttention);

    // Puts the icon into the desktop's tray, once. A start with the window shown does this
    // right after the window is shown, so that what the tray asks of the desktop overlaps the
    // window manager mapping the window instead of delaying it; a start into the tray does it
    // before it asks whether there is a tray.
    void attachToDesktop();
    // Whether the icon has been put into the tray.
    bool isAttached() const { return m_attached; }

    // Whether a tray shows the icon right now; without one, hiding the window would leave the
    // user no way back. Never before the icon is attached.
    bool isTrayAvailable() const { return m_attached && m_desktopTray->available(); }

    virtual void ShowMenuAtCursor(QPoint pos = QPoint());
    virtual void HideOnMinimize();
    virtual void ShowOnRestore();

    // What the tray reports the user did with the icon.
    void handleGesture(DesktopTray::Gesture gesture, QPoint pos = QPoint());

    QString toolTip() const { return m_toolTip; }
    // The menu the tray is offered right now.
    QMenu *offeredMenu() const;

Q_SIGNALS:
    void availabilityChanged(bool available);

protected:
    virtual void FireClick();
    virtual void FireDblClick();
    virtual void FireMouseDown(Qt::MouseButton button);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<DesktopTray> m_desktopTray;
    QIcon m_icon;
    QString m_hint;
    QString m_toolTip;
    QPointer<QWidget> m_taskbarWindow;
    bool m_attached = false;
};
