#include "LogonStartEntry.h"

namespace {

// No logon-start mechanism is known here: arming and firing go on without one.
class NullLogonStartEntry : public LogonStartEntry
{
public:
    void write() noexcept override {}
    void remove() noexcept override {}
};

} // namespace

std::unique_ptr<LogonStartEntry> createLogonStartEntry(const QString &)
{
    return std::make_unique<NullLogonStartEntry>();
}
