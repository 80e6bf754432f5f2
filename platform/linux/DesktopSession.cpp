/*
 * Steers Qt towards X11 in a Wayland session that also offers an X11 display.
 * applyQtPlatformChoice() runs the values read by currentFacts() through chosenQtPlatform(), which
 * depends on its argument alone, and exports the result. Call it before the QGuiApplication is
 * constructed, because the platform plugin is loaded then.
 */
#include "DesktopSession.h"

#include "Logging.h"

#include <QtGlobal>

namespace DesktopSession {

Facts currentFacts()
{
    Facts facts;
    facts.qtPlatform = qgetenv("QT_QPA_PLATFORM");
    facts.sessionType = qgetenv("XDG_SESSION_TYPE");
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    return facts;
}

QByteArray chosenQtPlatform(const Facts &facts)
{
    if (!facts.qtPlatform.isEmpty())
        return QByteArray();
    const bool waylandSession =
        facts.waylandDisplay || facts.sessionType.compare("wayland", Qt::CaseInsensitive) == 0;
    // WAYLAND_DISPLAY=wayland-0 with DISPLAY=:0 passes and yields "xcb;wayland", which Qt tries
    // from left to right.
    if (!waylandSession || !facts.x11Display)
        return QByteArray();
    // Native Wayland stays the fallback should Xwayland refuse the connection.
    return facts.waylandDisplay ? QByteArrayLiteral("xcb;wayland") : QByteArrayLiteral("xcb");
}

void applyQtPlatformChoice()
{
    const Facts facts = currentFacts();
    const QByteArray platform = chosenQtPlatform(facts);
    if (platform.isEmpty()) {
        qCDebug(lcDesktop) << "Qt platform left to Qt; QT_QPA_PLATFORM" << facts.qtPlatform
                           << "session" << facts.sessionType;
        return;
    }
    qCDebug(lcDesktop) << "Wayland session with Xwayland: Qt platform" << platform;
    qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace DesktopSession
