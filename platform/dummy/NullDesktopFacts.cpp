#include "DesktopFacts.h"

#include <QDir>

namespace {

// A system the program has no port for yet: assume a display, let Qt choose for itself.
class NullDesktopFacts : public DesktopFacts
{
public:
    bool displayAvailable() const override { return true; }
    QString missingDisplayText() const override { return QStringLiteral("no display found"); }
    void prepareEnvironment() override {}
    QString soundsFolder() const override { return QDir::homePath(); }
};

} // namespace

std::unique_ptr<DesktopFacts> createDesktopFacts()
{
    return std::make_unique<NullDesktopFacts>();
}
