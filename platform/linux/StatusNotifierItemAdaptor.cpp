/*
 * Renders an icon at several sizes into the raw pixels that the tray protocol carries.
 */
#include "StatusNotifierItemAdaptor.h"

#include <QImage>
#include <QPixmap>
#include <QtEndian>

sni::Pixmaps StatusNotifierItemAdaptor::pixmapsOf(const QIcon &icon)
{
    QList<QSize> sizes = icon.availableSizes();
    // An icon that names no sizes is drawn at these five.
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    sni::Pixmaps pixmaps;
    for (const QSize &size : sizes) {
        QImage image = icon.pixmap(size, 1.0).toImage();
        if (image.isNull())
            continue;
        // The aspect ratio is kept, so the result can be smaller than `size`; the pixmap therefore
        // takes its dimensions from the image.
        if (image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_ARGB32);
        sni::Pixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.data.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<uchar *>(pixmap.data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            // Alpha goes first on any machine: 0x80FF0000 becomes 80 FF 00 00.
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}
