#include "numeric.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace services {

namespace {

template <typename Int>
std::optional<Int> RoundToEven(double value) {
    if (std::isnan(value)) return std::nullopt;
    // nearbyint uses the default rounding mode, round-half-to-even.
    const double r = std::nearbyint(value);
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(r);
}

}  // namespace

std::optional<double> ParseNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = QLocale().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool IsNumeric(const QString& text) {
    return ParseNumber(text).has_value();
}

std::optional<qint16> ToInt16(double value) {
    return RoundToEven<qint16>(value);
}

std::optional<qint16> ToInt16(const QString& text) {
    const std::optional<double> v = ParseNumber(text);
    if (!v) return std::nullopt;
    return ToInt16(*v);
}

std::optional<qint32> ToInt32(double value) {
    return RoundToEven<qint32>(value);
}

std::optional<qint32> ToInt32(const QString& text) {
    const std::optional<double> v = ParseNumber(text);
    if (!v) return std::nullopt;
    return ToInt32(*v);
}

double RoundHalfAwayFromZero(double value) {
    return std::round(value);
}

QString FormatTwoDigits(double value) {
    const double r = RoundHalfAwayFromZero(value);
    const QString digits =
        QString::number(std::fabs(r), 'f', 0).rightJustified(2, QLatin1Char('0'));
    return (r < 0 ? QStringLiteral("-") : QString()) + digits;
}

}  // namespace services
