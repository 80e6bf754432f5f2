#include "DesktopFacts.h"

#include <QDir>

// A system the program has no port for yet: assume a display, let Qt choose for itself.
namespace DesktopFacts {

bool displayAvailable()
{
    return true;
}

void prepareEnvironment() {}

Session currentSession()
{
    return Session();
}

QByteArray chosenQtPlatform(const Session &)
{
    return QByteArray();
}

QString soundsFolder()
{
    return QDir::homePath();
}

} // namespace DesktopFacts
