#include "TTrayIcon.h"

#include "Logging.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>

TTrayIcon::TTrayIcon(const QIcon &icon, const QString &appTitle, QObject *owner,
                     std::unique_ptr<DesktopTray> desktopTray,
                     std::unique_ptr<XEmbedTray> xembedTray)
    : QObject(owner), m_desktopTray(std::move(desktopTray)), m_xembedTray(std::move(xembedTray)),
      m_icon(icon), m_toolTip(appTitle.left(MaxTipLength))
{
}

void TTrayIcon::attachToDesktop()
{
    if (m_attached)
        return;
    m_attached = true;
    if (!m_desktopTray)
        m_desktopTray = createDesktopTray();
    if (!m_xembedTray)
        m_xembedTray = createXEmbedTray();
    m_desktopTray->setIcon(m_icon);
    m_desktopTray->setToolTip(m_toolTip);
    m_desktopTray->setMenuProvider([this] { return offeredMenu(); });
    connect(m_desktopTray.get(), &DesktopTray::gesture, this, &TTrayIcon::handleGesture);
    connect(m_desktopTray.get(), &DesktopTray::hostPresentChanged, this,
            &TTrayIcon::updateProtocol);
    connect(m_xembedTray.get(), &XEmbedTray::presentChanged, this, &TTrayIcon::updateProtocol);
    // Whether there is a tray is known at once: a start into the tray asks next. The first look
    // is no change to tell of. Qt's XEmbed icon, a window of its own for the tray to dock, is
    // made at the first turn of the event loop, so that a start with the window shown maps the
    // window first.
    {
        const QSignalBlocker firstLook(this);
        settleProtocol();
    }
    if (m_taskbarWindow)
        m_desktopTray->menuChanged();
    QTimer::singleShot(0, this, &TTrayIcon::updateProtocol);
}

TTrayIcon::~TTrayIcon()
{
    if (m_xembed)
        m_xembed->hide();
}

void TTrayIcon::setTaskbarWindow(QWidget *window)
{
    if (m_taskbarWindow)
        m_taskbarWindow->removeEventFilter(this);
    m_taskbarWindow = window;
    if (window)
        window->installEventFilter(this);
    if (m_attached)
        m_desktopTray->menuChanged();
}

bool TTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    // The menu is offered only while the window is hidden; hosts that keep a copy of it
    // read it again.
    if (m_attached && watched == m_taskbarWindow &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_desktopTray->menuChanged();
    return QObject::eventFilter(watched, event);
}

void TTrayIcon::showXEmbedIcon(bool show)
{
    if (!show) {
        if (m_xembed)
            m_xembed->hide();
        return;
    }
    if (!m_xembed) {
        m_xembed = std::make_unique<QSystemTrayIcon>(m_icon);
        m_xembed->setToolTip(m_toolTip);
        connect(m_xembed.get(), &QSystemTrayIcon::activated, this, &TTrayIcon::handleActivation);
    }
    // Shown also while no XEmbed tray is there: Qt docks it as soon as one appears.
    m_xembed->show();
}

void TTrayIcon::updateProtocol()
{
    attachToDesktop();
    // Made only without a StatusNotifierItem host: Qt settles its own tray choice when its
    // icon is first made, and it must not take a StatusNotifierItem host for itself, next
    // to ours.
    showXEmbedIcon(!m_desktopTray->hostPresent());
    settleProtocol();
}

void TTrayIcon::settleProtocol()
{
    const Protocol next = m_desktopTray->hostPresent() ? Protocol::StatusNotifierItem
                          : m_xembedTray->present()    ? Protocol::XEmbed
                                                       : Protocol::None;
    if (next == m_protocol)
        return;
    const bool wasAvailable = m_protocol != Protocol::None;
    m_protocol = next;
    qCDebug(lcTray) << "tray protocol:" << m_protocol;
    if (wasAvailable != (m_protocol != Protocol::None))
        Q_EMIT availabilityChanged(m_protocol != Protocol::None);
}

void TTrayIcon::SetTrayHint(const QString &value)
{
    if (value == m_hint)
        return;
    m_hint = value;
    m_toolTip = value.left(MaxTipLength);
    // Not yet in the trays, the tooltip goes along when the icon does.
    if (m_attached)
        m_desktopTray->setToolTip(m_toolTip);
    if (m_xembed)
        m_xembed->setToolTip(m_toolTip);
}

void TTrayIcon::setNeedsAttention(bool needsAttention)
{
    attachToDesktop();
    m_desktopTray->setNeedsAttention(needsAttention);
}

QMenu *TTrayIcon::offeredMenu() const
{
    if (!PopupMenu || (m_taskbarWindow && m_taskbarWindow->isVisible()))
        return nullptr;
    return PopupMenu;
}

void TTrayIcon::ShowMenuAtCursor(QPoint pos)
{
    QMenu *menu = offeredMenu();
    if (!menu)
        return;
    menu->popup(pos.isNull() ? QCursor::pos() : pos);
}

void TTrayIcon::HideOnMinimize()
{
    if (m_taskbarWindow)
        m_taskbarWindow->hide();
    if (OnMinimize)
        OnMinimize(this);
}

void TTrayIcon::ShowOnRestore()
{
    if (m_taskbarWindow)
        m_taskbarWindow->showNormal();
    if (OnRestore)
        OnRestore(this);
}

void TTrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    // XEmbed trays report a click, a double-click, the context request and a middle click;
    // presses and releases of their own do not reach the program.
    qCDebug(lcTray) << "XEmbed tray reports" << reason;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        FireClick();
        break;
    case QSystemTrayIcon::DoubleClick:
        FireDblClick();
        break;
    case QSystemTrayIcon::Context:
        FireMouseDown(Qt::RightButton);
        ShowMenuAtCursor();
        break;
    case QSystemTrayIcon::MiddleClick:
        FireMouseDown(Qt::MiddleButton);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TTrayIcon::handleGesture(DesktopTray::Gesture gesture, QPoint pos)
{
    // A StatusNotifierItem host knows no clicks, only its user's intent: the primary action
    // (what a left click or Enter does in the panel) is this icon's one action, bringing the
    // window back, as the double-click is on an XEmbed tray. The host draws the menu itself
    // from the exported one; it asks for a context menu only where it cannot.
    switch (gesture) {
    case DesktopTray::Gesture::Activate:
        FireDblClick();
        break;
    case DesktopTray::Gesture::SecondaryActivate:
        FireMouseDown(Qt::MiddleButton);
        break;
    case DesktopTray::Gesture::ContextMenu:
        FireMouseDown(Qt::RightButton);
        // A popup needs a window on screen to belong to; with the window hidden, a Wayland
        // compositor would show the menu as an ordinary window of its own (swaybar 1.7 asks
        // for it this way). There the host's own drawing of the exported menu is the menu.
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            qCDebug(lcTray) << "no popup menu on Wayland without a window on screen";
            break;
        }
        ShowMenuAtCursor(pos);
        break;
    }
}

void TTrayIcon::FireClick()
{
    if (OnClick)
        OnClick(this);
}

void TTrayIcon::FireDblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TTrayIcon::FireMouseDown(Qt::MouseButton button)
{
    if (OnMouseDown)
        OnMouseDown(this, button);
}
