// Kikrik.exe itself, started as Windows starts programs and told what Windows tells them: the
// show command of a shortcut, the end of the session, the tray menu, and the texts of its boxes
// read back as Windows users copy them (Ctrl+C in a message box).

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

const QString TitleOff = QStringLiteral("Kikrik - vypnutý");
const QString TitleArmed = QStringLiteral("Kikrik - zapnutý");
const QString AppTitle = QStringLiteral("Kikrik");
constexpr int Timeout = 30000;

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString titleOf(HWND window)
{
    wchar_t text[256] = {};
    const int length = GetWindowTextW(window, text, 256);
    return QString::fromWCharArray(text, length);
}

// A copy of Kikrik.exe in a folder of its own, so that its Data.ini is the test's.
class Program
{
public:
    Program()
    {
        // The build's program, by its path on Wine's drive of the Unix root.
        const QString built = QStringLiteral("Z:") + QStringLiteral(KIKRIK_BINARY);
        m_exe = m_dir.filePath(QStringLiteral("Kikrik.exe"));
        m_copied = QFile::copy(built, m_exe);
    }
    ~Program()
    {
        if (m_process.hProcess) {
            if (running())
                TerminateProcess(m_process.hProcess, 1);
            WaitForSingleObject(m_process.hProcess, 10000);
            CloseHandle(m_process.hProcess);
        }
    }
    bool copied() const { return m_copied; }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Data.ini")); }

    // As Explorer starts a shortcut: its show command in the start-up information, or none.
    bool start(int showCommand = -1)
    {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (showCommand >= 0) {
            startup.dwFlags = STARTF_USESHOWWINDOW;
            startup.wShowWindow = WORD(showCommand);
        }
        std::wstring commandLine = L"\"" + native(m_exe) + L"\"";
        const std::wstring folder = native(m_dir.path());
        return CreateProcessW(native(m_exe).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, folder.c_str(), &startup, &m_process);
    }
    bool running() const
    {
        return m_process.hProcess && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
    }
    DWORD exitCode() const
    {
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    // Its top-level windows, hidden ones too, as the system's broadcasts reach them.
    std::vector<HWND> windows() const
    {
        struct Search
        {
            DWORD process;
            std::vector<HWND> found;
        } search{m_process.dwProcessId, {}};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto *search = reinterpret_cast<Search *>(data);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                if (process == search->process)
                    search->found.push_back(window);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    HWND visibleWindow(const QString &title) const
    {
        for (HWND window : windows()) {
            if (IsWindowVisible(window) && titleOf(window) == title)
                return window;
        }
        return nullptr;
    }
    HWND window(const QString &title) const
    {
        for (HWND window : windows()) {
            if (titleOf(window) == title)
                return window;
        }
        return nullptr;
    }

    // What Windows does when the session ends: it asks every top-level window whether the
    // session may end, and when all agree tells each that it does.
    bool endSession()
    {
        const std::vector<HWND> all = windows();
        bool agreed = true;
        for (HWND window : all) {
            DWORD_PTR answer = 1;
            if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                    Timeout, &answer) &&
                !answer)
                agreed = false;
        }
        for (HWND window : all)
            SendMessageTimeoutW(window, WM_ENDSESSION, agreed, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                Timeout, nullptr);
        return agreed;
    }

private:
    QTemporaryDir m_dir;
    QString m_exe;
    bool m_copied = false;
    PROCESS_INFORMATION m_process = {};
};

