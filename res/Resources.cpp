#include "Resources.h"

#include <QString>

namespace Resources {

// Sizes up to 128 only: what a title bar, task bar, tray or switcher shows, also at twice the
// density. The 256 one alone was three quarters of the pixels: decoded at every start, sent
// to the X server as the window's icon (256 KiB) and read by the window manager, for a size
// that only launchers show, and those take the installed theme icon.
QIcon appIcon()
{
    QIcon icon;
    for (int size : {32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/kikrik-%1.png").arg(size));
    return icon;
}

} // namespace Resources
