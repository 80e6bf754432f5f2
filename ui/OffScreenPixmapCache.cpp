/*
 * Switches the program's pixmap cache off and on by its limit.
 */
#include "OffScreenPixmapCache.h"

#include <QPixmapCache>

void OffScreenPixmapCache::wentOffScreen()
{
    // A second call in a row must not remember the 0 set below.
    if (m_onScreenLimit == 0)
        m_onScreenLimit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(0);
    QPixmapCache::clear();
}

void OffScreenPixmapCache::cameOnScreen()
{
    if (m_onScreenLimit != 0)
        QPixmapCache::setCacheLimit(m_onScreenLimit);
}
