#pragma once

#include <thread>

// Reads the font configuration and the list of installed fonts on a thread of its own while
// the window's first parts are made: without it the window's first font waits for fontconfig
// to parse its configuration and caches, before the window can map. Used only while the
// window is built, after the application object exists and before any event loop runs:
// fontconfig reads the environment as it starts, and Qt changes the environment while it makes
// the application object and at some activations, so the thread must overlap neither.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp();
    void finish();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

private:
    std::thread m_thread;
};
