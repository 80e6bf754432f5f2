#include "SessionProtocol.h"

namespace {

// Without a session protocol every save request counts as a logout.
class NullSessionProtocol : public SessionProtocol
{
public:
    SaveRequest currentSaveRequest() const override { return SaveRequest::Unknown; }
    void onLogoutCancelled(std::function<void()>) override {}
};

} // namespace

std::unique_ptr<SessionProtocol> createSessionProtocol()
{
    return std::make_unique<NullSessionProtocol>();
}
