/*
 * Writes the tray's structs to D-Bus messages and reads them back, one pair of operators for each
 * type. The order of the fields in an operator is the wire signature, so both operators of a pair
 * and the signature noted at the struct must change together. Lists go through Qt's own list
 * operators, which call these for each element. registerBusTypes() has to run before any of the
 * types crosses the bus.
 */
#include "StatusNotifierBusTypes.h"

#include <QDBusMetaType>

namespace sni {

QDBusArgument &operator<<(QDBusArgument &arg, const Pixmap &pixmap)
{
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, Pixmap &pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.data;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const ToolTip &tip)
{
    arg.beginStructure();
    // The icon is a list, written with the Pixmap operator as a(iiay); with no pixmaps it is an
    // empty array.
    arg << tip.iconName << tip.icon << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, ToolTip &tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.icon >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

// A D-Bus signature cannot contain itself, so each child travels in a variant. Writing that
// variant calls this operator again, one level deeper, until an item has no children.
QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayout &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is named so that an item without children still sends an array of type av.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout &child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayout &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    // Emptied first, so reading into a used item does not add to its old children.
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // The variant holds the child still in wire form; the cast runs this operator on it and so
        // reads the whole subtree.
        item.children.append(qdbus_cast<MenuLayout>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuItem &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemKeys &keys)
{
    arg.beginStructure();
    arg << keys.id << keys.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemKeys &keys)
{
    arg.beginStructure();
    arg >> keys.id >> keys.names;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuEvent &event)
{
    arg.beginStructure();
    // `data` is a QDBusVariant, so it goes out as v whatever type it holds.
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, MenuEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

void registerBusTypes()
{
    // A static local is initialised once, even if several threads call at the same time.
    static const bool done = [] {
        // Qt D-Bus looks a slot's or signal's parameter types up by the names moc wrote, so
        // the lists go into signatures spelt out (QList<...>), never by an alias name.
        qDBusRegisterMetaType<Pixmap>();
        // Registering an element type does not cover its list, so lists have their own entries.
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItem>();
        qDBusRegisterMetaType<MenuItems>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEvents>();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace sni
