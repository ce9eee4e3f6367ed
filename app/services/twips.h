#pragma once

// Window sizes and positions are kept in twips (1440 to the inch) at the screen's logical
// DPI, so stored geometry and the layout rules keep their numbers. Conversions round to the
// nearest whole number, halves to even. User-interface thread only.

#include <QtGlobal>

class QWidget;

namespace services {

// Logical DPI of the widget's screen (the primary screen when `widget` is null or has none);
// 96 when there is no screen at all.
double LogicalDpi(const QWidget* widget = nullptr);

qint32 PixelsToTwips(double pixels, double dpi);
int TwipsToPixels(double twips, double dpi);

}  // namespace services
