#include "RegionalSettings.h"

namespace {

// The settings as Qt reads them from the environment; a change shows from the next start,
// since nothing announces one to a running program.
class QtRegionalSettings : public RegionalSettings
{
public:
    using RegionalSettings::RegionalSettings;
    TimeFormat timeFormat() const override { return TimeFormat::system(); }
};

} // namespace

std::unique_ptr<RegionalSettings> createRegionalSettings(QObject *parent)
{
    return std::make_unique<QtRegionalSettings>(parent);
}
