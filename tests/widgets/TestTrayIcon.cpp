/*
 * Checks how a TTrayIcon turns hints into tooltips, activation reasons into callbacks, and
 * minimize and restore calls into window changes. Each test builds its own icon, so no state
 * passes between tests. The callbacks append words to a local list, and comparing the whole list
 * catches a missing, extra or misordered event.
 */
#include "TTrayIcon.h"

#include <QMenu>
#include <QWidget>
#include <QtTest>

class TestTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row.
    void hintBecomesTooltip_data();
    void hintBecomesTooltip();
    void emptyHintOnNewIconKeepsTitle();
    void activationsBecomeEvents_data();
    void activationsBecomeEvents();
    void menuOnlyWhileTaskbarWindowHidden();
    void minimizeAndRestoreHooks();
};

void TestTrayIcon::hintBecomesTooltip_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("short") << "Kikrik je vypnutý"
                           << "Kikrik je vypnutý";
    QTest::newRow("63") << QString(63, u'x') << QString(63, u'x');
    // 63 characters is the longest tooltip expected: the row above passes whole, while here 64 go
    // in and the first 63 must come out.
    QTest::newRow("64 is cut") << QString(64, u'y') << QString(63, u'y');
    QTest::newRow("empty") << ""
                           << "";
}

void TestTrayIcon::hintBecomesTooltip()
{
    QFETCH(QString, hint);
    QFETCH(QString, tooltip);
    TTrayIcon tray(QIcon(), QStringLiteral("Kikrik"));
    // A different hint goes in first, so the "empty" row proves that an earlier tooltip is
    // cleared. On a new icon an empty hint leaves the title in place, and that row would see
    // "Kikrik".
    tray.SetTrayHint(QStringLiteral("something else"));
    tray.SetTrayHint(hint);
    QCOMPARE(tray.Hint(), hint); // the property keeps the whole text
    QCOMPARE(tray.toolTip(), tooltip);
}

void TestTrayIcon::emptyHintOnNewIconKeepsTitle()
{
    TTrayIcon tray(QIcon(), QStringLiteral("Kikrik"));
    QCOMPARE(tray.toolTip(), QStringLiteral("Kikrik"));
    tray.SetTrayHint(QString());
    QCOMPARE(tray.toolTip(), QStringLiteral("Kikrik"));
}

void TestTrayIcon::activationsBecomeEvents_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << QStringList{QStringLiteral("click")};
    QTest::newRow("double-click") << int(QSystemTrayIcon::DoubleClick)
                                  << QStringList{QStringLiteral("dblclick")};
    // The number is the Qt::MouseButton value: 2 is the right button, and 4 in the next row is the
    // middle one.
    QTest::newRow("context") << int(QSystemTrayIcon::Context)
                             << QStringList{QStringLiteral("down 2")};
    QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick)
                            << QStringList{QStringLiteral("down 4")};
    QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << QStringList{};
}

void TestTrayIcon::activationsBecomeEvents()
{
    QFETCH(int, reason);
    QFETCH(QStringList, events);
    TTrayIcon tray(QIcon(), QStringLiteral("Kikrik"));
    QStringList seen;
    tray.OnClick = [&](TTrayIcon *sender) {
        // On a mismatch QCOMPARE returns from this lambda only, so "click" is not added either.
        QCOMPARE(sender, &tray);
        seen << QStringLiteral("click");
    };
    tray.OnDblClick = [&](TTrayIcon *) {
        seen << QStringLiteral("dblclick");
    };
    tray.OnMouseDown = [&](TTrayIcon *, Qt::MouseButton b) {
        seen << QStringLiteral("down %1").arg(int(b));
    };
    // What the desktop's tray reports arrives as the icon's activated signal.
    Q_EMIT tray.systemTrayIcon().activated(QSystemTrayIcon::ActivationReason(reason));
    // No event loop runs after the emit, so the callbacks must have run within it.
    QCOMPARE(seen, events);
}

void TestTrayIcon::menuOnlyWhileTaskbarWindowHidden()
{
    QWidget window;
    QMenu menu;
    menu.addAction(QStringLiteral("&Zobraziť kikrik"));
    TTrayIcon tray(QIcon(), QStringLiteral("Kikrik"));
    tray.setTaskbarWindow(&window);

    window.show();
    // Called directly, without the signal.
    tray.handleActivation(QSystemTrayIcon::Context); // no menu assigned: nothing at all
    QVERIFY(!menu.isVisible());
    tray.PopupMenu = &menu;
    tray.handleActivation(QSystemTrayIcon::Context);
    QVERIFY(!menu.isVisible());

    window.hide();
    tray.handleActivation(QSystemTrayIcon::Context);
    // Retries while events are processed, so the menu may appear a little later.
    QTRY_VERIFY(menu.isVisible());
}

void TestTrayIcon::minimizeAndRestoreHooks()
{
    QWidget window;
    window.show();
    TTrayIcon tray(QIcon(), QStringLiteral("Kikrik"));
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
    // The extra parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(seen, (QStringList{QStringLiteral("minimize"), QStringLiteral("restore")}));
}

// Supplies main() with the QApplication that widgets need.
QTEST_MAIN(TestTrayIcon)
#include "TestTrayIcon.moc"
