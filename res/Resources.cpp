#include "Resources.h"

#include <QImageReader>
#include <QPixmap>

namespace Resources {

// Sizes up to 128 only: what a title bar, task bar, tray or switcher shows, also at twice the
// density. The 256 one alone was three quarters of the pixels: decoded at every start, sent
// to the X server as the window's icon (256 KiB) and read by the window manager, for a size
// that only launchers show, and those take the installed theme icon.
//
// Read as PNG by name: QIcon::addFile() decodes at once too, but first asks every image-format
// plugin whether it can read the file, which loads all of them, and libjpeg, while the window
// is being made.
QIcon appIcon()
{
    QIcon icon;
    for (int size : {32, 48, 64, 128}) {
        QImageReader reader(QStringLiteral(":/icons/kikrik-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace Resources
