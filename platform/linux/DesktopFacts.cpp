/*
 * Answers from the environment whether a window can be shown, and fills in Qt settings the user
 * left unset. prepareEnvironment() passes the snapshot from currentSession() to chosenQtPlatform()
 * and exports a non-empty answer. It has to run before the QGuiApplication is constructed, since
 * Qt reads QT_QPA_PLATFORM there.
 */
#include "DesktopFacts.h"

#include "Logging.h"

#include <QDir>
#include <QFileInfo>

namespace DesktopFacts {

bool displayAvailable()
{
    // QT_QPA_PLATFORM counts too, since a platform such as offscreen needs no display server.
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void prepareEnvironment()
{
    // The GStreamer back end plays every ordinary WAV; Qt 6.4's FFmpeg one is a preview.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");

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

Session currentSession()
{
    Session session;
    session.qtPlatform = qgetenv("QT_QPA_PLATFORM");
    session.sessionType = qgetenv("XDG_SESSION_TYPE");
    session.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    session.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    return session;
}

QByteArray chosenQtPlatform(const Session &session)
{
    // A platform already set wins, so a second prepareEnvironment() meets its own export here and
    // changes nothing.
    if (!session.qtPlatform.isEmpty())
        return QByteArray();
    const bool waylandSession =
        session.waylandDisplay || session.sessionType.compare("wayland", Qt::CaseInsensitive) == 0;
    // With DISPLAY=:0 and XDG_SESSION_TYPE=Wayland but no WAYLAND_DISPLAY, the answer is plain
    // xcb.
    if (!waylandSession || !session.x11Display)
        return QByteArray();
    // Native Wayland stays the fallback should Xwayland refuse the connection.
    return session.waylandDisplay ? QByteArrayLiteral("xcb;wayland") : QByteArrayLiteral("xcb");
}

QString soundsFolder()
{
    const QString sounds = QStringLiteral("/usr/share/sounds");
    return QFileInfo(sounds).isDir() ? sounds : QDir::homePath();
}

} // namespace DesktopFacts
