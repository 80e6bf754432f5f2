#include "LinuxDesktopFacts.h"

#include "Logging.h"

#include <QDir>
#include <QFileInfo>

std::unique_ptr<DesktopFacts> createDesktopFacts()
{
    return std::make_unique<LinuxDesktopFacts>();
}

bool LinuxDesktopFacts::displayAvailable() const
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QString LinuxDesktopFacts::missingDisplayText() const
{
    return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
}

void LinuxDesktopFacts::prepareEnvironment()
{
    // On X11 Qt hands the window's pixels over in shared memory, and before each paint waits
    // for the X server to be done with the last one: a round trip that wakes two threads
    // every second the clock runs. The clock's window is small enough to send its changes
    // over the socket instead.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

    const Session session = currentSession();
    const QByteArray platform = chosenQtPlatform(session);
    if (platform.isEmpty()) {
        qCDebug(lcDesktop) << "Qt platform left to Qt; QT_QPA_PLATFORM" << session.qtPlatform
                           << "session" << session.sessionType;
        return;
    }
    qCDebug(lcDesktop) << "Wayland session with Xwayland: Qt platform" << platform;
    qputenv("QT_QPA_PLATFORM", platform);
}

LinuxDesktopFacts::Session LinuxDesktopFacts::currentSession()
{
    Session session;
    session.qtPlatform = qgetenv("QT_QPA_PLATFORM");
    session.sessionType = qgetenv("XDG_SESSION_TYPE");
    session.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    session.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    return session;
}

QByteArray LinuxDesktopFacts::chosenQtPlatform(const Session &session)
{
    if (!session.qtPlatform.isEmpty())
        return QByteArray();
    const bool waylandSession =
        session.waylandDisplay || session.sessionType.compare("wayland", Qt::CaseInsensitive) == 0;
    if (!waylandSession || !session.x11Display)
        return QByteArray();
    // Native Wayland stays the fallback should Xwayland refuse the connection.
    return session.waylandDisplay ? QByteArrayLiteral("xcb;wayland") : QByteArrayLiteral("xcb");
}

QString LinuxDesktopFacts::soundsFolder() const
{
    const QString sounds = QStringLiteral("/usr/share/sounds");
    return QFileInfo(sounds).isDir() ? sounds : QDir::homePath();
}
