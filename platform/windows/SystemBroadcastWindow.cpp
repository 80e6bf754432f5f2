/*
 * Turns two messages that Windows sends to top-level windows into Qt signals. The constructor
 * registers the window class and creates a window that carries the object's pointer; the window
 * procedure keeps that pointer in GWLP_USERDATA and looks it up for later messages. Both signals
 * are queued to the object, so listeners run from its thread's event loop.
 */
#include "SystemBroadcastWindow.h"

#include "Logging.h"

#include <QMetaObject>

#include <windows.h>

struct SystemBroadcastWindowProc
{
    static LRESULT CALLBACK call(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // The pointer given last to CreateWindowExW arrives here. DefWindowProcW must still
        // answer: a result of 0 would make the creation fail.
        if (message == WM_NCCREATE) {
            const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return DefWindowProcW(window, message, wParam, lParam);
        }
        auto *self =
            reinterpret_cast<SystemBroadcastWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Null before WM_NCCREATE (WM_GETMINMAXINFO comes earlier) and again once the destructor
        // has cleared it.
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_SETTINGCHANGE: {
            // The text behind lParam is only valid during this call, so the queued lambda carries
            // its own copy.
            const QString area =
                lParam ? QString::fromWCharArray(reinterpret_cast<LPCWSTR>(lParam)) : QString();
            // A broadcast is sent, not posted: the sender waits while this runs, and a box
            // opened by whoever listens would hold it up.
            QMetaObject::invokeMethod(
                self, [self, area] { Q_EMIT self->settingChanged(area); }, Qt::QueuedConnection);
            return 0;
        }
        case WM_TIMECHANGE:
            QMetaObject::invokeMethod(
                self, [self] { Q_EMIT self->timeChanged(); }, Qt::QueuedConnection);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }
};

namespace {

const wchar_t *const ClassName = L"KikrikSystemBroadcasts";

bool registerClass()
{
    // Runs once per process; a failure is remembered too and not tried again.
    static const bool registered = [] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &SystemBroadcastWindowProc::call;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = ClassName;
        if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            qCWarning(lcDesktop) << "RegisterClassExW failed, error" << GetLastError();
            return false;
        }
        return true;
    }();
    return registered;
}

} // namespace

SystemBroadcastWindow::SystemBroadcastWindow(QObject *parent) : QObject(parent)
{
    if (!registerClass())
        return;
    // No parent window and never shown: a top-level window that no one sees.
    m_window = CreateWindowExW(0, ClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), this);
    if (!m_window)
        qCWarning(lcDesktop) << "no window for the system's broadcasts: changes of the "
                                "regional settings and the clock go unheard; error"
                             << GetLastError();
}

SystemBroadcastWindow::~SystemBroadcastWindow()
{
    if (m_window) {
        // DestroyWindow sends WM_DESTROY through the procedure: with the pointer cleared first, it
        // goes to DefWindowProcW and not to an object being destroyed.
        SetWindowLongPtrW(static_cast<HWND>(m_window), GWLP_USERDATA, 0);
        DestroyWindow(static_cast<HWND>(m_window));
    }
}
