// Memory over many alarms: the real window, on the offscreen platform, armed, fired and
// dismissed again and again, with the sound played on a private PulseAudio server. Prints the
// resident size as it goes and what each cycle adds after the warm-up.
//   ./build/bench/bench_cycles [cycles] [--x11] [--no-sound-server] [--quick-exit]
// --x11 runs on a private Xvfb display with an XEmbed tray (trayer), as on a desktop; without
// it the window is on the offscreen platform.
// --quick-exit ends without tearing anything down, so that heaptrack reports all that is
// still held as leaked: two runs of different lengths, compared with heaptrack_print -d,
// name what grows.

#include "TKikrikForm.h"
#include "TTrayIcon.h"
#include "ToolkitTray.h"
#include "fixtures/SoundRig.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

class SetClock : public Clock
{
public:
    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(6, 0));
    QDateTime now() const override { return time; }
};

// The bench ticks the window itself; nothing here may keep a record that grows.
class IdleTimer : public WallClockTimer
{
public:
    void aimAt(qint64 ms) override { m_aim = ms; }
    void cancel() override { m_aim.reset(); }
    std::optional<qint64> aim() const override { return m_aim; }

private:
    std::optional<qint64> m_aim;
};

class NoLogonStart : public LogonStartEntry
{
public:
    void write() noexcept override {}
    void remove() noexcept override {}
};

// A line of /proc/self/status in KiB: VmRSS, or its parts RssAnon, RssFile, RssShmem.
long statusKiB(const QByteArray &key = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

long residentKiB()
{
    return statusKiB();
}

void printLine(int cycle)
{
    std::printf("%6d  %7ld  %7ld  %7ld  %7ld\n", cycle, statusKiB(), statusKiB("RssAnon:"),
                statusKiB("RssFile:"), statusKiB("RssShmem:"));
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Xvfb on a free display number, with trayer as the tray.
class PrivateDisplay
{
public:
    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        m_xvfb.setProgram(QStringLiteral("Xvfb"));
        m_xvfb.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        m_xvfb.setChildProcessModifier([fd = fds[0]] { ::close(fd); });
        m_xvfb.start();
        ::close(fds[1]);
        QByteArray number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.isEmpty()) {
            std::fprintf(stderr, "bench_cycles: Xvfb did not start\n");
            return false;
        }
        qputenv("DISPLAY", ":" + number);
        qunsetenv("WAYLAND_DISPLAY");
        m_tray.start(QStringLiteral("trayer"), {});
        // trayer takes the tray selection soon after it starts; the window does not depend on
        // it being there first.
        QThread::msleep(500);
        return true;
    }
    ~PrivateDisplay()
    {
        for (QProcess *p : {&m_tray, &m_xvfb}) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }

private:
    QProcess m_xvfb;
    QProcess m_tray;
};

} // namespace

// The toolkit's own tray icon, always taken to be docked, so that every cycle hides into the
// tray and comes back from it as on a desktop with an XEmbed tray.
class AlwaysDockedTray : public ToolkitTray
{
public:
    AlwaysDockedTray() : ToolkitTray("XEmbed tray") {}
    bool available() const override { return true; }
};

int main(int argc, char **argv)
{
    int cycles = 300;
    bool soundServer = true;
    bool quickExit = false;
    bool x11 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sound-server") == 0)
            soundServer = false;
        else if (std::strcmp(argv[i], "--quick-exit") == 0)
            quickExit = true;
        else if (std::strcmp(argv[i], "--x11") == 0)
            x11 = true;
        else
            cycles = std::atoi(argv[i]);
    }
    PrivateDisplay display;
    if (x11) {
        if (!display.start())
            return 1;
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // No session bus: a tray host of the developer's own desktop must not take part.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    soundrig::Server server;
    if (soundServer) {
        QString error;
        if (!server.init(&error)) {
            std::fprintf(stderr, "bench_cycles: %s\n", qPrintable(error));
            return 1;
        }
    }
    QApplication app(argc, argv);

    QTemporaryDir dir;
    SetClock clock;
    IdleTimer timer;
    NoLogonStart logonStart;
    TKikrikForm form(
        TKikrikForm::Setup{clock, timer, logonStart, dir.filePath(QStringLiteral("Data.ini")),
                           TimeFormat::fromLocale(QLocale(QStringLiteral("sk_SK"))),
                           QStringLiteral("/nowhere"), std::make_unique<AlwaysDockedTray>()});
    form.showAtStart();
    auto *text = form.findChild<QLineEdit *>(QStringLiteral("Text"));
    auto *picker = form.findChild<QTimeEdit *>(QStringLiteral("TimeCas"));
    auto *toggle = form.findChild<QPushButton *>(QStringLiteral("Active"));
    if (!text || !picker || !toggle)
        qFatal("the window lacks its inputs");

    long warm = 0;
    constexpr int WarmUp = 30;
    std::printf("platform %s, sound server: %s\ncycles  RSS KiB     anon     file    shmem\n",
                qPrintable(QGuiApplication::platformName()),
                soundServer ? "private PulseAudio" : "none");
    printLine(0);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        clock.time = QDateTime(QDate(2026, 12, 15), QTime(6, 59, 58));
        form.TimerTimer();
        text->setText(QStringLiteral("Vstávaj %1").arg(cycle));
        picker->setTime(QTime(7, 0));
        toggle->click();
        spin(10);
        clock.time = QDateTime(QDate(2026, 12, 15), QTime(7, 0, 0, 1));
        form.TimerTimer();
        // The box comes once the window is back on screen, a few events later.
        QDialog *box = nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!(box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) &&
               waited.elapsed() < 5000)
            spin(1);
        if (!box)
            qFatal("no alarm box at cycle %d", cycle);
        // Long enough for the sound to be heard before the box is closed.
        spin(60);
        box->accept();
        spin(20);
        if (cycle == WarmUp)
            warm = residentKiB();
        if (cycle % 50 == 0 || cycle == cycles)
            printLine(cycle);
    }
    const long end = residentKiB();
    if (cycles > WarmUp)
        std::printf("after the first %d cycles: %+ld KiB over %d cycles, %.2f KiB per cycle\n",
                    WarmUp, end - warm, cycles - WarmUp, double(end - warm) / (cycles - WarmUp));
    std::fflush(stdout);
    if (quickExit)
        ::_exit(0);
    return 0;
}
