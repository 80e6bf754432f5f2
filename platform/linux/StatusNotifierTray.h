#pragma once

#include "StatusNotifierHost.h"

#include <QDBusConnection>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QTimer>

class QAction;
class QDBusServiceWatcher;

// The icon as a StatusNotifierItem on the session bus, with its menu exported over
// com.canonical.dbusmenu so that the host draws it natively (also on Wayland).
//
// Qt's own tray looks for a StatusNotifierItem host once, at start-up, and never again; a
// panel that starts after the program (autostart at logon races the panel) would never show
// the icon. This item follows org.kde.StatusNotifierWatcher for the program's whole life:
// it registers whenever a watcher appears and reports each host that comes or goes.
class StatusNotifierTray : public StatusNotifierHost
{
    Q_OBJECT
public:
    // The program's icon in an icon theme, where the program is installed.
    struct ThemeIcon
    {
        QString name;
        QString themePath;
        bool operator==(const ThemeIcon &) const = default;
    };
    // The icon that an install beside programDir (PREFIX/bin) put into PREFIX/share/icons;
    // none for a portable copy.
    static ThemeIcon installedIcon(const QString &programDir);

    StatusNotifierTray();
    ~StatusNotifierTray() override;

    bool hostPresent() const override { return m_watcherUp && m_registered && m_hostRegistered; }
    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setMenuProvider(MenuProvider provider) override;
    void menuChanged() override;
    void setNeedsAttention(bool needsAttention) override;

    // For the bus adaptors.
    const QIcon &icon() const { return m_icon; }
    const QString &toolTip() const { return m_toolTip; }
    QList<QAction *> menuActions() const;
    uint menuRevision() const { return m_menuRevision; }
    const ThemeIcon &themeIcon() const { return m_themeIcon; }
    QString statusText() const;
    // Which revision of the layout each host (by its bus name) has read, and whether it
    // had no items.
    void layoutRead(const QString &host, bool empty);
    bool layoutStale(const QString &host) const;
    bool hostReadEmptyMenu(const QString &host) const;
    void hostGesture(Gesture gesture, QPoint pos);
    // The host's activation token for the window's next activation request.
    void activationTokenGiven(const QString &token);

private Q_SLOTS:
    void watcherAppeared();
    void watcherGone();
    void hostRegistered();
    void hostsChanged();
    void itemUnregistered(const QString &entry);
    void retryRegistration();

private:
    void registerWithWatcher(bool wait);
    void registerUnlessListed();
    // Whether a watcher's entry (a service, possibly with an object path) is this item.
    bool namesThisItem(const QString &entry) const;
    void registrationAnswered(const QDBusMessage &reply);
    void askHostRegistered(bool wait);
    void setRegistered(bool registered);
    void setHostRegistered(bool registered);
    void reportPresence(bool wasPresent);

    QDBusConnection m_bus;
    QObject m_itemObject;
    QObject m_menuObject;
    QObject *m_itemAdaptor = nullptr;
    QObject *m_menuAdaptor = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_serviceName;
    QIcon m_icon;
    QString m_toolTip;
    MenuProvider m_menuProvider;
    uint m_menuRevision = 1;
    struct LayoutRead
    {
        uint revision = 0;
        bool empty = false;
    };
    QHash<QString, LayoutRead> m_revisionRead;
    ThemeIcon m_themeIcon;
    bool m_needsAttention = false;
    // A watcher that refuses the item (its object not there yet) is asked again, less and
    // less often, for as long as it is there.
    QTimer m_retry;
    int m_retryDelayMs = 0;
    // The same for a watcher that drops the item while it stays.
    int m_dropDelayMs = 0;
    bool m_watcherUp = false;
    bool m_registered = false;
    // A registration is on its way: another one now would show the icon twice on watchers
    // that keep every registration (gtk-sni-tray).
    bool m_registering = false;
    bool m_hostRegistered = false;
};
