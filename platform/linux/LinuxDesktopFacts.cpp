#include "LinuxDesktopFacts.h"

#include "Logging.h"

#include <QDir>
#include <QFileInfo>

#include <fontconfig/fontconfig.h>

std::unique_ptr<DesktopFacts> createDesktopFacts()
{
    return std::make_unique<LinuxDesktopFacts>();
}

LinuxDesktopFacts::~LinuxDesktopFacts()
{
    if (m_fontConfiguration.joinable())
        m_fontConfiguration.join();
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

    // The window cannot be laid out before fontconfig has read its configuration and its
    // font caches, 10-14 ms at the first font Qt resolves; the application object, made
    // next, mostly waits for the display server. Read on a thread of its own meanwhile, the
    // configuration is ready when Qt asks for it (fontconfig is thread-safe and initialises
    // once; Qt's own FcInit then returns at once).
    if (!m_fontConfiguration.joinable())
        m_fontConfiguration = std::thread([] {
            if (!FcInit())
                qCWarning(lcDesktop) << "fontconfig could not read its configuration";
        });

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
