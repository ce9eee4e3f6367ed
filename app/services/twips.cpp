/*
 * Converts pixel measures to twips and back at a given DPI, rounding with nearbyint and clamping
 * to the 32-bit range; LogicalDpi supplies that DPI. Example: 150 pixels at 96 DPI give 150 × 1440
 * / 96 = 2250 twips.
 */
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <limits>

namespace services {

namespace {

constexpr double kTwipsPerInch = 1440.0;

// NaN gives 0 and out-of-range values saturate, so the cast only ever sees a value qint32 can
// hold.
qint32 ClampToInt32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::nearbyint(v);
    if (r <= std::numeric_limits<qint32>::min()) return std::numeric_limits<qint32>::min();
    if (r >= std::numeric_limits<qint32>::max()) return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(r);
}

}  // namespace

double LogicalDpi(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return 96.0;
    const double dpi = screen->logicalDotsPerInch();
    return dpi > 0 ? dpi : 96.0;
}

qint32 PixelsToTwips(double pixels, double dpi) {
    return ClampToInt32(pixels * kTwipsPerInch / dpi);
}

int TwipsToPixels(double twips, double dpi) {
    return ClampToInt32(twips * dpi / kTwipsPerInch);
}

}  // namespace services
