/*
 * Strips unwanted characters from an editable text control in place. FilterText walks the text one
 * index at a time. It keeps the digits and the first accepted separator and minus sign, and
 * rewrites the control for each character it drops. The file-level flag is set by FilterGuard for
 * the whole run, so a call that arrives from the control's change signals returns without touching
 * the text. TextAccess hides which of the four control kinds is being edited.
 */
#include "numericinput.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

#include "numeric.h"
#include "seams.h"

namespace services {

namespace {

const QString kMsgTitleNumbersOnly = QStringLiteral("Numbers Only");
const QString kMsgTextNumbersOnly =
    QStringLiteral("You can only enter numeric values in this field, ");
const QString kMsgTextWithDecimal = QStringLiteral("including a");
const QString kMsgTextWithoutDecimal = QStringLiteral("with no");
const QString kMsgTextDecimalPoint = QStringLiteral(" decimal point");

// Shared by every control; a plain bool, as the filter runs on the user-interface thread only.
bool m_bInNumericFilter = false;

// Clears the flag on every return path of FilterText.
class FilterGuard {
public:
    FilterGuard() { m_bInNumericFilter = true; }
    ~FilterGuard() { m_bInNumericFilter = false; }
    FilterGuard(const FilterGuard&) = delete;
    FilterGuard& operator=(const FilterGuard&) = delete;
};

// Reads and writes the text of the control kinds the filter serves.
class TextAccess {
public:
    // These four classes do not derive from one another, so at most one cast succeeds.
    explicit TextAccess(QWidget* w)
        : m_line(qobject_cast<QLineEdit*>(w)),
          m_combo(qobject_cast<QComboBox*>(w)),
          m_rich(qobject_cast<QTextEdit*>(w)),
          m_plain(qobject_cast<QPlainTextEdit*>(w)) {}

    bool Supported() const {
        // A drop-down-only combo box is refused because its text is not typed.
        return m_line || (m_combo && m_combo->isEditable()) || m_rich || m_plain;
    }

    QString Text() const {
        if (m_line) return m_line->text();
        if (m_combo) return m_combo->currentText();
        if (m_rich) return m_rich->toPlainText();
        // Reached only for a plain text edit; callers test Supported first.
        return m_plain->toPlainText();
    }

    // Sets the text and puts the caret at its end.
    void SetTextCaretAtEnd(const QString& text) const {
        if (m_line) {
            m_line->setText(text);
            m_line->setCursorPosition(int(text.size()));
        } else if (m_combo) {
            m_combo->setEditText(text);
            if (QLineEdit* edit = m_combo->lineEdit()) edit->setCursorPosition(int(text.size()));
        } else if (m_rich) {
            m_rich->setPlainText(text);
            m_rich->moveCursor(QTextCursor::End);
        } else {
            m_plain->setPlainText(text);
            m_plain->moveCursor(QTextCursor::End);
        }
    }

private:
    QLineEdit* m_line;
    QComboBox* m_combo;
    QTextEdit* m_rich;
    QPlainTextEdit* m_plain;
};

// Keeps the digits 0-9, the first decimal separator when `isDecimal` is given and the first
// minus sign when `allowMinus`.
void FilterText(QWidget* control, bool (*isDecimal)(QChar), bool allowMinus, bool showMessage) {
    if (!control) return;
    const TextAccess access(control);
    if (!access.Supported()) return;
    // Tested after Supported, so a nested call for any control returns here before the guard is
    // built.
    if (m_bInNumericFilter) return;
    const FilterGuard guard;

    // The starting length only bounds the loop; each pass checks the current text.
    const qsizetype n = access.Text().size();
    qsizetype decimalAt = -1;
    qsizetype minusAt = -1;
    bool messageShown = false;
    for (qsizetype i = 0; i < n; ++i) {
        // The text is read afresh each time: writing it raises the control's own signals.
        const QString text = access.Text();
        if (i >= text.size()) break;
        const QChar c = text[i];
        // The position of the first separator is recorded before the digit test, so that separator
        // is kept. Later separators are removed because their index differs.
        if (isDecimal && decimalAt < 0 && isDecimal(c)) decimalAt = i;
        // The first minus sign is kept wherever it stands: "12-3" stays as it is.
        if (allowMinus && minusAt < 0 && c == QLatin1Char('-')) minusAt = i;
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digit || i == decimalAt || i == minusAt) continue;

        // The text written back omits index i, and the caret moves to the end.
        access.SetTextCaretAtEnd(text.left(i) + text.mid(i + 1));
        // Steps back so that the character that moved into index i is examined next: for "a1", the
        // 'a' goes and the '1' is then read at 0.
        --i;
        // At most one message per call, after the first removal.
        if (showMessage && !messageShown) {
            messageShown = true;
            ShowNumbersOnlyMessage(control, isDecimal != nullptr);
        }
    }
}

bool IsPoint(QChar c) {
    return c == QLatin1Char('.');
}

}  // namespace

void ShowNumbersOnlyMessage(QWidget* control, bool allowDecimal) {
    // The control's window is the parent; a null control gives the message no parent.
    MsgBox(QMessageBox::Information, kMsgTitleNumbersOnly,
           kMsgTextNumbersOnly + (allowDecimal ? kMsgTextWithDecimal : kMsgTextWithoutDecimal) +
               kMsgTextDecimalPoint,
           QMessageBox::Ok, control ? control->window() : nullptr);
}

bool IsInNumericFilter() {
    return m_bInNumericFilter;
}

void FilterNumericInput(QWidget* control, bool allowDecimal, bool allowMinus, bool showMessage) {
    // A decimal point here is '.' only; FilterTypedNumber also accepts ',' and the locale's point.
    FilterText(control, allowDecimal ? &IsPoint : nullptr, allowMinus, showMessage);
}

void FilterTypedNumber(QWidget* control, bool showMessage) {
    FilterText(control, &IsTypedDecimalSeparator, false, showMessage);
}

}  // namespace services
