#pragma once

// Numeric texts and conversions shared by the list, the tag reader and the analysis run.
// Texts are read in the default QLocale's number format (QLocale::setDefault changes it;
// otherwise it is the user's locale). Callable from any thread as long as nobody changes
// the default locale meanwhile.

#include <QString>
#include <optional>

namespace services {

// The number a text holds in the locale's format: leading and trailing blanks ignored, an
// optional sign, group separators, a decimal separator and an exponent accepted. Empty,
// non-numeric, infinite and NaN texts give nullopt.
std::optional<double> ParseNumber(const QString& text);

// True when ParseNumber finds a number in `text` (the "is numeric" test of BPM texts).
bool IsNumeric(const QString& text);

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4), and
// checks the 16-bit range afterwards: nullopt outside -32768..32767 or for NaN.
std::optional<qint16> ToInt16(double value);
// ParseNumber, then ToInt16; nullopt for a non-numeric text.
std::optional<qint16> ToInt16(const QString& text);

// True for the characters a typed number may use as its decimal separator: ".", "," and the
// locale's decimal point. A box that takes a typed tempo holds no group separators.
bool IsTypedDecimalSeparator(QChar c);

// True when `text` is a typed number: the digits 0-9 with at most one decimal separator, and
// at least one digit; leading and trailing blanks are ignored. However many digits it has.
bool IsTypedNumber(const QString& text);

// The whole number that a typed number stands for: the digits before the first decimal
// separator, rounded by the digits after it with halves to the even neighbour ("128.50" -> 128,
// "129.5" -> 130, "128.51" -> 129, "128." -> 128, ".5" -> 0). The digits after a separator
// never multiply the value. Leading and trailing blanks are ignored. nullopt when the text
// holds anything but the digits 0-9 and one separator, holds no digit, or leaves qint64.
std::optional<qint64> TypedWholeNumber(const QString& text);

// The tempo a typed number stands for: its whole number (TypedWholeNumber) when that is 1 or
// more. A tempo of 0 is no tempo, so a number that is 0 or rounds to 0 ("0", "00", ".4") gives
// nullopt, as a text that is no number does.
std::optional<qint64> TypedTempo(const QString& text);

// True when a BPM text states a tempo once it is in an MP3 tag. The TBPM frame takes the text
// as the list shows it, and holds a whole number: a tag reader takes the whole number the text
// begins with (blanks, a sign, then the digits 0-9 up to the first other character: "128.7"
// -> 128, "0.6" -> 0, "0,400" -> 0), knowing nothing of the user's locale. The list reads the
// same text in the locale's format. The text states a tempo only when both readings are 1 or
// more, the list's number rounded with halves to the even neighbour as a typed tempo is; "0",
// "00", "0.0", "0.4", "-3", "1e-5" and texts that are no number state none.
bool IsTagTempo(const QString& text);

// The same for 32-bit integers (-2147483648..2147483647).
std::optional<qint32> ToInt32(double value);
std::optional<qint32> ToInt32(const QString& text);

// Rounds halves away from zero (2.5 -> 3, -2.5 -> -3).
double RoundHalfAwayFromZero(double value);

// The value as a whole number with at least two digits, halves rounded away from zero:
// 7.6 -> "08", 123.5 -> "124", -3.4 -> "-03".
QString FormatTwoDigits(double value);

}  // namespace services
