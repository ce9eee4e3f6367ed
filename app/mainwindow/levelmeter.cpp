/*
 * Keeps the bar's fraction and colour as the meter's state; Cls and DrawBar replace that state and
 * ask for a repaint, and paintEvent draws the styled background first and then the bar over it.
 */
#include "levelmeter.h"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace mainwindow {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void LevelMeter::Cls() {
    m_fraction = 0.0;
    m_color = QColor();
    update();
}

void LevelMeter::DrawBar(double fraction, const QColor& color) {
    // A NaN or infinite fraction is stored as 0, so nothing is drawn; finite values are clamped,
    // so 1.7 becomes 1.0 and -0.2 becomes 0.
    m_fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    m_color = color;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Style sheets (skins) draw the background and border.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // An invalid colour, as Cls leaves it, or a zero fraction leaves only the background.
    if (!m_color.isValid() || m_fraction <= 0.0) return;
    // The width is rounded to the nearest pixel: a fraction of 0.5 on a 201-pixel meter gives 101
    // pixels.
    const int w = static_cast<int>(std::lround(m_fraction * width()));
    painter.fillRect(QRect(0, 0, w, height()), m_color);
}

}  // namespace mainwindow
