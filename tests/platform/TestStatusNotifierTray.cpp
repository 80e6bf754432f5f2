// The StatusNotifierItem and its dbusmenu as a panel sees them: on a private session bus of
// the suite's own, with the test playing the watcher and the host.
#include "StatusNotifierBusTypes.h"
#include "StatusNotifierTray.h"
#include "WindowActivation.h"

#include <QAction>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>
#include <utility>

namespace {

// The list is a function-local static, so it exists from the first call on, whenever the message
// handler first needs it. captureWarnings appends to it, init() empties it before a case, and
// noMemberSkipped reads it.
QStringList &capturedWarnings()
{
    static QStringList warnings;
    return warnings;
}

// Holds the handler that initTestCase replaced. captureWarnings calls through it, and
// cleanupTestCase puts it back.
QtMessageHandler previousHandler = nullptr;

// Copies warnings and critical messages into the list, then passes the message on whatever its
// type, so the test log still shows what it would have shown without this handler.
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        capturedWarnings().append(text);
    previousHandler(type, context, text);
}

// One member of an interface as introspection tells it: "in" and "out" signatures (a signal
// has only "out").
struct Member
{
    // The type codes of the arguments, joined in declaration order with nothing between them:
    // arguments of type i, i and as give "iias".
    QString in;
    QString out;
};

// Walks the XML once and collects the methods and signals of one interface. Three variables carry
// the position: whether the reader is inside the wanted interface, the member being read, and
// whether that member is a signal. Empty or broken XML ends the loop early and returns what was
// found so far, so an empty text gives an empty map.
QMap<QString, Member> membersOf(const QString &xml, const QString &interfaceName)
{
    QMap<QString, Member> members;
    QXmlStreamReader reader(xml);
    bool inInterface = false;
    QString current;
    bool signal = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            const auto attributes = reader.attributes();
            if (name == QLatin1String("interface")) {
                // Set anew at the start of an interface, so members of a neighbouring interface on
                // the same object path are not mixed in.
                inInterface = attributes.value(QLatin1String("name")) == interfaceName;
            } else if (inInterface &&
                       (name == QLatin1String("method") || name == QLatin1String("signal"))) {
                current = attributes.value(QLatin1String("name")).toString();
                signal = name == QLatin1String("signal");
                // Inserted before its arguments are seen, so a member without arguments is still
                // in the map, with two empty signatures.
                members.insert(current, {});
            } else if (inInterface && name == QLatin1String("arg") && !current.isEmpty()) {
                const QString type = attributes.value(QLatin1String("type")).toString();
                // D-Bus lets a method argument leave out its direction, which then means "in";
                // hence the test for "not out". Signal arguments go to "out" whatever the
                // attribute says.
                const bool in =
                    !signal && attributes.value(QLatin1String("direction")) != QLatin1String("out");
                (in ? members[current].in : members[current].out) += type;
            }
        } else if (reader.isEndElement()) {
            // The reader reports an end element for a self-closed tag too, so a member without
            // arguments also passes here. Without the clearing, a later argument could be added to
            // the wrong member.
            if (reader.name() == QLatin1String("method") ||
                reader.name() == QLatin1String("signal"))
                current.clear();
            else if (reader.name() == QLatin1String("interface"))
                inInterface = false;
        }
    }
    return members;
}

// The watcher's object, for the registration cases: it takes items and says so.
class WatcherAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Qt exports an adaptor through its parent object, which is what startWatcher registers. The
    // parent also owns the adaptor and deletes it.
    explicit WatcherAdaptor(QObject *object) : QDBusAbstractAdaptor(object) {}
    // Keeps repeats, so an item that registers twice shows up as two entries. The test cases clear
    // this list to play a watcher that has lost its items.
    QStringList registered;
    // Reports a host as soon as the object answers, so a successful registration is enough for the
    // tray to count as present.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // Read over the bus as RegisteredStatusNotifierItems, so clearing the list also changes what
    // the tray would find there.
    QStringList items() const { return registered; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { registered.append(service); }

Q_SIGNALS:
    // Qt relays an adaptor's signals to the bus while its object is registered; the test cases
    // emit them by hand to play the watcher's side.
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
};

// A host's own reading of the bus types, independent of the program's.
struct LayoutItem
{
    // A node of the menu tree with the wire signature (ia{sv}av). Id 0 is the root, which stands
    // for the menu itself.
    int id = 0;
    QVariantMap properties;
    QList<LayoutItem> children;
};

