#pragma once

// A level meter of the main window: a picture box the analysis run draws one bar into, a
// filled rectangle from the left edge whose width is a fraction of the meter's width.
// User-interface thread only.

#include <QColor>
#include <QWidget>

namespace mainwindow {

class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    // Clears the drawing (the meter shows its background only).
    void Cls();
    // Draws the bar: a solid rectangle in `color` from the left edge over `fraction` (clamped
    // to 0..1) of the width, the full height. Replaces what was drawn.
    void DrawBar(double fraction, const QColor& color);

    // What is drawn now (0 and an invalid colour after Cls()).
    double barFraction() const { return m_fraction; }
    QColor barColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0.0;
    QColor m_color;
};

}  // namespace mainwindow
