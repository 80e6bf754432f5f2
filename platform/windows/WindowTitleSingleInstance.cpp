#include "WindowTitleSingleInstance.h"

#include "AlarmTexts.h"
#include "Logging.h"

#include <windows.h>

namespace {

HWND findRunningWindow(const QStringList &titles)
{
    for (const QString &title : titles) {
        if (HWND window = FindWindowW(nullptr, qUtf16Printable(title)))
            return window;
    }
    return nullptr;
}

} // namespace

WindowTitleSingleInstance::WindowTitleSingleInstance(QStringList titles)
    : m_titles(std::move(titles))
{
}

bool WindowTitleSingleInstance::tryLock()
{
    return findRunningWindow(m_titles) == nullptr;
}

bool WindowTitleSingleInstance::askRunningCopyToShow(const ActivationRight &, int)
{
    HWND window = findRunningWindow(m_titles);
    if (!window)
        return false;
    // Hidden in the tray, or behind one of its boxes, the running copy is left as it is.
    if (!IsWindowVisible(window) || !IsWindowEnabled(window)) {
        qCInfo(lcInstance) << "the running copy is hidden or busy with a box: left as it is";
        return true;
    }
    // This start was given the foreground by whoever started it; the running copy may have it.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != 0 && !AllowSetForegroundWindow(owner))
        qCDebug(lcInstance) << "AllowSetForegroundWindow refused, error" << GetLastError();
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    if (!SetForegroundWindow(window))
        qCWarning(lcInstance) << "Windows did not bring the running copy forward";
    return true;
}

bool WindowTitleSingleInstance::listen(QObject *, std::function<void(const ActivationRight &)>)
{
    // The window's title is the whole rendezvous: a later start needs nothing from this copy.
    return true;
}

std::unique_ptr<SingleInstance> createSingleInstance()
{
    return std::make_unique<WindowTitleSingleInstance>(
        QStringList{AlarmTexts::TitleOff, AlarmTexts::TitleArmed});
}
