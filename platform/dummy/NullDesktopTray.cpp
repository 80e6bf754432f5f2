#include "DesktopTray.h"

namespace {

// No tray protocol besides the toolkit's own on this platform.
class NullDesktopTray : public DesktopTray
{
public:
    bool hostPresent() const override { return false; }
    void setIcon(const QIcon &) override {}
    void setToolTip(const QString &) override {}
    void setMenuProvider(MenuProvider) override {}
    void menuChanged() override {}
    void setNeedsAttention(bool) override {}
};

} // namespace

std::unique_ptr<DesktopTray> createDesktopTray()
{
    return std::make_unique<NullDesktopTray>();
}
