/*
 * Gives boxes one shared proxy style, made at first use and owned by the application, so that they
 * all draw on the same map of icons.
 */
#include "IconKeepingStyle.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QStyleFactory>

namespace {

QStyle *sharedStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        // A new style of the same name, because a proxy style takes ownership of its base and must
        // not take the application's own.
        style = new IconKeepingStyle(QStyleFactory::create(qApp->style()->name()));
        style->setParent(qApp);
    }
    return style;
}

} // namespace

void IconKeepingStyle::applyTo(QWidget *box)
{
    box->setStyle(sharedStyle());
    if (auto *buttons = box->findChild<QDialogButtonBox *>())
        buttons->setStyle(sharedStyle());
}

QIcon IconKeepingStyle::standardIcon(StandardPixmap icon, const QStyleOption *option,
                                     const QWidget *widget) const
{
    // An option can affect the icon but is not part of the key, so such calls bypass the map.
    if (option)
        return QProxyStyle::standardIcon(icon, option, widget);
    const auto direction = widget ? widget->layoutDirection() : qApp->layoutDirection();
    // Left-to-right and right-to-left icons may differ, so each direction has its own entry.
    const auto key = std::pair(int(icon), int(direction));
    auto kept = m_icons.find(key);
    if (kept == m_icons.end())
        kept = m_icons.emplace(key, QProxyStyle::standardIcon(icon, option, widget)).first;
    return kept->second;
}
