#include "LinuxDesktopTray.h"

#include "Logging.h"
#include "StatusNotifierTray.h"

#include <QTimer>

LinuxDesktopTray::LinuxDesktopTray(std::unique_ptr<StatusNotifierHost> host,
                                   std::unique_ptr<XEmbedTray> xembedTray, bool popupMenus)
    : m_host(host ? std::move(host) : std::make_unique<StatusNotifierTray>()),
      m_xembedTray(xembedTray ? std::move(xembedTray) : createXEmbedTray()),
      m_popupMenus(popupMenus)
{
}

std::unique_ptr<DesktopTray> createDesktopTray()
{
    return std::make_unique<LinuxDesktopTray>();
}

void LinuxDesktopTray::showIcon()
{
    if (m_shown)
        return;
    m_shown = true;
    connect(m_host.get(), &StatusNotifierHost::gesture, this, &LinuxDesktopTray::hostGesture);
    connect(&m_xembedIcon, &ToolkitTrayIcon::gesture, this, &DesktopTray::gesture);
    connect(m_host.get(), &StatusNotifierHost::hostPresentChanged, this,
            &LinuxDesktopTray::updateProtocol);
    connect(m_xembedTray.get(), &XEmbedTray::presentChanged, this,
            &LinuxDesktopTray::updateProtocol);
    // Whether there is a tray is known at once. Qt's XEmbed icon, a window of its own for the
    // tray to dock, is made at the first turn of the event loop, so that a start with the
    // window shown maps the window first.
    settleProtocol();
    QTimer::singleShot(0, this, &LinuxDesktopTray::updateProtocol);
}

void LinuxDesktopTray::setIcon(const QIcon &icon)
{
    m_host->setIcon(icon);
    m_xembedIcon.setIcon(icon);
}

void LinuxDesktopTray::setToolTip(const QString &text)
{
    m_host->setToolTip(text);
    m_xembedIcon.setToolTip(text);
}

void LinuxDesktopTray::setMenuProvider(MenuProvider provider)
{
    m_host->setMenuProvider(std::move(provider));
}

void LinuxDesktopTray::menuChanged()
{
    m_host->menuChanged();
}

void LinuxDesktopTray::setNeedsAttention(bool needsAttention)
{
    m_host->setNeedsAttention(needsAttention);
}

void LinuxDesktopTray::updateProtocol()
{
    showIcon();
    // Made only without a StatusNotifierItem host: Qt settles its own tray choice when its
    // icon is first made, and it must not take a StatusNotifierItem host for itself, next
    // to ours.
    m_xembedIcon.setShown(!m_host->hostPresent());
    settleProtocol();
}

void LinuxDesktopTray::settleProtocol()
{
    const Protocol next = m_host->hostPresent()     ? Protocol::StatusNotifierItem
                          : m_xembedTray->present() ? Protocol::XEmbed
                                                    : Protocol::None;
    if (next == m_protocol)
        return;
    const bool wasAvailable = m_protocol != Protocol::None;
    m_protocol = next;
    qCDebug(lcTray) << "tray protocol:" << m_protocol;
    if (wasAvailable != available())
        Q_EMIT availableChanged(available());
}

void LinuxDesktopTray::hostGesture(DesktopTray::Gesture gesture, QPoint pos)
{
    // A popup needs a window on screen to belong to; with the window hidden, a Wayland
    // compositor would show the menu as an ordinary window of its own (swaybar 1.7 asks for it
    // this way). There the host's own drawing of the exported menu is the menu.
    if (gesture == DesktopTray::Gesture::ContextMenu && !m_popupMenus) {
        qCDebug(lcTray) << "no popup menu on Wayland without a window on screen";
        gesture = DesktopTray::Gesture::ContextMenuShownByTray;
    }
    Q_EMIT this->gesture(gesture, pos);
}