// Reads the fields in wire order. The children come as an array of variants, not of structures,
// which is why each one is unwrapped first and then read by a recursive call, down to an item
// whose array is empty.
const QDBusArgument &operator>>(const QDBusArgument &arg, LayoutItem &item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        LayoutItem childItem;
        // No C++ type is registered for this structure, so the variant holds a still unread
        // QDBusArgument, which this operator can take in turn.
        child.variant().value<QDBusArgument>() >> childItem;
        item.children.append(childItem);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

// (isvu): one event as a host sends it in EventGroup.
struct HostEvent
{
    // The order of the fields in both operators below must stay id, event, data, timestamp, as
    // that order makes the signature.
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// Qt derives the D-Bus signature of the type from what this operator writes, so a changed or
// reordered field changes the signature that is sent.
QDBusArgument &operator<<(QDBusArgument &arg, const HostEvent &event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

// The cases send events and do not read them back, but qDBusRegisterMetaType needs both directions
// to exist.
const QDBusArgument &operator>>(const QDBusArgument &arg, HostEvent &event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

// What a host hears from the item.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    // Revisions in the order in which the signals arrived. A test compares both their number and
    // their values.
    QList<uint> revisions;
    QStringList statuses;

public Q_SLOTS:
    // A slot and not a plain function, because QDBusConnection::connect finds its receiver by the
    // text that SLOT() makes.
    void layoutUpdated(uint revision, int parent)
    {
        Q_UNUSED(parent);
        revisions.append(revision);
    }
    void newStatus(const QString &status) { statuses.append(status); }
};

} // namespace

// Stands outside the anonymous namespace because the macro specializes a Qt template, which must
// be done at global scope.
Q_DECLARE_METATYPE(HostEvent)

class TestStatusNotifierTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs init and cleanup around every data row, so a row starts with a new tray and a
    // new menu while the bus daemon stays the same.
    void init();
    void cleanup();

    void exportedInterface_data();
    void exportedInterface();
    void noMemberSkipped();
    void menuEventsTriggerItems_data();
    void menuEventsTriggerItems();
    void aboutToShowTellsEachHostOfChanges();
    void menuOfferedOnlyWhileHiddenReachesHost();
    void itemProperties();
    void iconForEachStatus_data();
    void iconForEachStatus();
    void activationTokenBeforeActivate_data();
    void activationTokenBeforeActivate();
    void installedIconByName();
    void registrationRetriedUntilWatcherAnswers();
    void registeredAgainWhenHostAppears();
    void registeredAgainWhenWatcherDropsIt();

private:
    QDBusMessage menuCall(const QString &method, const QVariantList &args = {});
    QVariant itemProperty(const QString &name);
    QString introspect(const QString &path);
    QList<QString> layoutLabels(uint *revision = nullptr);
    QString serviceName() const;
    bool connectHost(const QString &path, const QString &interface, const QString &name,
                     const char *slot);
    void startWatcher(bool withObject);
    void stopWatcher();

    // Declared first and so destroyed last, after the members that talk through it.
    QProcess m_daemon;
    // What the daemon printed at its start. The host, the watcher and the second host connect by
    // it.
    QString m_address;
    // The panel's own connection, apart from the one the tray uses, so that calls and signals
    // really cross the bus.
    std::unique_ptr<QDBusConnection> m_host;
    std::unique_ptr<QMenu> m_menu;
    // What the menu provider returns at the moment it is asked. Null plays a program that offers
    // no menu; the pointer does not own the menu.
    QMenu *m_offered = nullptr;
    std::unique_ptr<StatusNotifierTray> m_tray;
    SignalLog m_log;
    // One entry for each host subscription: path, interface, signal name and slot, in the order
    // cleanup() reads them.
    QList<QStringList> m_connections;
    // Also tells whether a watcher is set up: null means there is none, and startWatcher and
    // stopWatcher both test for it.
    std::unique_ptr<QDBusConnection> m_watcherBus;
    QObject *m_watcherObject = nullptr;
    WatcherAdaptor *m_watcher = nullptr;
};

// The bus address must be in the environment before init() creates the first tray, because a
// session bus connection looks the address up when it is opened.
void TestStatusNotifierTray::initTestCase()
{
    previousHandler = qInstallMessageHandler(captureWarnings);
    // Both the element and its list are registered. Without that, Qt cannot put a QList<HostEvent>
    // into a call as a(isvu).
    qDBusRegisterMetaType<HostEvent>();
    qDBusRegisterMetaType<QList<HostEvent>>();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the direct child of this process, so that terminate() in
    // cleanupTestCase reaches it. The address goes to descriptor 1, its standard output, from
    // where the lines below read it.
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    m_daemon.start();
    QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon does not start");
    // Waits for a whole line, not for the first bytes, so the address cannot be read cut short.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // The program's side finds the bus as the session's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    m_host = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_address, QStringLiteral("host")));
    QVERIFY(m_host->isConnected());
}

// Gives the connections up first and ends the daemon after them, so nothing loses its bus while
// still in use.
void TestStatusNotifierTray::cleanupTestCase()
{
    m_tray.reset();
    m_host.reset();
    // Resetting the pointer drops just a handle. Qt keeps a named connection open until it is
    // disconnected by its name.
    QDBusConnection::disconnectFromBus(QStringLiteral("host"));
    m_daemon.terminate();
    m_daemon.waitForFinished();
    qInstallMessageHandler(previousHandler);
}

void TestStatusNotifierTray::init()
{
    capturedWarnings().clear();
    m_menu = std::make_unique<QMenu>();
    // The order of the two actions matters: the root has id 0, this item is 1 and the next is 2,
    // and the event cases address them by these numbers. The "&" reaches the host as "_".
    m_menu->addAction(QStringLiteral("&Zobraziť kikrik"));
    m_menu->addAction(QStringLiteral("&Ukončiť"));
    m_offered = m_menu.get();
    m_tray = std::make_unique<StatusNotifierTray>();
    m_tray->setToolTip(QStringLiteral("Kikrik je vypnutý"));
    // The lambda reads m_offered when it is called, so a test changes the offered menu by
    // assigning the pointer and then calling menuChanged().
    m_tray->setMenuProvider([this] { return m_offered; });
}

void TestStatusNotifierTray::cleanup()
{
    // The next case's tray has the same bus name, so a subscription left behind would go on
    // filling the log. Disconnecting needs the same arguments as the connection had.
    for (const QStringList &c : std::as_const(m_connections))
        m_host->disconnect(serviceName(), c.at(0), c.at(1), c.at(2), &m_log,
                           c.at(3).toLatin1().constData());
    m_connections.clear();
    m_log.revisions.clear();
    m_log.statuses.clear();
    stopWatcher();
    // The tray goes before the menu, because its provider hands out a bare pointer to that menu.
    m_tray.reset();
    m_menu.reset();
}

// The name is made of the process id and the number 1: process 4321 gives
// org.kde.StatusNotifierItem-4321-1. It can be worked out here because the tray runs inside the
// test process. A new tray takes the same name again, so one must be gone before the next is made.
QString TestStatusNotifierTray::serviceName() const
{
    return QStringLiteral("org.kde.StatusNotifierItem-%1-1")
        .arg(QCoreApplication::applicationPid());
}

// Subscribes the log to a signal of the item and starts it from empty. Call it before the change
// under test: a signal that comes before or during the wait is thrown away.
bool TestStatusNotifierTray::connectHost(const QString &path, const QString &interface,
                                         const QString &name, const char *slot)
{
    // Noted before the attempt, so cleanup() also covers a connection that failed. The slot text
    // is stored as a copy, since the list outlives this call.
    m_connections.append({path, interface, name, QString::fromLatin1(slot)});
    if (!m_host->connect(serviceName(), path, interface, name, &m_log, slot))
        return false;
    // A signal of the previous case's item (the same bus name) may still be on its way.
    QTest::qWait(100);
    m_log.revisions.clear();
    m_log.statuses.clear();
    return true;
}

// Puts the watcher on the bus. With `withObject` false it owns the name but has no object to
// answer, and the caller may register m_watcherObject later.
void TestStatusNotifierTray::startWatcher(bool withObject)
{
    if (!m_watcherBus) {
        m_watcherBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("watcher")));
        // Created once for a watcher and kept apart from its registration, so a test can export
        // the object at a time of its own choosing.
        m_watcherObject = new QObject(this);
        m_watcher = new WatcherAdaptor(m_watcherObject);
    }
    // The object comes before the name: whoever reacts to the name appearing already finds
    // something that answers.
    if (withObject)
        QVERIFY(m_watcherBus->registerObject(QStringLiteral("/StatusNotifierWatcher"),
                                             m_watcherObject, QDBusConnection::ExportAdaptors));
    QVERIFY(m_watcherBus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
}

