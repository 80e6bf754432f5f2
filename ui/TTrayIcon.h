#pragma once

#include "DesktopTray.h"
#include "XEmbedTray.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

// The program's icon in the desktop's tray, present from the moment it is put there (see
// attachToDesktop) for as long as the component exists. It keeps the tooltip in step with
// Hint and turns what the tray reports about the mouse into events of its own.
//
// Two tray protocols: a StatusNotifierItem host (the desktop tray, followed for the program's
// whole life) is preferred; without one, Qt's own icon docks into an XEmbed tray. Whichever
// host comes or goes, the icon moves with it and availabilityChanged says so.
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    // The most a tray shows of the hint.
    static constexpr int MaxTipLength = 63;

    enum class Protocol
    {
        None,
        StatusNotifierItem,
        XEmbed
    };
    Q_ENUM(Protocol)

    using TNotifyEvent = std::function<void(TTrayIcon *sender)>;
    using TMouseEvent = std::function<void(TTrayIcon *sender, Qt::MouseButton button)>;

    // desktopTray: the StatusNotifierItem side; xembedTray: whether an XEmbed tray is
    // there; by default the platform's, made when the icon first goes into the trays.
    TTrayIcon(const QIcon &icon, const QString &appTitle, QObject *owner = nullptr,
              std::unique_ptr<DesktopTray> desktopTray = nullptr,
              std::unique_ptr<XEmbedTray> xembedTray = nullptr);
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

    // While the alarm's box is open: panels that can, highlight the icon.
    void setNeedsAttention(bool needsAttention);

    // Puts the icon into the desktop's trays, once: the StatusNotifierItem goes on the
    // session bus and the XEmbed tray is looked for. A start with the window shown does this
    // right after the window is shown, so that these round trips to the session bus and the
    // X server overlap the window manager mapping the window instead of delaying it; a start
    // into the tray does it before it asks whether there is a tray.
    void attachToDesktop();

    // The protocol the icon is shown through right now; None until it is attached.
    Protocol protocol() const { return m_protocol; }
    // Whether a tray host shows the icon right now; without one, hiding the window would
    // leave the user no way back.
    bool isTrayAvailable() const { return m_protocol != Protocol::None; }

    virtual void ShowMenuAtCursor(QPoint pos = QPoint());
    virtual void HideOnMinimize();
    virtual void ShowOnRestore();

    // What Qt's XEmbed icon reported about the mouse.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);
    // What a StatusNotifierItem host asked of the item.
    void handleGesture(DesktopTray::Gesture gesture, QPoint pos);

    QString toolTip() const { return m_toolTip; }
    // The menu a StatusNotifierItem host is offered right now.
    QMenu *offeredMenu() const;

    // Looks at the desktop's trays again; the icon moves to the protocol now on offer.
    void updateProtocol();

Q_SIGNALS:
    void availabilityChanged(bool available);

protected:
    virtual void FireClick();
    virtual void FireDblClick();
    virtual void FireMouseDown(Qt::MouseButton button);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showXEmbedIcon(bool show);
    void settleProtocol();

    std::unique_ptr<DesktopTray> m_desktopTray;
    std::unique_ptr<XEmbedTray> m_xembedTray;
    // Made only when needed: creating it makes Qt settle its tray choice for good.
    std::unique_ptr<QSystemTrayIcon> m_xembed;
    QIcon m_icon;
    QString m_hint;
    QString m_toolTip;
    QPointer<QWidget> m_taskbarWindow;
    Protocol m_protocol = Protocol::None;
    bool m_attached = false;
};
