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

void prepareEnvironment()
{
    // The GStreamer back end plays every ordinary WAV; Qt 6.4's FFmpeg one is a preview.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

QString soundsFolder()
{
    const QString sounds = QStringLiteral("/usr/share/sounds");
    return QFileInfo(sounds).isDir() ? sounds : QDir::homePath();
}

} // namespace DesktopFacts
