#include "ToolkitTray.h"

namespace {

// Without a way to hear of the tray, the toolkit is asked now and then.
constexpr int PollMs = 2000;

} // namespace

std::unique_ptr<DesktopTray> createDesktopTray()
{
    return std::make_unique<ToolkitTray>("toolkit tray", PollMs);
}