// Undoes startWatcher in reverse and leaves the members as they were before it, so it can be
// called again. cleanup() calls it after every case, and it returns at once where no watcher was
// started.
void TestStatusNotifierTray::stopWatcher()
{
    if (!m_watcherBus)
        return;
    m_watcherBus->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    m_watcherBus->unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    // The handle goes first, then the named connection, so the next startWatcher opens a new one.
    m_watcherBus.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    // Deletes the adaptor too, which is its child; m_watcher would otherwise point at a deleted
    // object.
    delete m_watcherObject;
    m_watcherObject = nullptr;
    m_watcher = nullptr;
}

// Calls the menu object as a host does. Arguments must have the exact D-Bus type, since a plain
// int where the method takes a uint makes a different signature. A failure or timeout comes back
// as an error message for the caller to check.
QDBusMessage TestStatusNotifierTray::menuCall(const QString &method, const QVariantList &args)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), QStringLiteral("/MenuBar"),
                                       QStringLiteral("com.canonical.dbusmenu"), method);
    call.setArguments(args);
    // BlockWithGui keeps the event loop running during the wait. The tray lives in this same
    // thread and answers from that loop, so a plain blocking call would wait until the timeout.
    return m_host->call(call, QDBus::BlockWithGui, 5000);
}

// Reads one property through the standard Get call. An error gives an invalid QVariant, which
// reads as an empty string. Structures and arrays come back as an unread QDBusArgument that the
// caller takes apart.
QVariant TestStatusNotifierTray::itemProperty(const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName(), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = m_host->call(call, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    // Get wraps its answer in a variant, so the value has to be taken out of it once more.
    return qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

// Returns an empty text when the call fails, which membersOf turns into an empty map.
QString TestStatusNotifierTray::introspect(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName(), path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect"));
    const QDBusMessage reply = m_host->call(call, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    return reply.arguments().constFirst().toString();
}

// Reads the menu as a host does and returns the labels of the top level. The reading has an effect
// of its own: the tray notes that this host is up to date, and AboutToShow then answers false. On
// failure the list holds one text with the error, so that a failed comparison shows the reason,
// and `revision` is left as it was.
QList<QString> TestStatusNotifierTray::layoutLabels(uint *revision)
{
    // Parent 0 is the root, depth -1 asks for the whole tree, and the list limits the properties
    // to the label.
    const QDBusMessage reply =
        menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList{QStringLiteral("label")}});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {QStringLiteral("<no layout: %1>").arg(reply.errorMessage())};
    if (revision)
        *revision = reply.arguments().at(0).toUInt();
    LayoutItem root;
    // The second argument is the root itself, so its children are the menu's visible items.
    reply.arguments().at(1).value<QDBusArgument>() >> root;
    QList<QString> labels;
    for (const LayoutItem &child : root.children)
        labels.append(child.properties.value(QStringLiteral("label")).toString());
    return labels;
}

void TestStatusNotifierTray::exportedInterface_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    // Signatures as membersOf joins them. GetLayout takes i, i and as, written "iias", and returns
    // u and (ia{sv}av), written "u(ia{sv}av)". A signal has its arguments under "out" and an empty
    // "in".
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    const QString menu = QStringLiteral("com.canonical.dbusmenu");
    // Every call and signal of the hosts in Debian: libdbusmenu-glib (XFCE's panel, waybar,
    // GTK trays), libdbusmenu-qt (LXQt, Plasma) and GNOME's AppIndicator extension.
    QTest::newRow("GetLayout") << "/MenuBar" << menu << "GetLayout"
                               << "iias"
                               << "u(ia{sv}av)";
    QTest::newRow("GetGroupProperties") << "/MenuBar" << menu << "GetGroupProperties"
                                        << "aias"
                                        << "a(ia{sv})";
    QTest::newRow("GetProperty") << "/MenuBar" << menu << "GetProperty"
                                 << "is"
                                 << "v";
    QTest::newRow("Event") << "/MenuBar" << menu << "Event"
                           << "isvu"
                           << "";
    QTest::newRow("EventGroup") << "/MenuBar" << menu << "EventGroup"
                                << "a(isvu)"
                                << "ai";
    QTest::newRow("AboutToShow") << "/MenuBar" << menu << "AboutToShow"
                                 << "i"
                                 << "b";
    QTest::newRow("AboutToShowGroup") << "/MenuBar" << menu << "AboutToShowGroup"
                                      << "ai"
                                      << "aiai";
    QTest::newRow("LayoutUpdated") << "/MenuBar" << menu << "LayoutUpdated"
                                   << ""
                                   << "ui";
    QTest::newRow("ItemsPropertiesUpdated") << "/MenuBar" << menu << "ItemsPropertiesUpdated"
                                            << ""
                                            << "a(ia{sv})a(ias)";
    QTest::newRow("ItemActivationRequested") << "/MenuBar" << menu << "ItemActivationRequested"
                                             << ""
                                             << "iu";
    // The item is a separate object with its own path and interface, so its rows are introspected
    // apart from the menu's.
    const QString item = QStringLiteral("org.kde.StatusNotifierItem");
    QTest::newRow("Activate") << "/StatusNotifierItem" << item << "Activate"
                              << "ii"
                              << "";
    QTest::newRow("SecondaryActivate") << "/StatusNotifierItem" << item << "SecondaryActivate"
                                       << "ii"
                                       << "";
    QTest::newRow("ContextMenu") << "/StatusNotifierItem" << item << "ContextMenu"
                                 << "ii"
                                 << "";
    QTest::newRow("ProvideXdgActivationToken")
        << "/StatusNotifierItem" << item << "ProvideXdgActivationToken"
        << "s"
        << "";
    QTest::newRow("Scroll") << "/StatusNotifierItem" << item << "Scroll"
                            << "is"
                            << "";
    QTest::newRow("NewStatus") << "/StatusNotifierItem" << item << "NewStatus"
                               << ""
                               << "s";
}

