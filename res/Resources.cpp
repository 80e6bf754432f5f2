#include "Resources.h"

namespace Resources {

QIcon appIcon()
{
    QIcon icon;
    for (int size : {32, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/kikrik-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace Resources
