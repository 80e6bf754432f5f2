/*
 * Gives default-constructed facts and an empty platform choice, and applies nothing.
 */
#include "DesktopSession.h"

namespace DesktopSession {

Facts currentFacts()
{
    return Facts();
}

QByteArray chosenQtPlatform(const Facts &)
{
    return QByteArray();
}

void applyQtPlatformChoice() {}

} // namespace DesktopSession
