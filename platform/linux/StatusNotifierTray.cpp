#include "StatusNotifierTray.h"

#include "DBusMenuAdaptor.h"
#include "Logging.h"
#include "StatusNotifierItemAdaptor.h"
#include "WindowActivation.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that hangs must not hold the window up at start-up for long.
constexpr int StartupCallTimeoutMs = 1000;
// Registration retries: the first soon after the refusal, then each twice as late.
constexpr int FirstRetryMs = 250;
constexpr int LongestRetryMs = 30000;
// The name the icons are installed under in the hicolor theme.
const QString InstalledIconName = QStringLiteral("kikrik");

} // namespace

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
    sni::registerBusTypes();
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
    if (!m_bus.registerObject(sni::ItemPath, &m_itemObject, QDBusConnection::ExportAdaptors) ||
        !m_bus.registerObject(sni::MenuPath, &m_menuObject, QDBusConnection::ExportAdaptors)) {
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
    // A watcher may also drop the item by itself while it stays: the item registers again.
    m_bus.connect(WatcherService, WatcherPath, WatcherInterface,
                  QStringLiteral("StatusNotifierItemUnregistered"), this,
                  SLOT(itemUnregistered(QString)));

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
    m_bus.unregisterObject(sni::MenuPath);
    m_bus.unregisterObject(sni::ItemPath);
    if (m_serviceName.startsWith(QLatin1String("org.")))
        m_bus.unregisterService(m_serviceName);
}

void StatusNotifierTray::setIcon(const QIcon &icon)
{
    m_icon = icon;
    if (auto *item = qobject_cast<StatusNotifierItemAdaptor *>(m_itemAdaptor)) {
        Q_EMIT item->NewIcon();
        Q_EMIT item->NewAttentionIcon();
    }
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

void StatusNotifierTray::activationTokenGiven(const QString &token)
{
    const QByteArray bytes = token.toUtf8();
    if (!ActivationRight::isAcceptableToken(bytes)) {
        qCWarning(lcTray) << "the host's activation token is unusable; the window may stay "
                             "in the background";
        return;
    }
    // An X11 window comes forward by the window manager's own rules.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        qCDebug(lcTray) << "the host's activation token is of no use on X11";
        return;
    }
    // Qt's Wayland plugin spends a token it finds in the environment on the window's next
    // activation request, which the Activate that follows makes, and removes it.
    qCDebug(lcTray) << "the host gave an activation token";
    qputenv("XDG_ACTIVATION_TOKEN", bytes);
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
    m_dropDelayMs = 0;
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
    m_dropDelayMs = 0;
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
        for (const QString &item : items) {
            if (namesThisItem(item)) {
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

bool StatusNotifierTray::namesThisItem(const QString &entry) const
{
    const QString unique = m_bus.baseService();
    return entry == m_serviceName || entry.startsWith(m_serviceName + QLatin1Char('/')) ||
           entry == unique || entry.startsWith(unique + QLatin1Char('/'));
}

void StatusNotifierTray::itemUnregistered(const QString &entry)
{
    if (!m_watcherUp || !namesThisItem(entry))
        return;
    // GNOME's AppIndicator extension drops an item whose properties it failed to read (as
    // when the item registers while the extension, just enabled, is finding it on the bus by
    // itself) and reads it again only when it registers anew; until then no host shows the
    // icon. A watcher that keeps dropping it is asked less and less often.
    const bool firstDrop = m_dropDelayMs == 0;
    m_dropDelayMs = firstDrop ? FirstRetryMs : qMin(2 * m_dropDelayMs, LongestRetryMs);
    qCDebug(lcTray) << "the StatusNotifierWatcher dropped the icon: registering it again in"
                    << m_dropDelayMs << "ms";
    // The first time the icon is back within a quarter second: the tray counts as there
    // meanwhile, so that an XEmbed icon does not stand in for that moment beside it (a
    // double-click split between the two does nothing) and a hidden window does not come
    // out. A refused registration, or a watcher that drops the icon again, counts.
    if (!firstDrop)
        setRegistered(false);
    if (!m_registering)
        m_retry.start(m_dropDelayMs);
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