void TestStatusNotifierTray::exportedInterface()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QString, in);
    QFETCH(QString, out);
    const QMap<QString, Member> members = membersOf(introspect(path), interface);
    // Checked before the signatures because value() gives empty ones for a missing name, and the
    // failure would then look like a wrong signature.
    QVERIFY2(members.contains(member), qPrintable(member + QStringLiteral(" is not exported")));
    QCOMPARE(members.value(member).in, in);
    QCOMPARE(members.value(member).out, out);
}

void TestStatusNotifierTray::noMemberSkipped()
{
    // Qt drops a member whose types it cannot put on the bus, and says so only in a warning
    // at the first introspection.
    introspect(QStringLiteral("/MenuBar"));
    // The XML is thrown away; the two calls are made for the warnings they may cause. A name that
    // was skipped would fail here even if the table of exportedInterface does not list it.
    introspect(QStringLiteral("/StatusNotifierItem"));
    for (const QString &warning : std::as_const(capturedWarnings()))
        QVERIFY2(!warning.contains(QLatin1String("Skipped")), qPrintable(warning));
}

void TestStatusNotifierTray::menuEventsTriggerItems_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("eventId");
    QTest::addColumn<QString>("triggered");
    // Looked at just in the group rows, since Event returns nothing. An empty `triggered` means
    // that no item may be set off.
    QTest::addColumn<QList<int>>("idErrors");
    QTest::newRow("Event clicked") << false << 2 << "clicked"
                                   << "&Ukončiť" << QList<int>{};
    // A hover names a valid item but is no click, so it must not trigger it.
    QTest::newRow("Event hovered") << false << 1 << "hovered"
                                   << "" << QList<int>{};
    QTest::newRow("EventGroup clicked") << true << 1 << "clicked"
                                        << "&Zobraziť kikrik" << QList<int>{};
    // The root is a valid id although it is no action: the event is accepted, without an error and
    // without a trigger.
    QTest::newRow("EventGroup opened root") << true << 0 << "opened"
                                            << "" << QList<int>{};
    // The menu of init() has the ids 0, 1 and 2, so 7 is unknown and must come back in the list of
    // errors while the call itself succeeds.
    QTest::newRow("EventGroup unknown item") << true << 7 << "clicked"
                                             << "" << QList<int>{7};
}

