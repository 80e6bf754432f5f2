#include "TTrayIcon.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QWidget>

TTrayIcon::TTrayIcon(const QIcon &icon, const QString &appTitle, QObject *owner,
                     std::unique_ptr<DesktopTray> desktopTray)
    : QObject(owner), m_desktopTray(std::move(desktopTray)), m_icon(icon),
      m_toolTip(appTitle.left(MaxTipLength))
{
}

TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::attachToDesktop()
{
    if (m_attached)
        return;
    m_attached = true;
    if (!m_desktopTray)
        m_desktopTray = createDesktopTray();
    m_desktopTray->setIcon(m_icon);
    m_desktopTray->setToolTip(m_toolTip);
    m_desktopTray->setMenuProvider([this] { return offeredMenu(); });
    connect(m_desktopTray.get(), &DesktopTray::gesture, this, &TTrayIcon::handleGesture);
    // Whether there is a tray is known at once: a start into the tray asks next. The first look
    // is no change to tell of.
    m_desktopTray->showIcon();
    connect(m_desktopTray.get(), &DesktopTray::availableChanged, this,
            &TTrayIcon::availabilityChanged);
    if (m_taskbarWindow)
        m_desktopTray->menuChanged();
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

void TTrayIcon::SetTrayHint(const QString &value)
{
    if (value == m_hint)
        return;
    m_hint = value;
    m_toolTip = value.left(MaxTipLength);
    // Not yet in the trays, the tooltip goes along when the icon does.
    if (m_attached)
        m_desktopTray->setToolTip(m_toolTip);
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

void TTrayIcon::handleGesture(DesktopTray::Gesture gesture, QPoint pos)
{
    // The icon's action brings the window back, as a double-click does on a classic tray; the
    // tray either leaves the menu to the program or shows it itself.
    switch (gesture) {
    case DesktopTray::Gesture::Click:
        FireClick();
        break;
    case DesktopTray::Gesture::Activate:
        FireDblClick();
        break;
    case DesktopTray::Gesture::SecondaryActivate:
        FireMouseDown(Qt::MiddleButton);
        break;
    case DesktopTray::Gesture::ContextMenu:
        FireMouseDown(Qt::RightButton);
        ShowMenuAtCursor(pos);
        break;
    case DesktopTray::Gesture::ContextMenuShownByTray:
        FireMouseDown(Qt::RightButton);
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
