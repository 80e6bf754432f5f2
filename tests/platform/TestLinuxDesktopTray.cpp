#include "LinuxDesktopTray.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Which of the two trays of a Linux desktop shows the icon, as each comes and goes, and what
// the StatusNotifierItem host's gestures become.
namespace {

// A StatusNotifierItem host the test plays: present or not, and what the tray told it. It
// says so every time it is told, changed or not, as the session bus may.
class FakeStatusNotifierHost : public StatusNotifierHost
{
public:
    bool present = false;
    QString tip;
    MenuProvider provider;
    int menuChanges = 0;
    bool attention = false;

    bool hostPresent() const override { return present; }
    void setIcon(const QIcon &) override {}
    void setToolTip(const QString &text) override { tip = text; }
    void setMenuProvider(MenuProvider p) override { provider = std::move(p); }
    void menuChanged() override { ++menuChanges; }
    void setNeedsAttention(bool a) override { attention = a; }

    void setPresent(bool p)
    {
        present = p;
        Q_EMIT hostPresentChanged(p);
    }
};

// An XEmbed tray the test plays: there or not.
class FakeXEmbedTray : public XEmbedTray
{
public:
    bool here = false;
    bool present() const override { return here; }
    void setPresent(bool p)
    {
        here = p;
        Q_EMIT presentChanged(p);
    }
};

struct Trays
{
    explicit Trays(bool hostPresent = false, bool xembedPresent = false, bool popupMenus = true,
                   bool show = true)
    {
        auto statusNotifier = std::make_unique<FakeStatusNotifierHost>();
        statusNotifier->present = hostPresent;
        host = statusNotifier.get();
        auto xembedTray = std::make_unique<FakeXEmbedTray>();
        xembedTray->here = xembedPresent;
        xembed = xembedTray.get();
        tray = std::make_unique<LinuxDesktopTray>(std::move(statusNotifier), std::move(xembedTray),
                                                  popupMenus);
        if (show)
            tray->showIcon();
    }
    FakeStatusNotifierHost *host;
    FakeXEmbedTray *xembed;
    std::unique_ptr<LinuxDesktopTray> tray;
};

} // namespace

class TestLinuxDesktopTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void protocolFollowsHost();
    void noProtocolBeforeShown();
    void protocolFollowsBothTrays_data();
    void protocolFollowsBothTrays();
    void hostGesturesPassOn_data();
    void hostGesturesPassOn();
    void hostHearsTheIcon();
};

void TestLinuxDesktopTray::protocolFollowsHost()
{
    // The offscreen platform has no XEmbed tray: without the host there is no tray at all.
    Trays t(false);
    LinuxDesktopTray &tray = *t.tray;
    QCOMPARE(tray.protocol(), LinuxDesktopTray::Protocol::None);
    QVERIFY(!tray.available());
    QSignalSpy changes(&tray, &DesktopTray::availableChanged);

    t.host->setPresent(true); // a panel that starts after the program
    QCOMPARE(tray.protocol(), LinuxDesktopTray::Protocol::StatusNotifierItem);
    QVERIFY(tray.available());
    t.host->setPresent(true); // told twice, changed once
    t.host->setPresent(false);
    QCOMPARE(tray.protocol(), LinuxDesktopTray::Protocol::None);
    QVERIFY(!tray.available());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);

    Trays started(true); // a host already there at start
    QCOMPARE(started.tray->protocol(), LinuxDesktopTray::Protocol::StatusNotifierItem);
    QVERIFY(started.tray->available());
}

void TestLinuxDesktopTray::noProtocolBeforeShown()
{
    // Both trays there, and the icon not yet put into them.
    Trays t(true, true, true, false);
    QCOMPARE(t.tray->protocol(), LinuxDesktopTray::Protocol::None);
    QVERIFY(!t.tray->available());
    t.host->setPresent(true);
    QCOMPARE(t.tray->protocol(), LinuxDesktopTray::Protocol::None);

    t.tray->showIcon();
    QCOMPARE(t.tray->protocol(), LinuxDesktopTray::Protocol::StatusNotifierItem);
    QVERIFY(t.tray->available());
}

