#pragma once

// Keeps a text control numeric while the user types. User-interface thread only.

class QWidget;

namespace services {

// Removes every character that is not a digit from the text of a QLineEdit, an editable
// QComboBox, a QTextEdit or a QPlainTextEdit, keeping the first decimal point when
// `allowDecimal` and the first minus sign (wherever it stands) when `allowMinus`. The caret
// moves to the end after a removal. With `showMessage`, the "Numbers Only" message is shown
// at most once per call. Other widgets and drop-down-only combo boxes are left alone. Calls
// made while the filter runs (from the control's own change signals) return at once.
void FilterNumericInput(QWidget* control, bool allowDecimal, bool allowMinus, bool showMessage);

// For boxes that take a typed whole number (a tempo): like FilterNumericInput with a decimal
// point allowed and no minus sign, where the point kept is the first typed decimal separator
// (".", "," or the locale's, IsTypedDecimalSeparator in numeric.h). Such a box is read with
// TypedWholeNumber, so the digits typed after the separator round the number instead of
// multiplying it. The message, when shown, says "including a decimal point".
void FilterTypedNumber(QWidget* control, bool showMessage);

// The filter's "Numbers Only" message for `control`, worded for a box that takes a decimal
// point or not. Also for a box that refuses a typed value as no number when it is committed.
void ShowNumbersOnlyMessage(QWidget* control, bool allowDecimal);

// True while FilterNumericInput or FilterTypedNumber runs.
bool IsInNumericFilter();

}  // namespace services
