/*
 * Tests the choice of Qt platform in two ways. The table cases fill a Session struct by hand and
 * compare the answer of chosenQtPlatform, so they do not depend on the desktop the tests run on.
 * The last case sets the process's own variables and checks what prepareEnvironment writes to
 * QT_QPA_PLATFORM. An empty expected value means that no platform is chosen.
 */
#include "LinuxDesktopFacts.h"

#include <QtTest>

// Which window system the program asks Qt for, in each kind of session.
class TestDesktopFacts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chosenPlatform_data();
    void chosenPlatform();
    void choiceGoesIntoTheEnvironment();
};

void TestDesktopFacts::chosenPlatform_data()
{
    QTest::addColumn<QByteArray>("userPlatform");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("x11");
    QTest::addColumn<QByteArray>("chosen");

    // In a Wayland session with Xwayland, X11: only there do the common compositors keep the
    // window above others; native Wayland is the fallback.
    QTest::newRow("wayland session with Xwayland")
        << QByteArray() << QByteArray("wayland") << true << true << QByteArray("xcb;wayland");
    QTest::newRow("compositor socket, no session type")
        << QByteArray() << QByteArray() << true << true << QByteArray("xcb;wayland");
    // Here the session type alone tells of Wayland, in whatever letter case, as no compositor
    // display is given. The answer is then plain xcb, without the wayland fallback.
    QTest::newRow("session type in capitals")
        << QByteArray() << QByteArray("Wayland") << false << true << QByteArray("xcb");
    QTest::newRow("wayland without Xwayland")
        << QByteArray() << QByteArray("wayland") << true << false << QByteArray();
    QTest::newRow("X11 session") << QByteArray() << QByteArray("x11") << false << true
                                 << QByteArray();
    QTest::newRow("no display at all")
        << QByteArray() << QByteArray("tty") << false << false << QByteArray();
    // The user's own choice always stands.
    QTest::newRow("user asks for wayland")
        << QByteArray("wayland") << QByteArray("wayland") << true << true << QByteArray();
    QTest::newRow("user asks for offscreen")
        << QByteArray("offscreen") << QByteArray() << false << false << QByteArray();
}

void TestDesktopFacts::chosenPlatform()
{
    QFETCH(QByteArray, userPlatform);
    QFETCH(QByteArray, sessionType);
    QFETCH(bool, wayland);
    QFETCH(bool, x11);
    QFETCH(QByteArray, chosen);
    LinuxDesktopFacts::Session facts;
    facts.qtPlatform = userPlatform;
    facts.sessionType = sessionType;
    facts.waylandDisplay = wayland;
    facts.x11Display = x11;
    QCOMPARE(LinuxDesktopFacts::chosenQtPlatform(facts), chosen);
}

void TestDesktopFacts::choiceGoesIntoTheEnvironment()
{
    // A value inherited from the caller would count as the user's choice and stop the first half
    // from testing anything.
    qunsetenv("QT_QPA_PLATFORM");
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    qputenv("DISPLAY", ":5");
    LinuxDesktopFacts().prepareEnvironment();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb;wayland"));

    // The other three variables still describe Wayland with Xwayland, so only the value already
    // set keeps "xcb;wayland" from being written.
    qputenv("QT_QPA_PLATFORM", "wayland");
    LinuxDesktopFacts().prepareEnvironment();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("wayland"));
}

// No application object is made, as Qt reads QT_QPA_PLATFORM when one is constructed.
QTEST_APPLESS_MAIN(TestDesktopFacts)
#include "TestDesktopFacts.moc"
