#include "DesktopFacts.h"

#include <QDir>
#include <QFileInfo>

namespace DesktopFacts {

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QString missingDisplayText()
{
    return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
}

void prepareEnvironment()
{
    // The GStreamer back end plays every ordinary WAV; Qt 6.4's FFmpeg one is a preview.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    // On X11 Qt hands the window's pixels over in shared memory, and before each paint waits
    // for the X server to be done with the last one: a round trip that wakes two threads
    // every second the clock runs. The clock's window is small enough to send its changes
    // over the socket instead.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

QString soundsFolder()
{
    const QString sounds = QStringLiteral("/usr/share/sounds");
    return QFileInfo(sounds).isDir() ? sounds : QDir::homePath();
}

} // namespace DesktopFacts
