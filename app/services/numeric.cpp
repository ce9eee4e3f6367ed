/*
 * Turns texts into numbers in two ways. ParseNumber reads the default locale's format, and
 * IsNumeric and the 16-bit and 32-bit conversions build on it, rounding through RoundToEven.
 * TypedSeparatorAt and TypedWholeNumber read a typed number one character at a time and round on
 * its digits, never through a double. IsTagTempo checks a text against both the locale reading and
 * a tag reader's leading-digits reading.
 */
#include "numeric.h"

#include <QLocale>
#include <algorithm>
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

// Where the decimal separator of a typed number stands (-1: none); nullopt when `t` is not a
// typed number.
std::optional<qsizetype> TypedSeparatorAt(const QString& t) {
    // -1 until a separator is met.
    qsizetype separator = -1;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) continue;
        // Only the first separator is taken; a second one falls through to nullopt, so "1.2.3" is
        // no typed number.
        if (separator < 0 && IsTypedDecimalSeparator(c)) {
            separator = i;
            continue;
        }
        return std::nullopt;
    }
    // An empty text, or a lone separator such as "." (size 1, separator at 0), holds no digit.
    if (t.size() == (separator < 0 ? 0 : 1)) return std::nullopt;  // no digit
    return separator;
}

}  // namespace

std::optional<double> ParseNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    // A default-constructed QLocale follows QLocale::setDefault, so every caller reads the same
    // format.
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

bool IsTypedDecimalSeparator(QChar c) {
    // The locale's decimal point is compared as text because QLocale gives it as a QString.
    return c == QLatin1Char('.') || c == QLatin1Char(',') || QString(c) == QLocale().decimalPoint();
}

bool IsTypedNumber(const QString& text) {
    return TypedSeparatorAt(text.trimmed()).has_value();
}

std::optional<qint64> TypedWholeNumber(const QString& text) {
    const QString t = text.trimmed();
    const std::optional<qsizetype> separatorAt = TypedSeparatorAt(t);
    if (!separatorAt) return std::nullopt;
    const qsizetype separator = *separatorAt;
    const QString whole = separator < 0 ? t : t.left(separator);
    const QString fraction = separator < 0 ? QString() : t.mid(separator + 1);

    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    bool fits = true;
    // A text like ".5" has no whole part and counts as 0; digits beyond qint64 make toLongLong
    // fail, and the result is nullopt.
    qint64 value = whole.isEmpty() ? 0 : whole.toLongLong(&fits);
    if (!fits) return std::nullopt;
    // Rounded on the digits themselves, so no binary fraction shifts a half.
    bool up = false;
    if (!fraction.isEmpty()) {
        const QChar first = fraction.at(0);
        // A first fraction digit of 6 to 9 rounds up whatever follows.
        if (first > QLatin1Char('5')) {
            up = true;
        } else if (first == QLatin1Char('5')) {
            const bool moreThanHalf = std::any_of(fraction.begin() + 1, fraction.end(),
                                                  [](QChar c) { return c != QLatin1Char('0'); });
            // Exactly a half (5 and then only zeros) goes to the even neighbour: "129.5" becomes
            // 130, and "128.50" stays 128.
            up = moreThanHalf || value % 2 != 0;
        }
    }
    if (up) {
        // Rounding qint64's largest value up would overflow, so it gives nullopt instead.
        if (value == kLargest) return std::nullopt;
        ++value;
    }
    return value;
}

std::optional<qint64> TypedTempo(const QString& text) {
    const std::optional<qint64> whole = TypedWholeNumber(text);
    // A typed 0, or a value that rounds to 0, is no tempo.
    if (!whole || *whole < 1) return std::nullopt;
    return whole;
}

bool IsTagTempo(const QString& text) {
    const std::optional<double> value = ParseNumber(text);
    if (!value || std::nearbyint(*value) < 1) return false;
    // The whole number a tag reader takes from the start of the text: it is 1 or more when no
    // minus sign comes before its digits and one of them is not 0.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    // A minus sign before the digits makes the tag reader's number negative or 0.
    if (i < text.size() && text.at(i) == QLatin1Char('-')) return false;
    if (i < text.size() && text.at(i) == QLatin1Char('+')) ++i;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A non-digit before any nonzero digit ends the number at 0: "0.6" and "0,400" stop at
        // their separator.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        // The first nonzero digit settles it: "128.7" returns true at its '1'.
        if (c != QLatin1Char('0')) return true;
    }
    // Only zeros, or no digit at all, reads as 0.
    return false;
}

double RoundHalfAwayFromZero(double value) {
    // std::round rounds halves away from zero whatever the rounding mode is, unlike nearbyint.
    return std::round(value);
}

QString FormatTwoDigits(double value) {
    const double r = RoundHalfAwayFromZero(value);
    // The sign is taken off before padding so that it lands before the zeros: -3.4 rounds to -3,
    // becomes "3", then "03", then "-03". -0.4 rounds to -0.0, which is not below 0, so it gives
    // "00".
    const QString digits =
        QString::number(std::fabs(r), 'f', 0).rightJustified(2, QLatin1Char('0'));
    return (r < 0 ? QStringLiteral("-") : QString()) + digits;
}

}  // namespace services
