/*
 * Drives the tray icon through a fake desktop tray, so the behaviour can be tested without a real
 * panel. The tests act from both ends: they set hints, attention and windows on the icon and read
 * what reached the fake, or they emit gestures from the fake and record which handlers of the icon
 * ran. The icon takes ownership of the fake, so the tests keep a plain pointer or reference to it
 * for inspection. An icon has to be attached to the desktop before it hands the fake anything or
 * counts as available.
 */
#include "TTrayIcon.h"
#include "ToolkitTrayIcon.h"
#include "fakes/FakeDesktopTray.h"

#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace {

// An attached icon together with its fake tray. The icon owns the fake, so `host` is valid just as
// long as `icon` lives.
struct Tray
{
    explicit Tray(bool present = false)
    {
        auto desktop = std::make_unique<FakeDesktopTray>();
        desktop->present = present;
        // Taken before the move below, which leaves `desktop` empty.
        host = desktop.get();
        icon = std::make_unique<TTrayIcon>(QIcon(), QStringLiteral("Kikrik"), nullptr,
                                           std::move(desktop));
        icon->attachToDesktop();
    }
    FakeDesktopTray *host;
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
    void availabilityFollowsTray();
    void askingDoesNotAttach();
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
    // The limit is 63 characters: 63 pass whole, and 64 lose the last one.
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
    // A different hint goes in first, so the "empty" row proves that a set tooltip is really
    // cleared and was not just blank from the start.
    tray.SetTrayHint(QStringLiteral("something else"));
    tray.SetTrayHint(hint);
    QCOMPARE(tray.Hint(), hint); // the property keeps the whole text
    QCOMPARE(tray.toolTip(), tooltip);
    QCOMPARE(t.host->tip, tooltip);
}

// The counterpart of the "empty" row above: with no hint set before, an empty one leaves the title
// as the tooltip, both on the icon and in the tray.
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
    QTest::addColumn<bool>("toolkit");
    // Holds a value of one of two enums, as an int so that both fit one column; `toolkit` tells
    // which one to cast it back to.
    QTest::addColumn<int>("report");
    QTest::addColumn<QStringList>("events");
    // What the toolkit's own icon reports (an XEmbed tray, the notification area).
    QTest::newRow("toolkit click")
        << true << int(QSystemTrayIcon::Trigger) << QStringList{QStringLiteral("click")};
    QTest::newRow("toolkit double-click")
        << true << int(QSystemTrayIcon::DoubleClick) << QStringList{QStringLiteral("dblclick")};
    // The number after "down" is the Qt::MouseButton value: 2 is the right button, 4 the middle
    // one.
    QTest::newRow("toolkit context")
        << true << int(QSystemTrayIcon::Context) << QStringList{QStringLiteral("down 2")};
    QTest::newRow("toolkit middle")
        << true << int(QSystemTrayIcon::MiddleClick) << QStringList{QStringLiteral("down 4")};
    QTest::newRow("toolkit unknown") << true << int(QSystemTrayIcon::Unknown) << QStringList{};
    // A tray that knows no clicks (a StatusNotifierItem host): its primary action is the
    // restore gesture, the double-click; it never reports a click of its own.
    QTest::newRow("tray activate")
        << false << int(DesktopTray::Gesture::Activate) << QStringList{QStringLiteral("dblclick")};
    QTest::newRow("tray secondary") << false << int(DesktopTray::Gesture::SecondaryActivate)
                                    << QStringList{QStringLiteral("down 4")};
    QTest::newRow("tray context menu")
        << false << int(DesktopTray::Gesture::ContextMenu) << QStringList{QStringLiteral("down 2")};
    QTest::newRow("tray shows the menu itself")
        << false << int(DesktopTray::Gesture::ContextMenuShownByTray)
        << QStringList{QStringLiteral("down 2")};
}

void TestTrayIcon::activationsBecomeEvents()
{
    QFETCH(bool, toolkit);
    QFETCH(int, report);
    QFETCH(QStringList, events);
    Tray t(true);
    TTrayIcon &tray = *t.icon;
    QStringList seen;
    tray.OnClick = [&](TTrayIcon *sender) {
        // A failed QCOMPARE returns from this lambda alone, so "click" would then be missing from
        // `seen` as well.
        QCOMPARE(sender, &tray);
        seen << QStringLiteral("click");
    };
    tray.OnDblClick = [&](TTrayIcon *) {
        seen << QStringLiteral("dblclick");
    };
    tray.OnMouseDown = [&](TTrayIcon *, Qt::MouseButton b) {
        seen << QStringLiteral("down %1").arg(int(b));
    };
    // Toolkit reports are first translated by gestureFor, and a reason without a gesture emits
    // nothing. Both paths then enter through the same signal, and `seen` is compared with no event
    // loop in between, so the handlers must run during the emit.
    if (!toolkit) {
        Q_EMIT t.host->gesture(DesktopTray::Gesture(report), QPoint());
    } else if (const std::optional<DesktopTray::Gesture> gesture =
                   ToolkitTrayIcon::gestureFor(QSystemTrayIcon::ActivationReason(report))) {
        Q_EMIT t.host->gesture(*gesture, QPoint());
    }
    QCOMPARE(seen, events);
}

