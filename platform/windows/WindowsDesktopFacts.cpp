/*
 * Answers what the program asks about its desktop: the display questions with constants, the
 * sounds folder and the wanted first window state by asking Windows at each call.
 */
#include "DesktopFacts.h"

#include <QDir>

#include <windows.h>

namespace {

// Windows always has its desktop; the sounds that come with it are in Media under the
// Windows folder, wherever that was installed.
class WindowsDesktopFacts : public DesktopFacts
{
public:
    bool displayAvailable() const override { return true; }
    QString missingDisplayText() const override { return QString(); }
    void prepareEnvironment() override {}
    QString soundsFolder() const override
    {
        wchar_t folder[MAX_PATH];
        const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
        // On success the length leaves out the final null: "C:\Windows" gives 10 and the result
        // C:/Windows/Media. 0 is a failure, and MAX_PATH or more means the buffer was too small;
        // both fall back to the home folder.
        if (length == 0 || length >= MAX_PATH)
            return QDir::homePath();
        return QDir(QDir::fromNativeSeparators(QString::fromWCharArray(folder, int(length))))
            .filePath(QStringLiteral("Media"));
    }
    StartShow startShow() const override
    {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        GetStartupInfoW(&startup);
        // wShowWindow only holds a value when the starter set this flag.
        if (!(startup.dwFlags & STARTF_USESHOWWINDOW))
            return StartShow::Normal;
        switch (startup.wShowWindow) {
        case SW_SHOWMINNOACTIVE:
            return StartShow::Minimized;
        case SW_SHOWMAXIMIZED:
            return StartShow::Maximized;
        default:
            return StartShow::Normal;
        }
    }
};

} // namespace

std::unique_ptr<DesktopFacts> createDesktopFacts()
{
    return std::make_unique<WindowsDesktopFacts>();
}
