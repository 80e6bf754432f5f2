#include "StatusNotifierTray.h"

#include "Logging.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

// The bus types of the two protocols.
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

QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayout &item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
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
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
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

} // namespace sni

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString MenuPath = QStringLiteral("/MenuBar");
// A watcher that hangs must not hold the window up at start-up for long.
constexpr int StartupCallTimeoutMs = 1000;
// Registration retries: the first soon after the refusal, then each twice as late.
constexpr int FirstRetryMs = 250;
constexpr int LongestRetryMs = 30000;
// The name the icons are installed under in the hicolor theme.
const QString InstalledIconName = QStringLiteral("kikrik");

void registerBusTypes()
{
    static const bool done = [] {
        // Qt D-Bus looks a slot's or signal's parameter types up by the names moc wrote, so
        // the lists go into signatures spelt out (QList<...>), never by an alias name.
        qDBusRegisterMetaType<sni::Pixmap>();
        qDBusRegisterMetaType<sni::Pixmaps>();
        qDBusRegisterMetaType<sni::ToolTip>();
        qDBusRegisterMetaType<sni::MenuLayout>();
        qDBusRegisterMetaType<sni::MenuItem>();
        qDBusRegisterMetaType<sni::MenuItems>();
        qDBusRegisterMetaType<sni::MenuItemKeys>();
        qDBusRegisterMetaType<sni::MenuItemKeysList>();
        qDBusRegisterMetaType<sni::MenuEvent>();
        qDBusRegisterMetaType<sni::MenuEvents>();
        return true;
    }();
    Q_UNUSED(done);
}

sni::Pixmaps pixmapsOf(const QIcon &icon)
{
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    sni::Pixmaps pixmaps;
    for (const QSize &size : sizes) {
        QImage image = icon.pixmap(size, 1.0).toImage();
        if (image.isNull())
            continue;
        if (image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_ARGB32);
        sni::Pixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.data.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<uchar *>(pixmap.data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// dbusmenu marks a mnemonic with "_" where Qt uses "&".
QString menuLabel(const QString &text)
{
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else if (c == u'_') {
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

QVariantMap filtered(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    for (const QString &name : names)
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    return kept;
}

} // namespace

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
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(sni::Pixmaps AttentionIconPixmap READ noPixmaps)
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
    QString status() const { return m_tray->statusText(); }
    int windowId() const { return 0; }
    QString noName() const { return QString(); }
    // Installed, the hosts take the theme's icon at the size they draw; the pixmaps serve
    // a portable copy and hosts that read no names.
    QString iconName() const { return m_tray->themeIcon().name; }
    QString iconThemePath() const { return m_tray->themeIcon().themePath; }
    sni::Pixmaps iconPixmap() const { return pixmapsOf(m_tray->icon()); }
    sni::Pixmaps noPixmaps() const { return {}; }
    sni::ToolTip toolTip() const
    {
        return {m_tray->themeIcon().name, {}, m_tray->toolTip(), QString()};
    }
    // The primary action is the program's own (Activate); the menu comes from dbusmenu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(MenuPath); }

public Q_SLOTS:
    void ContextMenu(int x, int y)
    {
        m_tray->hostGesture(DesktopTray::Gesture::ContextMenu, QPoint(x, y));
    }
    void Activate(int x, int y)
    {
        m_tray->hostGesture(DesktopTray::Gesture::Activate, QPoint(x, y));
    }
    void SecondaryActivate(int x, int y)
    {
        m_tray->hostGesture(DesktopTray::Gesture::SecondaryActivate, QPoint(x, y));
    }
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
    void NewStatus(const QString &status);

private:
    StatusNotifierTray *m_tray;
};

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

    StatusNotifierTray *m_tray;
};

StatusNotifierTray::ThemeIcon StatusNotifierTray::installedIcon(const QString &programDir)
{
    const QDir icons(programDir + QStringLiteral("/../share/icons"));
    const QDir hicolor(icons.filePath(QStringLiteral("hicolor")));
    for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString apps = hicolor.filePath(size + QStringLiteral("/apps/"));
        if (QFileInfo::exists(apps + InstalledIconName + QStringLiteral(".png")) ||
            QFileInfo::exists(apps + InstalledIconName + QStringLiteral(".svg")))
            return {InstalledIconName, QFileInfo(icons.path()).canonicalFilePath()};
    }
    return {};
}

StatusNotifierTray::StatusNotifierTray() : m_bus(QDBusConnection::sessionBus())
{
    registerBusTypes();
    m_themeIcon = installedIcon(QCoreApplication::applicationDirPath());
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &StatusNotifierTray::retryRegistration);
    if (!m_bus.isConnected()) {
        qCDebug(lcTray) << "no session bus: no StatusNotifierItem host can show the icon";
        return;
    }
    auto *item = new StatusNotifierItemAdaptor(this, &m_itemObject);
    auto *menu = new DBusMenuAdaptor(this, &m_menuObject);
    m_itemAdaptor = item;
    m_menuAdaptor = menu;
    if (!m_bus.registerObject(ItemPath, &m_itemObject, QDBusConnection::ExportAdaptors) ||
        !m_bus.registerObject(MenuPath, &m_menuObject, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcTray) << "cannot put the StatusNotifierItem on the session bus:"
                          << m_bus.lastError().message();
        return;
    }
    m_serviceName =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!m_bus.registerService(m_serviceName)) {
        // The watcher also takes the connection's own name.
        qCWarning(lcTray) << "cannot own" << m_serviceName << "- registering as"
                          << m_bus.baseService();
        m_serviceName = m_bus.baseService();
    }

    m_watcher = new QDBusServiceWatcher(WatcherService, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierTray::watcherAppeared);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &StatusNotifierTray::watcherGone);
    // A watcher announces a host also when it starts over (gtk-sni-tray, a restarted
    // panel) and may have forgotten the items: the item registers again each time.
    m_bus.connect(WatcherService, WatcherPath, WatcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    m_bus.connect(WatcherService, WatcherPath, WatcherInterface,
                  QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostsChanged()));

    // At start-up the answer is awaited, so that a program started straight into the tray
    // knows at once whether there is one.
    if (m_bus.interface()->isServiceRegistered(WatcherService)) {
        m_watcherUp = true;
        registerWithWatcher(true);
        askHostRegistered(true);
    }
    qCDebug(lcTray) << "StatusNotifierItem" << m_serviceName
                    << (hostPresent() ? "shown by a host" : "waiting for a host");
}

