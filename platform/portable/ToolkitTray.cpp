#include "ToolkitTray.h"

#include "Logging.h"

#include <QSystemTrayIcon>

ToolkitTray::ToolkitTray(const char *trayName, int pollMs) : m_trayName(trayName), m_icon(trayName)
{
    connect(&m_icon, &ToolkitTrayIcon::gesture, this, &DesktopTray::gesture);
    m_poll.setInterval(pollMs);
    connect(&m_poll, &QTimer::timeout, this, &ToolkitTray::settle);
}

void ToolkitTray::showIcon()
{
    if (m_shown)
        return;
    m_shown = true;
    settle();
    // The toolkit's icon is a window of its own (on some systems) for the tray to take: made
    // at the first turn of the event loop, after a window being shown.
    QTimer::singleShot(0, this, [this] {
        m_icon.setShown(true);
        settle();
    });
    if (m_poll.interval() > 0)
        m_poll.start();
}

void ToolkitTray::settle()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_available)
        return;
    m_available = available;
    qCDebug(lcTray) << "tray protocol:" << (available ? m_trayName : "none");
    Q_EMIT availableChanged(available);
}
