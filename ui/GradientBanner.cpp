#include "GradientBanner.h"

#include <QPainter>

GradientBanner::GradientBanner(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(text);
}

void GradientBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Shaded line by line, as the old gradient button did, rather than with a smooth gradient
    // that would look different on every style.
    const QColor top(0xc0, 0xc0, 0xc0);
    const QColor bottom(0x80, 0x80, 0x80);
    const int lines = height();
    for (int y = 0; y < lines; ++y) {
        const double f = lines > 1 ? double(y) / (lines - 1) : 0.0;
        painter.setPen(QColor::fromRgbF(top.redF() + (bottom.redF() - top.redF()) * f,
                                        top.greenF() + (bottom.greenF() - top.greenF()) * f,
                                        top.blueF() + (bottom.blueF() - top.blueF()) * f));
        painter.drawLine(0, y, width() - 1, y);
    }
    // Window-text colour although the control is disabled: it is a banner, not a greyed-out
    // button.
    painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
