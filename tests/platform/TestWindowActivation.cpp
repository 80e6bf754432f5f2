/*
 * Runs one table of environments through fromEnvironment() and checks the two tokens that the
 * resulting right holds. Each row gives two input variables and the two values expected back, and
 * cleanup() clears the variables again after every row.
 */
#include "WindowActivation.h"

#include "LinuxActivationTokens.h"

#include <QtTest>

// The right to take the focus that a second start hands the running copy, as read from the
// environment its launcher gave it.
class TestWindowActivation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rightFromEnvironment_data();
    void rightFromEnvironment();
    void cleanup();
};

void TestWindowActivation::rightFromEnvironment_data()
{
    // The first two columns are what the launcher sets, the last two what must be read from it. A
    // null input means an unset variable.
    QTest::addColumn<QByteArray>("startupIdVariable");
    QTest::addColumn<QByteArray>("tokenVariable");
    QTest::addColumn<QByteArray>("startupId");
    QTest::addColumn<QByteArray>("activationToken");

    const QByteArray id("gnome-shell/kikrik/1234-0-host_TIME56789");
    QTest::newRow("nothing") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("both") << id << QByteArray("token-1") << id << QByteArray("token-1");
    QTest::newRow("token only") << QByteArray() << QByteArray("token-1") << QByteArray()
                                << QByteArray("token-1");
    // GLib's launchers in Debian 12 hand over only the startup id, and mutter takes it as an
    // activation token too.
    QTest::newRow("startup id only") << id << QByteArray() << id << id;
    // The startup id steps in for a token that is refused, not just for a missing one: "bad token"
    // is dropped and id is expected in both places.
    QTest::newRow("startup id beside an unacceptable token")
        << id << QByteArray("bad token") << id << id;
    QTest::newRow("unacceptable startup id")
        << QByteArray("bad id") << QByteArray() << QByteArray() << QByteArray();
}

void TestWindowActivation::rightFromEnvironment()
{
    QFETCH(QByteArray, startupIdVariable);
    QFETCH(QByteArray, tokenVariable);
    QFETCH(QByteArray, startupId);
    QFETCH(QByteArray, activationToken);

    const auto set = [](const char *name, const QByteArray &value) {
        // isNull(), not isEmpty(): an empty but non-null value would be set as an empty variable.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("DESKTOP_STARTUP_ID", startupIdVariable);
    set("XDG_ACTIVATION_TOKEN", tokenVariable);
    const ActivationRight right = createWindowActivation()->fromEnvironment();
    QCOMPARE(right.token(LinuxActivationTokens::StartupId), startupId);
    QCOMPARE(right.token(LinuxActivationTokens::ActivationToken), activationToken);
}

// Runs even when a QCOMPARE has left the test function early, so no row's variables outlive it.
void TestWindowActivation::cleanup()
{
    qunsetenv("DESKTOP_STARTUP_ID");
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

QTEST_GUILESS_MAIN(TestWindowActivation)
#include "TestWindowActivation.moc"
