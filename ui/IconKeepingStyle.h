#pragma once

#include <QProxyStyle>

#include <map>
#include <utility>

class QWidget;

// The application's style, except that each standard icon is made once. Qt's own style loads
// a standard icon anew at each call, and every icon that is painted leaves its pixmaps in Qt's
// pixmap cache under keys of its own: each new alarm box added its icons' pixmaps again, and
// they stayed until the cache was full.
class IconKeepingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    // Gives a box, and its buttons, the program's one such style. A style set on a widget
    // does not pass to its children: the buttons take their icons from the button box's.
    static void applyTo(QWidget *box);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option,
                       const QWidget *widget) const override;

private:
    mutable std::map<std::pair<int, int>, QIcon> m_icons;
};
