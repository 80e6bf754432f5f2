#pragma once

#include "StatusNotifierBusTypes.h"
#include "StatusNotifierTray.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(sni::Pixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(sni::Pixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ iconName)
    Q_PROPERTY(sni::Pixmaps AttentionIconPixmap READ iconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    StatusNotifierItemAdaptor(StatusNotifierTray *tray, QObject *object)
        : QDBusAbstractAdaptor(object), m_tray(tray)
    {
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    // What panels list in their settings to hide or show items by.
    QString id() const { return QStringLiteral("Kikrik"); }
    QString title() const { return QStringLiteral("Kikrik"); }
    // Active or NeedsAttention; Passive, which lets a host hide the icon, is not reported.
    QString status() const { return m_tray->statusText(); }
    int windowId() const { return 0; }
    QString noName() const { return QString(); }
    // The attention icon is the program's own: a host that finds none while the item needs
    // attention shows a placeholder of its own (GNOME's AppIndicator extension) or nothing.
    // Installed, the hosts take the theme's icon at the size they draw; the pixmaps serve
    // a portable copy and hosts that read no names.
    QString iconName() const { return m_tray->themeIcon().name; }
    // Lets a host find the icon name when the install prefix is outside its own theme folders.
    QString iconThemePath() const { return m_tray->themeIcon().themePath; }
    sni::Pixmaps iconPixmap() const { return pixmapsOf(m_tray->icon()); }
    sni::Pixmaps noPixmaps() const { return {}; }
    sni::ToolTip toolTip() const
    {
        // The text goes in the title field; the description after it stays empty.
        return {m_tray->themeIcon().name, {}, m_tray->toolTip(), QString()};
    }
    // The primary action is the program's own (Activate); the menu comes from dbusmenu.
    bool itemIsMenu() const { return false; }
    // Must be the path the tray registers its menu object under.
    QDBusObjectPath menu() const { return QDBusObjectPath(sni::MenuPath); }

public Q_SLOTS:
    void ContextMenu(int x, int y)
    {
        m_tray->hostGesture(StatusNotifierHost::Gesture::ContextMenu, QPoint(x, y));
    }
    void Activate(int x, int y)
    {
        m_tray->hostGesture(StatusNotifierHost::Gesture::Activate, QPoint(x, y));
    }
    void SecondaryActivate(int x, int y)
    {
        m_tray->hostGesture(StatusNotifierHost::Gesture::SecondaryActivate, QPoint(x, y));
    }
    // A Wayland host's right to take the focus, handed over before Activate.
    void ProvideXdgActivationToken(const QString &token) { m_tray->activationTokenGiven(token); }
    void Scroll(int delta, const QString &orientation)
    {
        Q_UNUSED(delta);
        Q_UNUSED(orientation);
    }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    // Unlike the other signals, this one carries the new value.
    void NewStatus(const QString &status);

private:
    static sni::Pixmaps pixmapsOf(const QIcon &icon);

    // Not owned: the adaptor's parent object is a member of the tray.
    StatusNotifierTray *m_tray;
};
