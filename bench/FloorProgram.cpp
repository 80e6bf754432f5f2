// The least a Qt Widgets program with a window and a tray icon costs: one label in a window
// and an icon in the tray. The desktop bench sets Kikrik's start-up and memory against it.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("00:00:00"));
    label.setWindowTitle(QStringLiteral("Floor"));
    label.resize(177, 241);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkRed);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    label.show();
    return app.exec();
}
