/*
 * Holds the icon and tooltip until the first show builds a QSystemTrayIcon from them, then passes
 * later changes straight on to it. Mouse activations come back through report, which maps them
 * with gestureFor and emits the result as a gesture.
 */
#include "ToolkitTrayIcon.h"

#include "Logging.h"

ToolkitTrayIcon::ToolkitTrayIcon(const char *trayName, QObject *parent)
    : QObject(parent), m_trayName(trayName)
{
}

ToolkitTrayIcon::~ToolkitTrayIcon()
{
    if (m_trayIcon)
        m_trayIcon->hide();
}

void ToolkitTrayIcon::setIcon(const QIcon &icon)
{
    m_icon = icon;
    if (m_trayIcon)
        m_trayIcon->setIcon(icon);
}

void ToolkitTrayIcon::setToolTip(const QString &text)
{
    m_toolTip = text;
    if (m_trayIcon)
        m_trayIcon->setToolTip(text);
}

void ToolkitTrayIcon::setShown(bool shown)
{
    // Hiding keeps the object, so the next show reuses it with its connection; hiding before any
    // show creates nothing.
    if (!shown) {
        if (m_trayIcon)
            m_trayIcon->hide();
        return;
    }
    // Built once only, so activated is connected once and a click is not reported twice.
    if (!m_trayIcon) {
        m_trayIcon = std::make_unique<QSystemTrayIcon>(m_icon);
        m_trayIcon->setToolTip(m_toolTip);
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, &ToolkitTrayIcon::report);
    }
    m_trayIcon->show();
}

std::optional<DesktopTray::Gesture>
ToolkitTrayIcon::gestureFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return DesktopTray::Gesture::Click;
    case QSystemTrayIcon::DoubleClick:
        return DesktopTray::Gesture::Activate;
    case QSystemTrayIcon::Context:
        return DesktopTray::Gesture::ContextMenu;
    case QSystemTrayIcon::MiddleClick:
        return DesktopTray::Gesture::SecondaryActivate;
    // No gesture matches, so the empty result makes report emit nothing.
    case QSystemTrayIcon::Unknown:
        break;
    }
    return std::nullopt;
}

void ToolkitTrayIcon::report(QSystemTrayIcon::ActivationReason reason)
{
    qCDebug(lcTray) << m_trayName << "reports" << reason;
    // The menu opens at the cursor.
    if (const std::optional<DesktopTray::Gesture> gesture = gestureFor(reason))
        Q_EMIT this->gesture(*gesture, QPoint());
}