void TestStatusNotifierTray::menuEventsTriggerItems()
{
    QFETCH(bool, group);
    QFETCH(int, id);
    QFETCH(QString, eventId);
    QFETCH(QString, triggered);
    QFETCH(QList<int>, idErrors);
    QSignalSpy spy(m_menu.get(), &QMenu::triggered);
    // A host learns the ids from the layout, so it is read before an event names one of them.
    layoutLabels();
    QDBusMessage reply;
    if (group) {
        // a(isvu), as libdbusmenu-glib sends it.
        const QList<HostEvent> events{{id, eventId, QDBusVariant(0), 0u}};
        reply = menuCall(QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), idErrors);
    } else {
        // The data must be wrapped in a QDBusVariant to travel as "v". A bare 0 would go out as an
        // int and make the signature isiu in place of isvu.
        reply = menuCall(QStringLiteral("Event"),
                         {id, eventId, QVariant::fromValue(QDBusVariant(0)), 0u});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }
    // That nothing happens can be shown only by waiting, hence the fixed pause. An expected
    // trigger may come after the reply, so the other branch polls for it.
    if (triggered.isEmpty()) {
        QTest::qWait(50);
        QCOMPARE(spy.size(), 0);
    } else {
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<QAction *>()->text(), triggered);
    }
}

void TestStatusNotifierTray::aboutToShowTellsEachHostOfChanges()
{
    // lxqt-panel reads the layout again only when AboutToShow says so.
    uint revision = 0;
    // This first reading makes the host up to date, which the "false" answer below depends on.
    QCOMPARE(layoutLabels(&revision).size(), 2);
    QVERIFY(connectHost(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                        QStringLiteral("LayoutUpdated"), SLOT(layoutUpdated(uint, int))));
    QCOMPARE(menuCall(QStringLiteral("AboutToShow"), {0}).arguments().value(0), QVariant(false));
    // Up to date: no signal that would have the host rebuild the menu it is about to show.
    QTest::qWait(100);
    QCOMPARE(m_log.revisions.size(), 0);

    // From here the menu is empty. menuChanged() sends the first LayoutUpdated, and the
    // AboutToShow that answers true sends the second.
    m_offered = nullptr;
    m_tray->menuChanged();
    QTRY_COMPARE(m_log.revisions.size(), 1);
    QCOMPARE(menuCall(QStringLiteral("AboutToShow"), {0}).arguments().value(0), QVariant(true));
    // libdbusmenu-qt takes the next LayoutUpdated as the end of the read it was told to do;
    // it must come, or the host ignores the next real change.
    QTRY_COMPARE(m_log.revisions.size(), 2);
    // Asked again before reading: still out of date; an id the menu does not have is an error.
    const QDBusMessage group =
        menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0, 9})});
    QCOMPARE(group.type(), QDBusMessage::ReplyMessage);
    // The reply has two lists. Id 0 is stale and goes into the first; id 9 does not exist and goes
    // into the second.
    QCOMPARE(qdbus_cast<QList<int>>(group.arguments().value(0)), QList<int>{0});
    QCOMPARE(qdbus_cast<QList<int>>(group.arguments().value(1)), QList<int>{9});

    uint next = 0;
    // Reading the layout settles the debt: the revision is higher than at the start, and both
    // forms of AboutToShow now report nothing to update.
    QCOMPARE(layoutLabels(&next), QList<QString>{});
    QVERIFY(next > revision);
    QCOMPARE(menuCall(QStringLiteral("AboutToShow"), {0}).arguments().value(0), QVariant(false));
    const QDBusMessage upToDate =
        menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0})});
    QCOMPARE(qdbus_cast<QList<int>>(upToDate.arguments().value(0)), QList<int>{});

    // Another host that has never read the layout is told to.
    QDBusConnection other = QDBusConnection::connectToBus(m_address, QStringLiteral("other"));
    // The second connection has its own unique bus name, so the tray sees another host. It gets
    // true although the first host was just told false: what has been read is kept for each host
    // and not once for the menu.
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), QStringLiteral("/MenuBar"),
                                                       QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("AboutToShow"));
    call << 0;
    QCOMPARE(other.call(call, QDBus::BlockWithGui, 5000).arguments().value(0), QVariant(true));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

