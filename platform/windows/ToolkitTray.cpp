#include "ToolkitTray.h"

// The notification area of the taskbar, which the toolkit's own tray icon uses
// (Shell_NotifyIcon). It is part of Explorer and always there; when Explorer starts again,
// the toolkit adds its icon again on the TaskbarCreated message.
std::unique_ptr<DesktopTray> createDesktopTray()
{
    return std::make_unique<ToolkitTray>("notification area");
}