void TestLinuxDesktopTray::protocolFollowsBothTrays_data()
{
    // Steps: "S+"/"S-" a StatusNotifierItem host comes/goes, "X+"/"X-" an XEmbed tray.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("protocols");
    QTest::addColumn<QString>("availability");
    QTest::newRow("xembed tray comes and goes") << QStringList{"X+", "X-"} << "X N"
                                                << "10";
    QTest::newRow("host preferred over xembed") << QStringList{"X+", "S+", "S-", "X-"} << "X S X N"
                                                << "10";
    QTest::newRow("xembed tray goes under the host")
        << QStringList{"S+", "X+", "X-", "S-"} << "S S S N"
        << "10";
    QTest::newRow("host goes, xembed comes") << QStringList{"S+", "S-", "X+"} << "S N X"
                                             << "101";
}

void TestLinuxDesktopTray::protocolFollowsBothTrays()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, protocols);
    QFETCH(QString, availability);
    Trays t;
    QSignalSpy changes(t.tray.get(), &DesktopTray::availableChanged);
    QStringList seen;
    for (const QString &step : steps) {
        const bool on = step.endsWith(u'+');
        if (step.startsWith(u'S'))
            t.host->setPresent(on);
        else
            t.xembed->setPresent(on);
        switch (t.tray->protocol()) {
        case LinuxDesktopTray::Protocol::None:
            seen << QStringLiteral("N");
            break;
        case LinuxDesktopTray::Protocol::StatusNotifierItem:
            seen << QStringLiteral("S");
            break;
        case LinuxDesktopTray::Protocol::XEmbed:
            seen << QStringLiteral("X");
            break;
        }
    }
    QCOMPARE(seen.join(u' '), protocols);
    QString available;
    for (const QList<QVariant> &change : std::as_const(changes))
        available += change.at(0).toBool() ? u'1' : u'0';
    QCOMPARE(available, availability);
}

void TestLinuxDesktopTray::hostGesturesPassOn_data()
{
    QTest::addColumn<bool>("popupMenus");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("passedOn");
    using G = DesktopTray::Gesture;
    QTest::newRow("activate") << true << int(G::Activate) << int(G::Activate);
    QTest::newRow("secondary") << true << int(G::SecondaryActivate) << int(G::SecondaryActivate);
    QTest::newRow("context menu") << true << int(G::ContextMenu) << int(G::ContextMenu);
    // On Wayland a popup of a hidden window would open as a window of its own: the host's
    // own drawing of the exported menu is the menu.
    QTest::newRow("context menu, no popups")
        << false << int(G::ContextMenu) << int(G::ContextMenuShownByTray);
    QTest::newRow("activate, no popups") << false << int(G::Activate) << int(G::Activate);
}

void TestLinuxDesktopTray::hostGesturesPassOn()
{
    QFETCH(bool, popupMenus);
    QFETCH(int, asked);
    QFETCH(int, passedOn);
    Trays t(true, false, popupMenus);
    QSignalSpy gestures(t.tray.get(), &DesktopTray::gesture);
    Q_EMIT t.host->gesture(DesktopTray::Gesture(asked), QPoint(40, 50));
    QCOMPARE(gestures.size(), 1);
    QCOMPARE(gestures.at(0).at(0).value<DesktopTray::Gesture>(), DesktopTray::Gesture(passedOn));
    QCOMPARE(gestures.at(0).at(1).toPoint(), QPoint(40, 50));
}

void TestLinuxDesktopTray::hostHearsTheIcon()
{
    Trays t(true);
    QMenu menu;
    t.tray->setToolTip(QStringLiteral("Kikrik je vypnutý"));
    t.tray->setMenuProvider([&menu] { return &menu; });
    t.tray->menuChanged();
    t.tray->setNeedsAttention(true);
    QCOMPARE(t.host->tip, QStringLiteral("Kikrik je vypnutý"));
    QVERIFY(t.host->provider);
    QCOMPARE(t.host->provider(), &menu);
    QCOMPARE(t.host->menuChanges, 1);
    QVERIFY(t.host->attention);
    t.tray->setNeedsAttention(false);
    QVERIFY(!t.host->attention);
}

QTEST_MAIN(TestLinuxDesktopTray)
#include "TestLinuxDesktopTray.moc"