void TestStatusNotifierTray::menuOfferedOnlyWhileHiddenReachesHost()
{
    // Each change reaches the host with a newer revision, and what it reads then is the new
    // menu.
    uint revisions[3] = {};
    // Three readings follow: with the menu, without it, and with it back. Each must have a higher
    // revision than the one before.
    QCOMPARE(layoutLabels(&revisions[0]).size(), 2);
    QVERIFY(connectHost(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                        QStringLiteral("LayoutUpdated"), SLOT(layoutUpdated(uint, int))));
    m_offered = nullptr;
    m_tray->menuChanged();
    QTRY_COMPARE(m_log.revisions.size(), 1);
    QCOMPARE(layoutLabels(&revisions[1]), QList<QString>{});
    // The revision in the signal is the one the next GetLayout returns, so a host can match the
    // announcement with what it reads.
    QCOMPARE(m_log.revisions.at(0), revisions[1]);
    QVERIFY(revisions[1] > revisions[0]);
    // The same menu as at the start, and still a new revision: the number counts changes and does
    // not stand for the content.
    m_offered = m_menu.get();
    m_tray->menuChanged();
    QTRY_COMPARE(m_log.revisions.size(), 2);
    // The "&" that marks a shortcut letter in Qt is sent as "_", the mark dbusmenu uses.
    QCOMPARE(layoutLabels(&revisions[2]),
             (QList<QString>{QStringLiteral("_Zobraziť kikrik"), QStringLiteral("_Ukončiť")}));
    QCOMPARE(m_log.revisions.at(1), revisions[2]);
    QVERIFY(revisions[2] > revisions[1]);
}