StatusNotifierTray::~StatusNotifierTray()
{
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterObject(MenuPath);
    m_bus.unregisterObject(ItemPath);
    if (m_serviceName.startsWith(QLatin1String("org.")))
        m_bus.unregisterService(m_serviceName);
}

void StatusNotifierTray::setIcon(const QIcon &icon)
{
    m_icon = icon;
    if (auto *item = qobject_cast<StatusNotifierItemAdaptor *>(m_itemAdaptor))
        Q_EMIT item->NewIcon();
}

void StatusNotifierTray::setToolTip(const QString &text)
{
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    if (auto *item = qobject_cast<StatusNotifierItemAdaptor *>(m_itemAdaptor))
        Q_EMIT item->NewToolTip();
}

void StatusNotifierTray::setMenuProvider(MenuProvider provider)
{
    m_menuProvider = std::move(provider);
    menuChanged();
}

void StatusNotifierTray::menuChanged()
{
    ++m_menuRevision;
    qCDebug(lcTray) << "menu layout revision" << m_menuRevision;
    if (auto *menu = qobject_cast<DBusMenuAdaptor *>(m_menuAdaptor))
        menu->layoutChanged();
}

void StatusNotifierTray::setNeedsAttention(bool needsAttention)
{
    if (m_needsAttention == needsAttention)
        return;
    m_needsAttention = needsAttention;
    if (auto *item = qobject_cast<StatusNotifierItemAdaptor *>(m_itemAdaptor))
        Q_EMIT item->NewStatus(statusText());
}

