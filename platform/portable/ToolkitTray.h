#pragma once

#include "DesktopTray.h"
#include "ToolkitTrayIcon.h"

#include <QTimer>

// The tray that the toolkit's own icon docks into, where that is the system's only tray (the
// notification area of Windows' taskbar). Where the system tells of no tray that comes or
// goes, the toolkit is asked again every pollMs (0: never).
class ToolkitTray : public DesktopTray
{
    Q_OBJECT
public:
    explicit ToolkitTray(const char *trayName, int pollMs = 0);

    void showIcon() override;
    bool available() const override { return m_available; }
    void setIcon(const QIcon &icon) override { m_icon.setIcon(icon); }
    void setToolTip(const QString &text) override { m_icon.setToolTip(text); }
    // The toolkit pops the menu up at the program's request; it keeps no copy.
    void setMenuProvider(MenuProvider) override {}
    void menuChanged() override {}
    void setNeedsAttention(bool) override {}

private:
    void settle();

    const char *m_trayName;
    ToolkitTrayIcon m_icon;
    QTimer m_poll;
    bool m_shown = false;
    bool m_available = false;
};
