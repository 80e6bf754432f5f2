#include "TTrayIcon.h"

#include <QCursor>
#include <QMenu>
#include <QWidget>

TTrayIcon::TTrayIcon(const QIcon &icon, const QString &appTitle, QObject *owner)
    : QObject(owner), m_tray(icon)
{
    m_tray.setToolTip(appTitle.left(MaxTipLength));
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TTrayIcon::handleActivation);
    // Qt puts the icon in as soon as a tray host exists, also one that appears later.
    m_tray.show();
}

TTrayIcon::~TTrayIcon()
{
    m_tray.hide();
}

bool TTrayIcon::isTrayAvailable()
{
    if (trayAvailableProbe)
        return trayAvailableProbe();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetTrayHint(const QString &value)
{
    if (value == m_hint)
        return;
    m_hint = value;
    m_tray.setToolTip(value.left(MaxTipLength));
}

void TTrayIcon::SetTrayIcon(const QIcon &value)
{
    m_tray.setIcon(value);
}

void TTrayIcon::ShowMenuAtCursor()
{
    if (!PopupMenu || (m_taskbarWindow && m_taskbarWindow->isVisible()))
        return;
    PopupMenu->popup(QCursor::pos());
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
    // Trays report a click, a double-click, the context request and a middle click; presses
    // and releases of their own do not reach the program.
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
