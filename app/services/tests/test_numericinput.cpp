/*
 * Tests check the input filters that strip non-numeric characters from an editing control in
 * place. FilterNumericInput takes three flags: whether one decimal point is allowed, whether a
 * minus sign is allowed, and whether to show the Numbers Only message. FilterTypedNumber keeps the
 * first separator of either kind, so the fraction of a typed tempo survives. The filters act on
 * line edits, editable combo boxes and both kinds of text edit, and leave other controls
 * unchanged. They also guard against reentry from the change signals raised by their own edits.
 * MessageRecorder catches any message box instead of showing it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "numeric.h"
#include "numericinput.h"
#include "seamrecorders.h"

using namespace services;
using namespace testsupport;

TEST(FilterNumericInput, Table) {
    struct Case {
        const char* in;
        bool decimal;
        bool minus;
        const char* out;
    } const cases[] = {
        {"12.5.3", true, true, "12.53"},
        {"-5-3", true, true, "-53"},
        {"5-3", true, true, "5-3"},  // the first minus sign stays wherever it stands
        {"1a2b", false, false, "12"},
        {"12.5", false, false, "125"},
        {"-12", false, false, "12"},
        {"-12", false, true, "-12"},
        {"..5", true, false, ".5"},
        {"abc", true, true, ""},
        {"", true, true, ""},
        {"120", false, false, "120"},
        {" 1 2 ", false, false, "12"},
        {"\u0661\u0662", false, false, ""},  // other scripts' digits are not 0-9
    };
    // Only the first decimal point survives, so 12.5.3 becomes 12.53. Only the first minus
    // survives, wherever it stands. With a flag off, that character is removed like any letter.
    // Spaces and digits from other scripts are removed too.
    for (const Case& c : cases) {
        QLineEdit edit(QString::fromUtf8(c.in));
        MessageRecorder rec;
        FilterNumericInput(&edit, c.decimal, c.minus, false);
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.out)) << c.in;
        EXPECT_TRUE(rec.shown.isEmpty());
    }
}

// With the message flag on, the message appears once per call however many characters were
// removed. Its wording depends on the decimal flag. The cursor ends at 3, just after the kept
// "123".
TEST(FilterNumericInput, MessageAtMostOncePerCall) {
    for (const bool decimal : {false, true}) {
        QLineEdit edit(QStringLiteral("1a2b3c"));
        MessageRecorder rec;
        FilterNumericInput(&edit, decimal, false, true);
        EXPECT_EQ(edit.text(), QStringLiteral("123"));
        ASSERT_EQ(rec.shown.size(), 1);
        EXPECT_EQ(rec.shown[0].icon, QMessageBox::Information);
        EXPECT_EQ(rec.shown[0].title, QStringLiteral("Numbers Only"));
        EXPECT_EQ(
            rec.shown[0].text,
            decimal
                ? QStringLiteral(
                      "You can only enter numeric values in this field, including a decimal point")
                : QStringLiteral(
                      "You can only enter numeric values in this field, with no decimal point"));
        EXPECT_EQ(edit.cursorPosition(), 3);
    }
    QLineEdit clean(QStringLiteral("128"));
    MessageRecorder rec;
    FilterNumericInput(&clean, false, false, true);
    // Text that needs no change shows no message.
    EXPECT_TRUE(rec.shown.isEmpty());
}

// Typing a tempo with a decimal separator keeps the separator, so the digits typed after it
// are read as a fraction, never as more whole digits.
TEST(FilterTypedNumber, KeepsTheFirstDecimalSeparator) {
    // Each result is also read back with TypedWholeNumber. So 12.5.3 filters to 12.53 and stands
    // for 13, and 1,2.3 keeps its comma, reads as 1,23 and stands for 1.
    struct Case {
        const char* in;
        const char* out;
        qint64 whole;  // what the box then stands for; -1: nothing
    } const cases[] = {
        {"128.50", "128.50", 128},
        {"128,5", "128,5", 128},
        {"129.5", "129.5", 130},
        {"12a3.5", "123.5", 124},
        {"12.5.3", "12.53", 13},
        {"1,2.3", "1,23", 1},
        {"-5", "5", 5},
        {"128.", "128.", 128},
        {".5", ".5", 0},
        {"abc", "", -1},
        {"96", "96", 96},
    };
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        QLineEdit edit(QString::fromUtf8(c.in));
        MessageRecorder rec;
        FilterTypedNumber(&edit, false);
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(TypedWholeNumber(edit.text()).value_or(-1), c.whole) << c.in;
        EXPECT_TRUE(rec.shown.isEmpty());
    }
    QLocale::setDefault(saved);

    QLineEdit edit(QStringLiteral("1x2.5"));
    MessageRecorder rec;
    // Only the second flag is passed here, and it turns the message on. The message uses the
    // wording that allows a decimal point.
    FilterTypedNumber(&edit, true);
    EXPECT_EQ(edit.text(), QStringLiteral("12.5"));
    ASSERT_EQ(rec.shown.size(), 1);
    EXPECT_EQ(rec.shown[0].text,
              QStringLiteral(
                  "You can only enter numeric values in this field, including a decimal point"));
}

// An editable combo box is filtered through its edit text, and text edits through their plain
// text. The QTextEdit cursor ends after the kept "98", at 2.
TEST(FilterNumericInput, ServesEditableComboBoxesAndTextEdits) {
    QComboBox combo;
    combo.setEditable(true);
    combo.setEditText(QStringLiteral("1x2.5"));
    FilterNumericInput(&combo, true, false, false);
    EXPECT_EQ(combo.currentText(), QStringLiteral("12.5"));

    QTextEdit rich;
    rich.setPlainText(QStringLiteral("9q8"));
    FilterNumericInput(&rich, false, false, false);
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("98"));
    EXPECT_EQ(rich.textCursor().position(), 2);

    QPlainTextEdit plain;
    plain.setPlainText(QStringLiteral("7-7"));
    FilterNumericInput(&plain, false, false, false);
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("77"));
}

TEST(FilterNumericInput, LeavesOtherControlsAlone) {
    QComboBox dropDown;
    dropDown.addItems({QStringLiteral("a1"), QStringLiteral("b2")});
    QCheckBox check(QStringLiteral("x1"));
    QLabel label(QStringLiteral("y2"));
    MessageRecorder rec;
    // A non-editable combo box, a check box, a label or a null pointer is left unchanged with no
    // message. The reentry flag is clear afterward.
    FilterNumericInput(&dropDown, false, false, true);
    FilterNumericInput(&check, false, false, true);
    FilterNumericInput(&label, false, false, true);
    FilterNumericInput(nullptr, false, false, true);
    EXPECT_EQ(dropDown.currentText(), QStringLiteral("a1"));
    EXPECT_EQ(check.text(), QStringLiteral("x1"));
    EXPECT_EQ(label.text(), QStringLiteral("y2"));
    EXPECT_TRUE(rec.shown.isEmpty());
    EXPECT_FALSE(IsInNumericFilter());
}

TEST(FilterNumericInput, ChangeSignalsDoNotReenter) {
    // The program filters from the box's own change signal, which the filter's edits raise again.
    QLineEdit edit;
    int calls = 0, reentered = 0;
    QObject::connect(&edit, &QLineEdit::textChanged, [&] {
        ++calls;
        if (IsInNumericFilter()) ++reentered;
        FilterNumericInput(&edit, true, true, true);
    });
    MessageRecorder rec;
    edit.setText(QStringLiteral("1a2b3c.4.5"));
    EXPECT_EQ(edit.text(), QStringLiteral("123.45"));
    EXPECT_EQ(calls, 5);      // the typed text, then one per removal
    EXPECT_EQ(reentered, 4);  // every removal came back while the filter ran, and returned at once
    EXPECT_EQ(rec.shown.size(), 1);
    EXPECT_FALSE(IsInNumericFilter());
}
