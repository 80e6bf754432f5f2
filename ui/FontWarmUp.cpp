#include "FontWarmUp.h"

#include "Logging.h"

#include <QFontDatabase>
#include <QStringList>

#include <system_error>

// Qt's font database may be used from any thread; the main thread's first font waits on its
// lock until the list is read, and finds it ready.
FontWarmUp::FontWarmUp()
{
    try {
        m_thread = std::thread([] { QFontDatabase::families(); });
    } catch (const std::system_error &error) {
        // Out of threads (a process limit): the first label reads the fonts itself.
        qCWarning(lcDesktop) << "fonts not read ahead:" << error.what();
    }
}

FontWarmUp::~FontWarmUp()
{
    finish();
}

void FontWarmUp::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}
