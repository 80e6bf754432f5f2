#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;
class QWidget;

// The program's icon in the desktop's tray (StatusNotifierItem or XEmbed, whichever the
// desktop offers), present for as long as the component exists. It keeps the tooltip in step
// with Hint and turns what the tray reports about the mouse into events of its own.
class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    // The most a tray shows of the hint.
    static constexpr int MaxTipLength = 63;

    using TNotifyEvent = std::function<void(TTrayIcon *sender)>;
    using TMouseEvent = std::function<void(TTrayIcon *sender, Qt::MouseButton button)>;

    explicit TTrayIcon(const QIcon &icon, const QString &appTitle, QObject *owner = nullptr);
    ~TTrayIcon() override;

    QString Hint() const { return m_hint; }
    virtual void SetTrayHint(const QString &value);
    QIcon Icon() const { return m_tray.icon(); }
    virtual void SetTrayIcon(const QIcon &value);

    QMenu *PopupMenu = nullptr;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TMouseEvent OnMouseDown;

    // The window that stands for the program on the taskbar: hidden while the program is in
    // the tray, and the menu is offered only then.
    void setTaskbarWindow(QWidget *window) { m_taskbarWindow = window; }

    // Whether the desktop has a tray host right now; without one, hiding the window would
    // leave the user no way back.
    static bool isTrayAvailable();
    // Tests stand in for the desktop's answer; an empty function asks the desktop.
    static inline std::function<bool()> trayAvailableProbe;

    virtual void ShowMenuAtCursor();
    virtual void HideOnMinimize();
    virtual void ShowOnRestore();

    // What the desktop's tray protocol reported about the mouse.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    QString toolTip() const { return m_tray.toolTip(); }
    QSystemTrayIcon &systemTrayIcon() { return m_tray; }

protected:
    virtual void FireClick();
    virtual void FireDblClick();
    virtual void FireMouseDown(Qt::MouseButton button);

private:
    QSystemTrayIcon m_tray;
    QString m_hint;
    QPointer<QWidget> m_taskbarWindow;
};
