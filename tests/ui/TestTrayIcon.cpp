#include "TTrayIcon.h"
#include "fakes/FakeDesktopTray.h"

#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace {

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

struct Tray
{
    explicit Tray(bool hostPresent = false, bool xembedPresent = false)
    {
        auto desktop = std::make_unique<FakeDesktopTray>();
        desktop->present = hostPresent;
        host = desktop.get();
        auto xembedTray = std::make_unique<FakeXEmbedTray>();
        xembedTray->here = xembedPresent;
        xembed = xembedTray.get();
        icon = std::make_unique<TTrayIcon>(QIcon(), QStringLiteral("Kikrik"), nullptr,
                                           std::move(desktop), std::move(xembedTray));
        icon->attachToDesktop();
    }
    FakeDesktopTray *host;
    FakeXEmbedTray *xembed;
    std::unique_ptr<TTrayIcon> icon;
};

} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hintBecomesTooltip_data();
    void hintBecomesTooltip();
    void emptyHintOnNewIconKeepsTitle();
    void activationsBecomeEvents_data();
    void activationsBecomeEvents();
    void menuOnlyWhileTaskbarWindowHidden();
    void protocolFollowsHost();
    void askingDoesNotAttach();
    void protocolFollowsBothTrays_data();
    void protocolFollowsBothTrays();
    void attentionReachesHost();
    void minimizeAndRestoreHooks();
};

void TestTrayIcon::hintBecomesTooltip_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("short") << "Kikrik je vypnutý"
                           << "Kikrik je vypnutý";
    QTest::newRow("63") << QString(63, u'x') << QString(63, u'x');
    QTest::newRow("64 is cut") << QString(64, u'y') << QString(63, u'y');
    QTest::newRow("empty") << ""
                           << "";
}

void TestTrayIcon::hintBecomesTooltip()
{
    QFETCH(QString, hint);
    QFETCH(QString, tooltip);
    Tray t(true);
    TTrayIcon &tray = *t.icon;
    tray.SetTrayHint(QStringLiteral("something else"));
    tray.SetTrayHint(hint);
    QCOMPARE(tray.Hint(), hint); // the property keeps the whole text
    QCOMPARE(tray.toolTip(), tooltip);
    QCOMPARE(t.host->tip, tooltip);
}

void TestTrayIcon::emptyHintOnNewIconKeepsTitle()
{
    Tray t(true);
    QCOMPARE(t.icon->toolTip(), QStringLiteral("Kikrik"));
    QCOMPARE(t.host->tip, QStringLiteral("Kikrik"));
    t.icon->SetTrayHint(QString());
    QCOMPARE(t.icon->toolTip(), QStringLiteral("Kikrik"));
    QCOMPARE(t.host->tip, QStringLiteral("Kikrik"));
}

void TestTrayIcon::activationsBecomeEvents_data()
{
    QTest::addColumn<bool>("statusNotifier");
    QTest::addColumn<int>("report");
    QTest::addColumn<QStringList>("events");
    // XEmbed: what Qt's icon reports.
    QTest::newRow("xembed click") << false << int(QSystemTrayIcon::Trigger)
                                  << QStringList{QStringLiteral("click")};
    QTest::newRow("xembed double-click")
        << false << int(QSystemTrayIcon::DoubleClick) << QStringList{QStringLiteral("dblclick")};
    QTest::newRow("xembed context")
        << false << int(QSystemTrayIcon::Context) << QStringList{QStringLiteral("down 2")};
    QTest::newRow("xembed middle")
        << false << int(QSystemTrayIcon::MiddleClick) << QStringList{QStringLiteral("down 4")};
    QTest::newRow("xembed unknown") << false << int(QSystemTrayIcon::Unknown) << QStringList{};
    // StatusNotifierItem: the host's primary action is the restore gesture, the double-click;
    // it never reports a click of its own.
    QTest::newRow("sni activate") << true << int(DesktopTray::Gesture::Activate)
                                  << QStringList{QStringLiteral("dblclick")};
    QTest::newRow("sni secondary") << true << int(DesktopTray::Gesture::SecondaryActivate)
                                   << QStringList{QStringLiteral("down 4")};
    QTest::newRow("sni context menu")
        << true << int(DesktopTray::Gesture::ContextMenu) << QStringList{QStringLiteral("down 2")};
}

void TestTrayIcon::activationsBecomeEvents()
{
    QFETCH(bool, statusNotifier);
    QFETCH(int, report);
    QFETCH(QStringList, events);
    Tray t(statusNotifier);
    TTrayIcon &tray = *t.icon;
    QStringList seen;
    tray.OnClick = [&](TTrayIcon *sender) {
        QCOMPARE(sender, &tray);
        seen << QStringLiteral("click");
    };
    tray.OnDblClick = [&](TTrayIcon *) {
        seen << QStringLiteral("dblclick");
    };
    tray.OnMouseDown = [&](TTrayIcon *, Qt::MouseButton b) {
        seen << QStringLiteral("down %1").arg(int(b));
    };
    if (statusNotifier)
        Q_EMIT t.host->gesture(DesktopTray::Gesture(report), QPoint());
    else
        tray.handleActivation(QSystemTrayIcon::ActivationReason(report));
    QCOMPARE(seen, events);
}

