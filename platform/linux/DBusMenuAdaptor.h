#pragma once

#include "Logging.h"
#include "StatusNotifierBusTypes.h"
#include "StatusNotifierTray.h"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

// com.canonical.dbusmenu at /MenuBar: the root (id 0) and one item per visible action of
// the menu, numbered from 1 in menu order.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    DBusMenuAdaptor(StatusNotifierTray *tray, QObject *object)
        : QDBusAbstractAdaptor(object), m_tray(tray)
    {
    }

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                     : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    void layoutChanged() { Q_EMIT LayoutUpdated(m_tray->menuRevision(), 0); }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   const QDBusMessage &message, sni::MenuLayout &layout)
    {
        const QList<QAction *> actions = m_tray->menuActions();
        layout.id = parentId;
        layout.properties = filtered(properties(parentId, actions), propertyNames);
        if (parentId == 0 && recursionDepth != 0)
            for (int i = 0; i < actions.size(); ++i)
                layout.children.append(
                    {i + 1, filtered(properties(i + 1, actions), propertyNames), {}});
        if (parentId == 0)
            m_tray->layoutRead(message.service(), actions.isEmpty());
        return m_tray->menuRevision();
    }

    sni::MenuItems GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        const QList<QAction *> actions = m_tray->menuActions();
        sni::MenuItems items;
        for (int id : ids)
            if (id >= 0 && id <= actions.size())
                items.append({id, filtered(properties(id, actions), propertyNames)});
        return items;
    }

    QDBusVariant GetProperty(int id, const QString &name)
    {
        return QDBusVariant(properties(id, m_tray->menuActions()).value(name));
    }

    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        handleEvent(id, eventId);
    }

    // libdbusmenu-glib (XFCE's panel, waybar, GTK trays) sends every click this way.
    QList<int> EventGroup(const QList<sni::MenuEvent> &events)
    {
        QList<int> idErrors;
        for (const sni::MenuEvent &event : events)
            if (!handleEvent(event.id, event.eventId))
                idErrors.append(event.id);
        return idErrors;
    }

    // Whether the host must read the layout again before it shows the menu: libdbusmenu-qt
    // (lxqt-panel) shows its own copy unless told that it is out of date.
    bool AboutToShow(int id, const QDBusMessage &message)
    {
        if (!knownId(id))
            return false;
        const QString host = message.service();
        const bool stale = m_tray->layoutStale(host);
        // libdbusmenu-qt reads the layout again when told to, and also whenever its copy is
        // empty.
        if (stale || m_tray->hostReadEmptyMenu(host))
            confirmRefresh(id);
        return stale;
    }

    QList<int> AboutToShowGroup(const QList<int> &ids, const QDBusMessage &message,
                                QList<int> &idErrors)
    {
        const bool stale = m_tray->layoutStale(message.service());
        QList<int> updatesNeeded;
        idErrors.clear();
        for (int id : ids) {
            if (!knownId(id))
                idErrors.append(id);
            else if (stale)
                updatesNeeded.append(id);
        }
        for (int id : std::as_const(updatesNeeded))
            confirmRefresh(id);
        return updatesNeeded;
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<sni::MenuItem> &updatedProps,
                                const QList<sni::MenuItemKeys> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // libdbusmenu-qt takes the next LayoutUpdated of an item that it read again at
    // AboutToShow as the answer to that read, and ignores it: without one, it would ignore
    // the next real change (lxqt-panel then keeps the empty menu of the time the window was
    // shown, past the hide, and pops nothing). The signal goes after the reply. It must not
    // come when the host does not read again: it would rebuild the menu it is showing.
    void confirmRefresh(int id)
    {
        QTimer::singleShot(0, this,
                           [this, id] { Q_EMIT LayoutUpdated(m_tray->menuRevision(), id); });
    }

    bool knownId(int id) const { return id >= 0 && id <= m_tray->menuActions().size(); }

    // False for an item the menu does not have (any more).
    bool handleEvent(int id, const QString &eventId)
    {
        if (!knownId(id)) {
            qCDebug(lcTray) << "menu event for an item no longer offered:" << id << eventId;
            return false;
        }
        if (id == 0 || eventId != QLatin1String("clicked"))
            return true;
        QAction *action = m_tray->menuActions().at(id - 1);
        qCDebug(lcTray) << "host's menu chose" << action->text();
        // Not from inside the bus call: the item may open a modal box, and the host waits
        // for the call's reply.
        QTimer::singleShot(0, action, &QAction::trigger);
        return true;
    }

    static QVariantMap properties(int id, const QList<QAction *> &actions)
    {
        if (id == 0)
            return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
        if (id < 1 || id > actions.size())
            return {};
        const QAction *action = actions.at(id - 1);
        return {{QStringLiteral("label"), menuLabel(action->text())},
                {QStringLiteral("enabled"), action->isEnabled()},
                {QStringLiteral("visible"), true}};
    }

    // dbusmenu marks a mnemonic with "_" where Qt uses "&".
    static QString menuLabel(const QString &text);
    // Only the properties asked for; all of them when none are named.
    static QVariantMap filtered(const QVariantMap &properties, const QStringList &names);

    StatusNotifierTray *m_tray;
};
