#include "SessionProtocol.h"

// Without a session protocol every save request counts as a logout.
namespace SessionProtocol {

SaveRequest currentSaveRequest()
{
    return SaveRequest::Unknown;
}

void onLogoutCancelled(std::function<void()>) {}

} // namespace SessionProtocol