void TestTrayIcon::menuOnlyWhileTaskbarWindowHidden()
{
    QWidget window;
    QMenu menu;
    menu.addAction(QStringLiteral("&Zobraziť kikrik"));
    Tray t(true);
    TTrayIcon &tray = *t.icon;
    tray.setTaskbarWindow(&window);

    window.show();
    tray.handleActivation(QSystemTrayIcon::Context); // no menu assigned: nothing at all
    QVERIFY(!menu.isVisible());
    tray.PopupMenu = &menu;
    tray.handleActivation(QSystemTrayIcon::Context);
    QVERIFY(!menu.isVisible());
    // The host is offered no menu either, and hears when that changes.
    QVERIFY(t.host->provider);
    QCOMPARE(t.host->provider(), nullptr);

    const int changes = t.host->menuChanges;
    window.hide();
    QCOMPARE(t.host->menuChanges, changes + 1);
    QCOMPARE(t.host->provider(), &menu);
    tray.handleActivation(QSystemTrayIcon::Context);
    QTRY_VERIFY(menu.isVisible());
    menu.hide();
    // A host that cannot draw the exported menu asks for one at a place of its choice.
    Q_EMIT t.host->gesture(DesktopTray::Gesture::ContextMenu, QPoint(40, 50));
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(menu.pos(), QPoint(40, 50));
    menu.hide();

    window.show();
    QCOMPARE(t.host->menuChanges, changes + 2);
    QCOMPARE(t.host->provider(), nullptr);
}

void TestTrayIcon::protocolFollowsHost()
{
    // The offscreen platform has no XEmbed tray: without the host there is no tray at all.
    Tray t(false);
    TTrayIcon &tray = *t.icon;
    QCOMPARE(tray.protocol(), TTrayIcon::Protocol::None);
    QVERIFY(!tray.isTrayAvailable());
    QSignalSpy changes(&tray, &TTrayIcon::availabilityChanged);

    t.host->setPresent(true); // a panel that starts after the program
    QCOMPARE(tray.protocol(), TTrayIcon::Protocol::StatusNotifierItem);
    QVERIFY(tray.isTrayAvailable());
    t.host->setPresent(true); // told twice, changed once
    t.host->setPresent(false);
    QCOMPARE(tray.protocol(), TTrayIcon::Protocol::None);
    QVERIFY(!tray.isTrayAvailable());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);

    Tray started(true); // a host already there at start
    QCOMPARE(started.icon->protocol(), TTrayIcon::Protocol::StatusNotifierItem);
    QVERIFY(started.icon->isTrayAvailable());
}

void TestTrayIcon::askingDoesNotAttach()
{
    // A host already there, and the icon not yet put into the trays.
    auto desktop = std::make_unique<FakeDesktopTray>();
    desktop->present = true;
    FakeDesktopTray &host = *desktop;
    TTrayIcon icon(QIcon(), QStringLiteral("Kikrik"), nullptr, std::move(desktop),
                   std::make_unique<FakeXEmbedTray>());
    QCOMPARE(icon.protocol(), TTrayIcon::Protocol::None);
    QVERIFY(!icon.isTrayAvailable());
    QVERIFY(!host.provider);
    QCOMPARE(host.tip, QString());

    icon.attachToDesktop();
    QCOMPARE(icon.protocol(), TTrayIcon::Protocol::StatusNotifierItem);
    QVERIFY(icon.isTrayAvailable());
    QVERIFY(host.provider);
    QCOMPARE(host.tip, QStringLiteral("Kikrik"));
}

void TestTrayIcon::protocolFollowsBothTrays_data()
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

void TestTrayIcon::protocolFollowsBothTrays()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, protocols);
    QFETCH(QString, availability);
    Tray t;
    QSignalSpy changes(t.icon.get(), &TTrayIcon::availabilityChanged);
    QStringList seen;
    for (const QString &step : steps) {
        const bool on = step.endsWith(u'+');
        if (step.startsWith(u'S'))
            t.host->setPresent(on);
        else
            t.xembed->setPresent(on);
        switch (t.icon->protocol()) {
        case TTrayIcon::Protocol::None:
            seen << QStringLiteral("N");
            break;
        case TTrayIcon::Protocol::StatusNotifierItem:
            seen << QStringLiteral("S");
            break;
        case TTrayIcon::Protocol::XEmbed:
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

void TestTrayIcon::attentionReachesHost()
{
    Tray t(true);
    t.icon->setNeedsAttention(true);
    QVERIFY(t.host->attention);
    t.icon->setNeedsAttention(false);
    QVERIFY(!t.host->attention);
}

void TestTrayIcon::minimizeAndRestoreHooks()
{
    QWidget window;
    window.show();
    Tray t;
    TTrayIcon &tray = *t.icon;
    tray.setTaskbarWindow(&window);
    QStringList seen;
    tray.OnMinimize = [&](TTrayIcon *) {
        seen << QStringLiteral("minimize");
    };
    tray.OnRestore = [&](TTrayIcon *) {
        seen << QStringLiteral("restore");
    };

    tray.HideOnMinimize();
    QVERIFY(!window.isVisible());
    tray.ShowOnRestore();
    QVERIFY(window.isVisible());
    QCOMPARE(seen, (QStringList{QStringLiteral("minimize"), QStringLiteral("restore")}));
}

QTEST_MAIN(TestTrayIcon)
#include "TestTrayIcon.moc"