void TestStatusNotifierTray::itemProperties()
{
    // What panels list in their settings, and what they show in the tooltip.
    QCOMPARE(itemProperty(QStringLiteral("Id")).toString(), QStringLiteral("Kikrik"));
    QCOMPARE(itemProperty(QStringLiteral("Title")).toString(), QStringLiteral("Kikrik"));
    QCOMPARE(itemProperty(QStringLiteral("Category")).toString(),
             QStringLiteral("ApplicationStatus"));
    // The tooltip is a structure of icon name, array of pixmaps, title and text. It has to be read
    // in that order, as a QDBusArgument moves forward only.
    const QDBusArgument tip = itemProperty(QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString iconName, title, text;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    // The pixmaps are not checked, but they must be read through to reach the title behind them.
    while (!tip.atEnd()) {
        int w = 0, h = 0;
        QByteArray data;
        tip.beginStructure();
        tip >> w >> h >> data;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    QCOMPARE(title, QStringLiteral("Kikrik je vypnutý"));

    // Attention while the alarm box is open, and the hosts hear of each change.
    QVERIFY(connectHost(QStringLiteral("/StatusNotifierItem"),
                        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewStatus"),
                        SLOT(newStatus(QString))));
    QCOMPARE(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    m_tray->setNeedsAttention(true);
    QTRY_COMPARE(m_log.statuses, QStringList{QStringLiteral("NeedsAttention")});
    QCOMPARE(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("NeedsAttention"));
    // Setting the same state twice must send nothing. The log below would otherwise hold three
    // entries and not two.
    m_tray->setNeedsAttention(true);
    m_tray->setNeedsAttention(false);
    QTRY_COMPARE(m_log.statuses,
                 (QStringList{QStringLiteral("NeedsAttention"), QStringLiteral("Active")}));
    QCOMPARE(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
}

void TestStatusNotifierTray::iconForEachStatus_data()
{
    QTest::addColumn<bool>("needsAttention");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("nameProperty");
    QTest::addColumn<QString>("pixmapProperty");
    QTest::newRow("active") << false << QStringLiteral("Active") << QStringLiteral("IconName")
                            << QStringLiteral("IconPixmap");
    // A host shows the attention icon while the item needs attention; with neither a name nor
    // pixmaps GNOME's AppIndicator extension draws its loading placeholder instead.
    QTest::newRow("needs attention")
        << true << QStringLiteral("NeedsAttention") << QStringLiteral("AttentionIconName")
        << QStringLiteral("AttentionIconPixmap");
}

void TestStatusNotifierTray::iconForEachStatus()
{
    QFETCH(bool, needsAttention);
    QFETCH(QString, status);
    QFETCH(QString, nameProperty);
    QFETCH(QString, pixmapProperty);

    // A picture set here makes sure there is something to send, whatever the tray shows by
    // default.
    QPixmap picture(32, 32);
    picture.fill(Qt::darkRed);
    m_tray->setIcon(QIcon(picture));
    m_tray->setNeedsAttention(needsAttention);
    QCOMPARE(itemProperty(QStringLiteral("Status")).toString(), status);
    // With or without a theme icon the two names must agree, so the icon does not change its
    // source when attention is asked for.
    QCOMPARE(itemProperty(nameProperty).toString(),
             itemProperty(QStringLiteral("IconName")).toString());
    const auto pixmapsOf = [this](const QString &property) {
        sni::Pixmaps pixmaps;
        itemProperty(property).value<QDBusArgument>() >> pixmaps;
        return pixmaps;
    };
    const sni::Pixmaps shown = pixmapsOf(pixmapProperty);
    const sni::Pixmaps normal = pixmapsOf(QStringLiteral("IconPixmap"));
    // Without this check two empty lists would be equal and the loop would run no check at all.
    QVERIFY(!normal.isEmpty());
    QCOMPARE(shown.size(), normal.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY(shown[i].width > 0);
        QCOMPARE(shown[i].width, normal[i].width);
        QCOMPARE(shown[i].height, normal[i].height);
        // Four bytes for a pixel with no padding between rows: 32 by 32 makes 4096 bytes. A host
        // trusts width and height when it reads the data.
        QCOMPARE(shown[i].data.size(), qsizetype(shown[i].width) * shown[i].height * 4);
    }
}

void TestStatusNotifierTray::activationTokenBeforeActivate_data()
{
    QTest::addColumn<QString>("token");
    // What the environment holds afterwards. For a refused token that is empty, which is also what
    // qgetenv gives for a variable that is not set.
    QTest::addColumn<QByteArray>("handedOn");
    QTest::newRow("a host's token") << "kwin-token-17" << QByteArray("kwin-token-17");
    QTest::newRow("a token with a blank") << "two words" << QByteArray();
    QTest::newRow("an empty token") << "" << QByteArray();
    // One character over the limit, the shortest token that must be refused for its length.
    QTest::newRow("a token too long")
        << QString(ActivationRight::MaxTokenLength + 1, u'x') << QByteArray();
}

void TestStatusNotifierTray::activationTokenBeforeActivate()
{
    // Plasma on Wayland hands the item its activation token, then asks for Activate: the
    // window's activation request that follows must carry the token, which Qt's Wayland
    // plugin takes from the environment.
    QFETCH(QString, token);
    QFETCH(QByteArray, handedOn);
    // Removed first, so a value from the desktop that runs the test or from an earlier row cannot
    // pass for the result.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // A failed QCOMPARE returns from the function at once; the guard clears the variable on that
    // path too.
    auto restore = qScopeGuard([] { qunsetenv("XDG_ACTIVATION_TOKEN"); });
    QList<DesktopTray::Gesture> gestures;
    connect(m_tray.get(), &StatusNotifierHost::gesture, this,
            [&gestures](DesktopTray::Gesture g, QPoint) { gestures.append(g); });
    // The order of the pairs is the point of the case: the token must be there before Activate
    // arrives.
    for (const auto &[member, args] :
         {std::pair{QStringLiteral("ProvideXdgActivationToken"), QVariantList{token}},
          std::pair{QStringLiteral("Activate"), QVariantList{10, 20}}}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(serviceName(), QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.kde.StatusNotifierItem"), member);
        call.setArguments(args);
        // Waits for the reply before the next call goes out, so the token has been dealt with when
        // Activate is sent.
        QCOMPARE(m_host->call(call, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
    }
    // Exactly one gesture: handing over the token is none. A refused token does not stop the
    // activation either.
    QTRY_COMPARE(gestures, QList<DesktopTray::Gesture>{DesktopTray::Gesture::Activate});
    QCOMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), handedOn);
}

void TestStatusNotifierTray::installedIconByName()
{
    // Installed: the hosts take the theme's icon at their own size. A portable copy has no
    // theme beside it and sends pixmaps only.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    // The "bin" folder stands for the program's own folder; the theme is looked for beside it,
    // under share/icons of the same prefix.
    QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
    QCOMPARE(StatusNotifierTray::installedIcon(prefix.filePath(QStringLiteral("bin"))),
             StatusNotifierTray::ThemeIcon{});
    const QString apps = prefix.filePath(QStringLiteral("share/icons/hicolor/48x48/apps"));
    QVERIFY(QDir().mkpath(apps));
    // The file stays empty, so it has to be found by its place and name and not by its picture.
    QFile png(apps + QStringLiteral("/kikrik.png"));
    QVERIFY(png.open(QIODevice::WriteOnly));
    png.close();
    const StatusNotifierTray::ThemeIcon icon =
        StatusNotifierTray::installedIcon(prefix.filePath(QStringLiteral("bin")));
    QCOMPARE(icon.name, QStringLiteral("kikrik"));
    // The canonical form removes detours such as ".." and resolves links, so two spellings of the
    // same folder compare equal.
    QCOMPARE(QFileInfo(icon.themePath).canonicalFilePath(),
             QFileInfo(prefix.filePath(QStringLiteral("share/icons"))).canonicalFilePath());

    // The item of a test binary is no installed program.
    QCOMPARE(itemProperty(QStringLiteral("IconName")).toString(), QString());
    // With no theme name to go by, the pixmaps are what a host can draw.
    QVERIFY(!itemProperty(QStringLiteral("IconPixmap")).isNull());
}

void TestStatusNotifierTray::registrationRetriedUntilWatcherAnswers()
{
    // gtk-sni-tray owns the watcher's name a moment before its object exists: the first
    // registration is refused, and only a later one can succeed.
    QSignalSpy presence(m_tray.get(), &StatusNotifierHost::hostPresentChanged);
    startWatcher(false);
    // Gives the first attempt time to fail, so that what follows tests the retry.
    QTest::qWait(300);
    QVERIFY(!m_tray->hostPresent());
    // The name does not change hands here, so no bus event announces the object. The tray has to
    // find it by trying again.
    QVERIFY(m_watcherBus->registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcherObject,
                                         QDBusConnection::ExportAdaptors));
    // The limit is generous because the attempts may lie some time apart.
    QTRY_VERIFY_WITH_TIMEOUT(m_tray->hostPresent(), 15000);
    QCOMPARE(m_watcher->registered, QStringList{serviceName()});
    // The refused attempts must not show: presence is reported once, when a registration has
    // succeeded.
    QCOMPARE(presence.size(), 1);
}

void TestStatusNotifierTray::registeredAgainWhenHostAppears()
{
    startWatcher(true);
    QTRY_VERIFY(m_tray->hostPresent());
    QTRY_COMPARE(m_watcher->registered, QStringList{serviceName()});
    // A watcher that lost its items (its host restarted) asks for them by announcing the host.
    m_watcher->registered.clear();
    // Sent with the list empty, so the tray finds itself missing and has to register.
    Q_EMIT m_watcher->StatusNotifierHostRegistered();
    QTRY_COMPARE(m_watcher->registered, QStringList{serviceName()});
    QVERIFY(m_tray->hostPresent());
    // A watcher that still lists the item keeps it: registering it again would show the icon
    // twice where the watcher keeps every registration (gtk-sni-tray).
    Q_EMIT m_watcher->StatusNotifierHostRegistered();
    QTest::qWait(500);
    // Still one entry after half a second, where a needless second registration would have made
    // two.
    QCOMPARE(m_watcher->registered, QStringList{serviceName()});
    QVERIFY(m_tray->hostPresent());
}

void TestStatusNotifierTray::registeredAgainWhenWatcherDropsIt()
{
    startWatcher(true);
    QTRY_VERIFY(m_tray->hostPresent());
    QTRY_COMPARE(m_watcher->registered, QStringList{serviceName()});
    // Attached after the tray became present, so the counts below cover just the changes caused by
    // the drops.
    QSignalSpy presence(m_tray.get(), &StatusNotifierHost::hostPresentChanged);
    // Another item dropped is none of this item's business.
    Q_EMIT m_watcher->StatusNotifierItemUnregistered(
        QStringLiteral("org.kde.StatusNotifierItem-1-1"));
    // The watcher drops this item while it stays (GNOME's AppIndicator extension after it
    // failed to read the item): no host shows the icon until the item registers again. The
    // first time that is a quarter second, and the tray counts as there all along: no other
    // tray takes the icon meanwhile, and a hidden window stays hidden.
    m_watcher->registered.clear();
    Q_EMIT m_watcher->StatusNotifierItemUnregistered(serviceName());
    QVERIFY(m_tray->hostPresent());
    QTRY_COMPARE(m_watcher->registered, QStringList{serviceName()});
    QVERIFY(m_tray->hostPresent());
    // Counts the whole first drop: no report of absence, not even one that was taken back at once.
    QCOMPARE(presence.size(), 0);
    // A watcher that drops it again is not trusted to take it back soon.
    m_watcher->registered.clear();
    // The second drop takes the other path: absence is reported first, then the item registers,
    // then presence returns. That makes two reports, false and then true.
    Q_EMIT m_watcher->StatusNotifierItemUnregistered(serviceName());
    QTRY_COMPARE(presence.size(), 1);
    QCOMPARE(presence.at(0).at(0).toBool(), false);
    QTRY_COMPARE(m_watcher->registered, QStringList{serviceName()});
    QTRY_VERIFY(m_tray->hostPresent());
    QCOMPARE(presence.size(), 2);
    QCOMPARE(presence.at(1).at(0).toBool(), true);
}

// The suite uses QMenu and QPixmap, so it needs the full QApplication that this macro creates.
QTEST_MAIN(TestStatusNotifierTray)
#include "TestStatusNotifierTray.moc"
