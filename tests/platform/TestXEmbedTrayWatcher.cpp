// The XEmbed tray followed through X events, on an X server of the suite's own (Xvfb) with
// a tray that the test plays: it takes the tray's selection and announces it as a real
// tray does, and goes away by closing its connection or by handing the selection over.
#include "XEmbedTrayWatcher.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

namespace {

// A tray as trayer or tint2 starts it: a window that owns _NET_SYSTEM_TRAY_S0 and the
// MANAGER message on the root window.
class FakeTray
{
public:
    explicit FakeTray(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_selection = atom("_NET_SYSTEM_TRAY_S0");
    }
    ~FakeTray() { close(); }

    void take()
    {
        xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_root;
        event.type = atom("MANAGER");
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = m_selection;
        event.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        // Done once the server has answered a later request.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    void release()
    {
        xcb_set_selection_owner(m_connection, XCB_NONE, m_selection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }
    void close()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
};

} // namespace

class TestXEmbedTrayWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void followsTheTray_data();
    void followsTheTray();
    void trayAlreadyThere();
    void noXServer();

private:
    QProcess m_xvfb;
    QByteArray m_display;
};

void TestXEmbedTrayWatcher::initTestCase()
{
    // Xvfb picks a free display itself and names it on the descriptor it is given.
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    m_xvfb.setProgram(QStringLiteral("Xvfb"));
    m_xvfb.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-noreset")});
    m_xvfb.setChildProcessModifier([fd = fds[0]] { ::close(fd); });
    m_xvfb.start();
    ::close(fds[1]);
    QVERIFY2(m_xvfb.waitForStarted(), "Xvfb does not start");
    QFile out;
    QVERIFY(out.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    const QByteArray number = out.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb names no display");
    m_display = ':' + number;
}

void TestXEmbedTrayWatcher::cleanupTestCase()
{
    m_xvfb.terminate();
    m_xvfb.waitForFinished();
}

void TestXEmbedTrayWatcher::followsTheTray_data()
{
    QTest::addColumn<bool>("closes");
    QTest::newRow("tray quits") << true;
    QTest::newRow("tray gives the selection up") << false;
}

void TestXEmbedTrayWatcher::followsTheTray()
{
    QFETCH(bool, closes);
    XEmbedTrayWatcher watcher(m_display);
    QVERIFY(watcher.connected());
    QVERIFY(!watcher.present());
    QSignalSpy changes(&watcher, &XEmbedTray::presentChanged);

    FakeTray tray(m_display);
    tray.take();
    QTRY_COMPARE(changes.size(), 1);
    QVERIFY(watcher.present());
    QCOMPARE(changes.at(0).at(0).toBool(), true);

    if (closes)
        tray.close();
    else
        tray.release();
    QTRY_COMPARE(changes.size(), 2);
    QVERIFY(!watcher.present());
    QCOMPARE(changes.at(1).at(0).toBool(), false);

    // A tray started again is taken up again.
    FakeTray again(m_display);
    again.take();
    QTRY_COMPARE(changes.size(), 3);
    QVERIFY(watcher.present());
}

void TestXEmbedTrayWatcher::trayAlreadyThere()
{
    FakeTray tray(m_display);
    tray.take();
    XEmbedTrayWatcher watcher(m_display);
    QVERIFY(watcher.present());
}

void TestXEmbedTrayWatcher::noXServer()
{
    XEmbedTrayWatcher watcher(QByteArrayLiteral(":4093"));
    QVERIFY(!watcher.connected());
    QVERIFY(!watcher.present());
}

QTEST_GUILESS_MAIN(TestXEmbedTrayWatcher)
#include "TestXEmbedTrayWatcher.moc"