QString StatusNotifierTray::statusText() const
{
    return m_needsAttention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

void StatusNotifierTray::layoutRead(const QString &host, bool empty)
{
    m_revisionRead.insert(host, {m_menuRevision, empty});
}

bool StatusNotifierTray::layoutStale(const QString &host) const
{
    return m_revisionRead.value(host).revision != m_menuRevision;
}

bool StatusNotifierTray::hostReadEmptyMenu(const QString &host) const
{
    return m_revisionRead.value(host).empty;
}

QList<QAction *> StatusNotifierTray::menuActions() const
{
    QList<QAction *> actions;
    QMenu *menu = m_menuProvider ? m_menuProvider() : nullptr;
    if (!menu)
        return actions;
    for (QAction *action : menu->actions())
        if (action->isVisible() && !action->isSeparator())
            actions.append(action);
    return actions;
}

void StatusNotifierTray::hostGesture(Gesture gesture, QPoint pos)
{
    qCDebug(lcTray) << "host asks" << gesture << "at" << pos;
    // After the bus call has been answered: what follows may run a modal box.
    QTimer::singleShot(0, this, [this, gesture, pos] { Q_EMIT this->gesture(gesture, pos); });
}

void StatusNotifierTray::watcherAppeared()
{
    qCDebug(lcTray) << "StatusNotifierWatcher appeared";
    const bool was = hostPresent();
    m_watcherUp = true;
    m_registered = false;
    m_hostRegistered = false;
    m_retry.stop();
    m_retryDelayMs = 0;
    reportPresence(was);
    registerWithWatcher(false);
    askHostRegistered(false);
}

void StatusNotifierTray::watcherGone()
{
    qCDebug(lcTray) << "StatusNotifierWatcher went away";
    const bool was = hostPresent();
    m_watcherUp = false;
    m_registered = false;
    m_hostRegistered = false;
    m_retry.stop();
    m_retryDelayMs = 0;
    m_revisionRead.clear();
    reportPresence(was);
}

void StatusNotifierTray::hostRegistered()
{
    qCDebug(lcTray) << "a StatusNotifierItem host registered: is the item still registered?";
    registerUnlessListed();
    askHostRegistered(false);
}

// A watcher may forget its items when a host comes (or come up anew under the same name), but
// registering an item it still lists shows the icon twice on watchers that keep duplicates.
void StatusNotifierTray::registerUnlessListed()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << WatcherInterface << QStringLiteral("RegisteredStatusNotifierItems");
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        const QStringList items =
            reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                ? qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toStringList()
                : QStringList();
        const QString unique = m_bus.baseService();
        for (const QString &item : items) {
            if (item == m_serviceName || item.startsWith(m_serviceName + QLatin1Char('/')) ||
                item == unique || item.startsWith(unique + QLatin1Char('/'))) {
                if (!m_registering)
                    setRegistered(true);
                return;
            }
        }
        if (m_registering || m_retry.isActive())
            return; // the registration under way, or its retry, will do
        registerWithWatcher(false);
    });
}

void StatusNotifierTray::retryRegistration()
{
    if (!m_watcherUp)
        return;
    qCDebug(lcTray) << "asking the StatusNotifierWatcher again to show the icon";
    registerWithWatcher(false);
    // The host may have come meanwhile without a signal this item could hear.
    askHostRegistered(false);
}

void StatusNotifierTray::hostsChanged()
{
    qCDebug(lcTray) << "StatusNotifierItem hosts changed";
    askHostRegistered(false);
}

void StatusNotifierTray::registerWithWatcher(bool wait)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(WatcherService, WatcherPath, WatcherInterface,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    if (wait) {
        registrationAnswered(m_bus.call(call, QDBus::Block, StartupCallTimeoutMs));
        return;
    }
    m_registering = true;
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_registering = false;
        registrationAnswered(w->reply());
    });
}

void StatusNotifierTray::registrationAnswered(const QDBusMessage &reply)
{
    if (!m_watcherUp)
        return;
    if (reply.type() != QDBusMessage::ErrorMessage) {
        m_retryDelayMs = 0;
        setRegistered(true);
        return;
    }
    m_retryDelayMs = m_retryDelayMs == 0 ? FirstRetryMs : qMin(2 * m_retryDelayMs, LongestRetryMs);
    qCWarning(lcTray) << "the StatusNotifierWatcher refused the icon:" << reply.errorMessage()
                      << "- asking again in" << m_retryDelayMs << "ms";
    setRegistered(false);
    m_retry.start(m_retryDelayMs);
}

void StatusNotifierTray::askHostRegistered(bool wait)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << WatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    const auto answer = [](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        return qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
    };
    if (wait) {
        setHostRegistered(answer(m_bus.call(call, QDBus::Block, StartupCallTimeoutMs)));
        return;
    }
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, answer](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                setHostRegistered(answer(w->reply()));
            });
}

void StatusNotifierTray::setRegistered(bool registered)
{
    const bool was = hostPresent();
    m_registered = registered && m_watcherUp;
    reportPresence(was);
}

void StatusNotifierTray::setHostRegistered(bool registered)
{
    const bool was = hostPresent();
    m_hostRegistered = registered && m_watcherUp;
    reportPresence(was);
}

void StatusNotifierTray::reportPresence(bool wasPresent)
{
    const bool present = hostPresent();
    if (present == wasPresent)
        return;
    qCDebug(lcTray) << (present ? "a StatusNotifierItem host shows the icon"
                                : "no StatusNotifierItem host shows the icon any more");
    Q_EMIT hostPresentChanged(present);
}

std::unique_ptr<DesktopTray> createDesktopTray()
{
    return std::make_unique<StatusNotifierTray>();
}

#include "StatusNotifierTray.moc"
