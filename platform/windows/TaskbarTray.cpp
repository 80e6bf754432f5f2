#include "XEmbedTray.h"

#include <QSystemTrayIcon>

namespace {

// The notification area of the taskbar, which the toolkit's own tray icon uses
// (Shell_NotifyIcon). It is part of Explorer and always there; when Explorer starts again,
// the toolkit adds its icon again on the TaskbarCreated message.
class TaskbarTray : public XEmbedTray
{
public:
    bool present() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
};

} // namespace

std::unique_ptr<XEmbedTray> createXEmbedTray()
{
    return std::make_unique<TaskbarTray>();
}