// A window of the program on screen that was not there before: a menu it opened.
HWND newVisibleWindow(const Program &program, const std::vector<HWND> &before)
{
    for (HWND window : program.windows()) {
        if (IsWindowVisible(window) &&
            std::find(before.begin(), before.end(), window) == before.end())
            return window;
    }
    return nullptr;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Settings as a Slovak Windows writes them: code page 1250, CR LF.
QByteArray settings(const QString &time, const QString &text, bool active)
{
    const QString lines =
        QStringLiteral("[Nastavenie]\r\nTime=%1\r\nText=%2\r\nAlarm=\r\n"
                       "Repeat=false\r\n[Stav]\r\nActive=%3\r\n")
            .arg(time, text, active ? QStringLiteral("true") : QStringLiteral("false"));
    QByteArray bytes;
    for (const QChar c : lines) {
        // The letters these tests use, and ASCII.
        static const QHash<QChar, char> cp1250 = {
            {u'á', char(0xE1)}, {u'é', char(0xE9)}, {u'ý', char(0xFD)},
            {u'č', char(0xE8)}, {u'ň', char(0xF2)}, {u'ž', char(0x9E)},
            {u'ť', char(0x9D)}, {u'Ú', char(0xDA)}, {u'Č', char(0xC8)}};
        bytes.append(c.unicode() < 0x80 ? char(c.unicode()) : cp1250.value(c, '?'));
    }
    return bytes;
}

void press(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = keys.end(); key != keys.begin();) {
        --key;
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

QString clipboardText()
{
    if (!OpenClipboard(nullptr))
        return QString();
    QString text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(data))) {
            text = QString::fromWCharArray(chars);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void emptyClipboard()
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// A message box's title, text and buttons, as Ctrl+C copies them from it: each part between
// lines of dashes.
QStringList boxContent(HWND box)
{
    emptyClipboard();
    SetForegroundWindow(box);
    QStringList parts;
    const bool copied = QTest::qWaitFor(
        [&] {
            if (GetForegroundWindow() != box)
                SetForegroundWindow(box);
            else if (clipboardText().isEmpty())
                press({VK_CONTROL, 'C'});
            const QString copied = clipboardText();
            if (copied.isEmpty())
                return false;
            static const QRegularExpression dashes(QStringLiteral("\\s*-{10,}\\s*"));
            parts = copied.split(dashes, Qt::SkipEmptyParts);
            return true;
        },
        Timeout);
    if (!copied)
        qWarning() << "nothing copied from the box";
    for (QString &part : parts)
        part = part.trimmed();
    return parts;
}

// The program's icon in Wine's own tray window, which holds it where the X desktop has no tray.
HWND trayIcon()
{
    HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    return tray ? FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr) : nullptr;
}

// A right click in the middle of a window, as the mouse gives it.
void clickRight(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    for (INPUT &input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = (rect.left + rect.right) / 2 * 65535 / (width - 1);
        input.mi.dy = (rect.top + rect.bottom) / 2 * 65535 / (height - 1);
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, inputs, sizeof(INPUT));
}

} // namespace

class TestKikrikExe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startShowCommand_data();
    void startShowCommand();
    void sessionEndSavesNothing_data();
    void sessionEndSavesNothing();
    void alarmBox();
    void trayMenuQuit_data();
    void trayMenuQuit();
};

void TestKikrikExe::startShowCommand_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("none") << -1 << false;
    QTest::newRow("normal") << SW_SHOWNORMAL << false;
    QTest::newRow("maximized") << SW_SHOWMAXIMIZED << true;
    // Anything else is shown normally.
    QTest::newRow("minimized and active") << SW_SHOWMINIMIZED << false;
}

void TestKikrikExe::startShowCommand()
{
    QFETCH(int, command);
    QFETCH(bool, maximized);
    Program program;
    QVERIFY(program.copied());
    QVERIFY(program.start(command));
    HWND window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = program.visibleWindow(TitleOff)), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(bool(IsZoomed(window)), maximized, Timeout);
    QVERIFY(!IsIconic(window));
    // Still the one window, with its own title, ready for input.
    QVERIFY(IsWindowEnabled(window));
    QVERIFY(program.running());
}

void TestKikrikExe::sessionEndSavesNothing_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<int>("answer"); // the key that answers the close question, if one comes
    QTest::addColumn<bool>("ends");
    // The control: a close by the user saves what the window holds over what the test wrote.
    QTest::newRow("off, closed by the user") << false << false << 0 << true;
    QTest::newRow("off, the session ends") << false << true << 0 << true;
    QTest::newRow("armed, Yes: the session ends") << true << true << int(VK_RETURN) << true;
    QTest::newRow("armed, No: the session goes on") << true << true << int(VK_ESCAPE) << false;
}

void TestKikrikExe::sessionEndSavesNothing()
{
    QFETCH(bool, armed);
    QFETCH(bool, sessionEnds);
    QFETCH(int, answer);
    QFETCH(bool, ends);
    Program program;
    QVERIFY(program.copied());
    QVERIFY(writeFile(program.iniPath(),
                      settings(QStringLiteral("7:30:00"), QStringLiteral("Ranná káva"), armed)));
    QVERIFY(program.start());
    HWND window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = program.visibleWindow(armed ? TitleArmed : TitleOff)),
                             Timeout);
    // Written behind the program's back: a save of what the window holds changes it back.
    const QByteArray written =
        settings(QStringLiteral("8:15:00"), QStringLiteral("Čaj o piatej"), armed);
    QVERIFY(writeFile(program.iniPath(), written));

    if (sessionEnds) {
        // Windows waits for the answer to its question, which may be a question of the
        // program's own.
        bool agreed = false;
        std::thread ending([&] { agreed = program.endSession(); });
        // A failed check returns at once: Windows' wait ends on its own.
        const auto joined = qScopeGuard([&] {
            if (ending.joinable())
                ending.join();
        });
        if (answer) {
            HWND box = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((box = program.visibleWindow(AppTitle)), Timeout);
            const QStringList content = boxContent(box);
            QCOMPARE(content.value(1),
                     QStringLiteral("Kikrik je aktivovaný! Chcete ukončiť aplikáciu / Windows?"));
            // The buttons' texts with their access keys.
            QCOMPARE(content.value(2)
                         .remove(QLatin1Char('&'))
                         .split(QLatin1Char(' '), Qt::SkipEmptyParts),
                     (QStringList{QStringLiteral("Áno"), QStringLiteral("Nie")}));
            press({WORD(answer)});
        }
        ending.join();
        QCOMPARE(agreed, ends);
    } else {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (ends) {
        QTRY_VERIFY_WITH_TIMEOUT(!program.running(), Timeout);
        QCOMPARE(program.exitCode(), DWORD(0));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!program.visibleWindow(AppTitle), Timeout);
        QVERIFY(program.running());
        QVERIFY(program.visibleWindow(TitleArmed));
    }
    if (sessionEnds)
        QCOMPARE(readFile(program.iniPath()), written);
    else
        QVERIFY(readFile(program.iniPath()) != written);
}

