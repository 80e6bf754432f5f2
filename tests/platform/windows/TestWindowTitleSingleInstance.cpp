// One copy per user through the running copy's window titles, against real windows of the
// suite's own.

#include "WindowTitleSingleInstance.h"

#include <QtTest>

#include <windows.h>

namespace {

// Creates real windows with the titles a running copy would have and checks what
// `WindowTitleSingleInstance` makes of them: whether the lock is refused, whether the request to
// show is answered, and what state the window is left in. Each data row sets a title, visibility
// and enabled state, and the window lives only as long as its row.
const QString TitleOff = QStringLiteral("Kikrik - vypnutý");
const QString TitleArmed = QStringLiteral("Kikrik - zapnutý");

// A plain top-level window, as the running copy's main window is to Windows.
class TestWindow
{
public:
    TestWindow(const QString &title, bool visible, bool enabled)
    {
        // A class name can be registered only once per module, so the static keeps the atom of the
        // first registration for the windows of later rows.
        static const ATOM windowClass = [] {
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"KikrikTestWindow";
            return RegisterClassW(&windowClass);
        }();
        m_window = CreateWindowExW(0, MAKEINTATOM(windowClass), qUtf16Printable(title),
                                   WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (!enabled)
            EnableWindow(m_window, FALSE);
        // Shown minimized and without taking the focus, so that a later restore can be seen
        // through IsIconic.
        if (visible)
            ShowWindow(m_window, SW_SHOWMINNOACTIVE);
    }
    // Destroyed at the end of the row; a window left over would count as a running copy in the
    // next one.
    ~TestWindow() { DestroyWindow(m_window); }
    HWND handle() const { return m_window; }

private:
    HWND m_window = nullptr;
};

} // namespace

class TestWindowTitleSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rendezvous_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("restored");
        // An empty title means that no window is made at all.
        QTest::newRow("none") << QString() << false << false << false << false;
        // "Kikrik" is only the beginning of both known titles, so a match on part of a title would
        // fail this row.
        QTest::newRow("another program's title")
            << QStringLiteral("Kikrik") << true << true << false << false;
        QTest::newRow("off, on screen") << TitleOff << true << true << true << true;
        QTest::newRow("armed, on screen") << TitleArmed << true << true << true << true;
        QTest::newRow("hidden in the tray") << TitleArmed << false << true << true << false;
        QTest::newRow("behind a box") << TitleOff << true << false << true << false;
    }
    void rendezvous()
    {
        QFETCH(QString, title);
        QFETCH(bool, visible);
        QFETCH(bool, enabled);
        QFETCH(bool, running);
        QFETCH(bool, restored);
        std::unique_ptr<TestWindow> window;
        if (!title.isEmpty()) {
            window = std::make_unique<TestWindow>(title, visible, enabled);
            QVERIFY(window->handle());
        }
        WindowTitleSingleInstance instance({TitleOff, TitleArmed});
        QCOMPARE(instance.tryLock(), !running);
        // Asked even when the lock was obtained: with no copy running the answer must be false.
        QCOMPARE(instance.askRunningCopyToShow(ActivationRight(), 0), running);
        if (!window)
            return;
        // A minimized window on screen is restored; one hidden or disabled is left as it was.
        QCOMPARE(!IsIconic(window->handle()) && IsWindowVisible(window->handle()), restored);
        // The Windows calls return BOOL, an int, while QCOMPARE needs both sides of one type,
        // hence the casts.
        QCOMPARE(bool(IsWindowVisible(window->handle())), visible);
        QCOMPARE(bool(IsWindowEnabled(window->handle())), enabled);
    }
};

QTEST_GUILESS_MAIN(TestWindowTitleSingleInstance)
#include "TestWindowTitleSingleInstance.moc"
