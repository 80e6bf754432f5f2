#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// The bus types of the two protocols of the desktop tray: org.kde.StatusNotifierItem (the
// icon and its tooltip) and com.canonical.dbusmenu (the menu the host draws).
namespace sni {

// (iiay): one size of the icon, ARGB32 pixels in network byte order.
struct Pixmap
{
    int width = 0;
    int height = 0;
    QByteArray data;
};
using Pixmaps = QList<Pixmap>;

// (sa(iiay)ss): icon name, icon, title, descriptive text.
struct ToolTip
{
    QString iconName;
    Pixmaps icon;
    QString title;
    QString text;
};

// (ia{sv}av): a menu item with its properties and its children, each child in a variant.
struct MenuLayout
{
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// (ia{sv})
struct MenuItem
{
    int id = 0;
    QVariantMap properties;
};
using MenuItems = QList<MenuItem>;

// (ias)
struct MenuItemKeys
{
    int id = 0;
    QStringList names;
};
using MenuItemKeysList = QList<MenuItemKeys>;

// (isvu)
struct MenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

} // namespace sni

Q_DECLARE_METATYPE(sni::Pixmap)
Q_DECLARE_METATYPE(sni::ToolTip)
Q_DECLARE_METATYPE(sni::MenuLayout)
Q_DECLARE_METATYPE(sni::MenuItem)
Q_DECLARE_METATYPE(sni::MenuItemKeys)
Q_DECLARE_METATYPE(sni::MenuEvent)

namespace sni {

// Where the item and its menu are on the bus.
inline const QString ItemPath = QStringLiteral("/StatusNotifierItem");
inline const QString MenuPath = QStringLiteral("/MenuBar");

// Makes the types known to Qt D-Bus; once is enough, and more calls do nothing.
void registerBusTypes();

QDBusArgument &operator<<(QDBusArgument &arg, const Pixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &arg, Pixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &arg, const ToolTip &tip);
const QDBusArgument &operator>>(const QDBusArgument &arg, ToolTip &tip);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayout &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayout &item);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuItem &item);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItem &item);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemKeys &keys);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemKeys &keys);
QDBusArgument &operator<<(QDBusArgument &arg, const MenuEvent &event);
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuEvent &event);

} // namespace sni
