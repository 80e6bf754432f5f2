#pragma once

// Qt keeps the pixmaps of recent paints (the style's) and looks at them again a while later
// to let the unused ones go: a wake-up of a program that should sleep in the tray for hours.
// Off screen the window needs none of them, so the cache keeps none while it is there, and a
// last paint that the window system still asks for while the window goes (a minimize) keeps
// none either. On screen again, the cache has its limit back.
class OffScreenPixmapCache
{
public:
    void wentOffScreen();
    void cameOnScreen();

private:
    // Qt's limit while the window is on screen; 0 until the window first goes.
    int m_onScreenLimit = 0;
};