void TestTrayIcon::menuOnlyWhileTaskbarWindowHidden()
{
    // The window and the menu are declared before the Tray, so they outlive the icon that points
    // to them.
    QWidget window;
    QMenu menu;
    menu.addAction(QStringLiteral("&Zobraziť kikrik"));
    Tray t(true);
    TTrayIcon &tray = *t.icon;
    tray.setTaskbarWindow(&window);

    window.show();
    tray.handleGesture(DesktopTray::Gesture::ContextMenu); // no menu assigned: nothing at all
    QVERIFY(!menu.isVisible());
    // Now a menu is assigned, but the window is still visible, and that alone must keep the menu
    // closed.
    tray.PopupMenu = &menu;
    tray.handleGesture(DesktopTray::Gesture::ContextMenu);
    QVERIFY(!menu.isVisible());
    // The host is offered no menu either, and hears when that changes.
    QVERIFY(t.host->provider);
    QCOMPARE(t.host->provider(), nullptr);

    // Counted from here, because the steps above may already have notified the host. Hiding the
    // window must add exactly one change, and showing it again a second.
    const int changes = t.host->menuChanges;
    window.hide();
    QCOMPARE(t.host->menuChanges, changes + 1);
    QCOMPARE(t.host->provider(), &menu);
    tray.handleGesture(DesktopTray::Gesture::ContextMenu);
    // Retries while events are processed, as the popup need not be visible when handleGesture
    // returns.
    QTRY_VERIFY(menu.isVisible());
    // Closed again so that the next check cannot pass on a menu left open.
    menu.hide();
    // A host that cannot draw the exported menu asks for one at a place of its choice.
    Q_EMIT t.host->gesture(DesktopTray::Gesture::ContextMenu, QPoint(40, 50));
    QTRY_VERIFY(menu.isVisible());
    QCOMPARE(menu.pos(), QPoint(40, 50));
    menu.hide();
    // Where the tray shows the offered menu itself, the program pops up none beside it.
    Q_EMIT t.host->gesture(DesktopTray::Gesture::ContextMenuShownByTray, QPoint(40, 50));
    QVERIFY(!menu.isVisible());

    window.show();
    QCOMPARE(t.host->menuChanges, changes + 2);
    QCOMPARE(t.host->provider(), nullptr);
}

void TestTrayIcon::availabilityFollowsTray()
{
    Tray t(false);
    TTrayIcon &tray = *t.icon;
    QVERIFY(!tray.isTrayAvailable());
    // Watches from before the first change, so the two signals counted below are one for the tray
    // appearing and one for it going.
    QSignalSpy changes(&tray, &TTrayIcon::availabilityChanged);

    t.host->setPresent(true); // a panel that starts after the program
    QVERIFY(tray.isTrayAvailable());
    t.host->setPresent(false);
    QVERIFY(!tray.isTrayAvailable());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).at(0).toBool(), true);
    QCOMPARE(changes.at(1).at(0).toBool(), false);

    Tray started(true); // a tray already there at start
    QVERIFY(started.icon->isTrayAvailable());
}

void TestTrayIcon::askingDoesNotAttach()
{
    // A tray already there, and the icon not yet put into it.
    auto desktop = std::make_unique<FakeDesktopTray>();
    desktop->present = true;
    // Kept for the checks after the move; the icon owns the tray from then on.
    FakeDesktopTray &host = *desktop;
    TTrayIcon icon(QIcon(), QStringLiteral("Kikrik"), nullptr, std::move(desktop));
    QVERIFY(!icon.isAttached());
    // A present tray is not enough: until attachToDesktop the icon is unavailable, and asking must
    // not show it, set a provider or pass on the title.
    QVERIFY(!icon.isTrayAvailable());
    QVERIFY(!host.shown);
    QVERIFY(!host.provider);
    QCOMPARE(host.tip, QString());

    icon.attachToDesktop();
    QVERIFY(icon.isAttached());
    QVERIFY(host.shown);
    QVERIFY(icon.isTrayAvailable());
    QVERIFY(host.provider);
    QCOMPARE(host.tip, QStringLiteral("Kikrik"));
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
    // No tray is present here, so the hooks and the window changes must work without one.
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
    // Checks the order too, and that each hook ran exactly once.
    QCOMPARE(seen, (QStringList{QStringLiteral("minimize"), QStringLiteral("restore")}));
}

// Widgets and menus need a full QApplication, which a GUI-less test main would not create.
QTEST_MAIN(TestTrayIcon)
#include "TestTrayIcon.moc"