void TestKikrikExe::alarmBox()
{
    Program program;
    QVERIFY(program.copied());
    // Armed by the file for a few seconds from now.
    const QString at = QTime::currentTime().addSecs(5).toString(QStringLiteral("H:mm:ss"));
    QVERIFY(writeFile(program.iniPath(), settings(at, QStringLiteral("Ranná káva"), true)));
    QVERIFY(program.start());
    QTRY_VERIFY_WITH_TIMEOUT(program.window(TitleArmed), Timeout);
    HWND box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = program.visibleWindow(AppTitle)), Timeout);
    QVERIFY(program.visibleWindow(TitleOff));
    const QStringList content = boxContent(box);
    QCOMPARE(content.size(), 3);
    QCOMPARE(content.at(0), AppTitle);
    QCOMPARE(content.at(1), QStringLiteral("Ranná káva"));
    QCOMPARE(content.at(2), QStringLiteral("OK"));
}

void TestKikrikExe::trayMenuQuit_data()
{
    QTest::addColumn<bool>("armed");
    QTest::addColumn<int>("answer"); // the key that answers the close question, if one comes
    QTest::addColumn<bool>("ends");
    QTest::newRow("off: quits") << false << 0 << true;
    QTest::newRow("armed, Yes: quits") << true << int(VK_RETURN) << true;
    QTest::newRow("armed, No: stays") << true << int(VK_ESCAPE) << false;
}

void TestKikrikExe::trayMenuQuit()
{
    QFETCH(bool, armed);
    QFETCH(int, answer);
    QFETCH(bool, ends);
    Program program;
    QVERIFY(program.copied());
    QVERIFY(writeFile(program.iniPath(),
                      settings(QStringLiteral("7:30:00"), QStringLiteral("Ranná káva"), armed)));
    QVERIFY(program.start());
    const QString title = armed ? TitleArmed : TitleOff;
    HWND window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window = program.visibleWindow(title)), Timeout);
    // The menu opens only while the program is in the tray: Esc puts it there.
    QTRY_VERIFY_WITH_TIMEOUT(GetForegroundWindow() == window || !SetForegroundWindow(window),
                             Timeout);
    press({VK_ESCAPE});
    QTRY_VERIFY_WITH_TIMEOUT(!IsWindowVisible(window), Timeout);

    // Without a tray on the X desktop Wine keeps the icons in a window of its own.
    HWND icon = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((icon = trayIcon()), Timeout);
    const std::vector<HWND> before = program.windows();
    clickRight(icon);
    HWND menu = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((menu = newVisibleWindow(program, before)), Timeout);
    // "&Ukončiť", by its access key, once the menu takes keys: until then it stays open.
    QTRY_VERIFY_WITH_TIMEOUT(!IsWindowVisible(menu) || (press({'U'}), false), Timeout);
    if (answer) {
        HWND box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = program.visibleWindow(AppTitle)), Timeout);
        const QStringList content = boxContent(box);
        QCOMPARE(content.value(1),
                 QStringLiteral("Kikrik je aktivovaný! Chcete ukončiť aplikáciu / Windows?"));
        press({WORD(answer)});
    }
    if (ends) {
        QTRY_VERIFY_WITH_TIMEOUT(!program.running(), Timeout);
        QCOMPARE(program.exitCode(), DWORD(0));
        // An allowed close saves.
        QVERIFY(readFile(program.iniPath()).contains(armed ? "Active=true" : "Active=false"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!program.visibleWindow(AppTitle), Timeout);
        QVERIFY(program.running());
        QVERIFY(program.window(TitleArmed));
    }
}

QTEST_GUILESS_MAIN(TestKikrikExe)
#include "TestKikrikExe.moc"
