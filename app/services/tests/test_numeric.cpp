/*
 * Tests check the number helpers in services against the default QLocale, which DefaultLocale
 * changes for one scope. IsNumeric and ParseNumber follow the locale's own separators.
 * TypedWholeNumber, IsTypedNumber and TypedTempo accept ".", "," and the locale's decimal point as
 * separators and round halves to even. ToInt16 and ToInt32 also round halves to even, and return
 * nothing for values out of range. FormatTwoDigits rounds halves away from zero and pads to two
 * digits. IsNewerVersion compares dotted version texts part by part as numbers.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "numeric.h"
#include "version.h"

using namespace services;

namespace {

// Puts the default number format back at the end of a test.
struct DefaultLocale {
    // The current default is saved before the new one is set, and the destructor puts it back.
    // This way a test that stops at a failed ASSERT still leaves the global locale as it found it.
    explicit DefaultLocale(const QLocale& l) : saved(QLocale()) { QLocale::setDefault(l); }
    ~DefaultLocale() { QLocale::setDefault(saved); }
    QLocale saved;
};

}  // namespace

TEST(IsNumeric, EnglishNumberFormat) {
    DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // In the US format the comma groups thousands, so 1,234 counts as a number. Surrounding
    // spaces, a sign, a leading point and an exponent are also accepted.
    for (const char* yes : {"120", " 120 ", "-5", "+5", "120.5", ".5", "1e3", "1,234", "0"})
        EXPECT_TRUE(IsNumeric(QString::fromUtf8(yes))) << yes;
    // A lone sign, inf, nan, a second point or inner spaces make the text no number.
    for (const char* no : {"", " ", "-", "abc", "12a", "1.2.3", "inf", "nan", "12 5"})
        EXPECT_FALSE(IsNumeric(QString::fromUtf8(no))) << no;
}

TEST(IsNumeric, FollowsTheLocaleDecimalSeparator) {
    // Under the German format the comma is the decimal separator and a point is refused, so 120.5
    // fails.
    DefaultLocale locale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(IsNumeric(QStringLiteral("120,5")));
    EXPECT_DOUBLE_EQ(*ParseNumber(QStringLiteral("120,5")), 120.5);
    EXPECT_FALSE(IsNumeric(QStringLiteral("120.5")));
    // 127.5 lies halfway, and halves go to the even neighbor, 128.
    EXPECT_EQ(ToInt16(QStringLiteral("127,5")), qint16(128));
}

// A typed number's digits after its decimal separator round it; they never multiply it. The
// same in every number format: "." and "," are both separators, and so is the locale's own.
TEST(TypedWholeNumber, DigitsAfterTheSeparatorRoundHalvesToEven) {
    // An empty optional means the text is not a plain, unsigned whole number that fits in qint64.
    struct Case {
        const char* in;
        std::optional<qint64> want;
    } const cases[] = {
        {"128", 128},
        {"128.50", 128},
        {"128.5", 128},
        {"129.5", 130},
        {"128.49", 128},
        {"128.51", 129},
        {"128.500001", 129},
        {"128.4999999", 128},
        {"128.", 128},
        {"128,5", 128},
        {"129,50", 130},
        {".5", 0},
        {".51", 1},
        {",7", 1},
        {"0128", 128},
        {" 96 ", 96},
        {"40000", 40000},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775807.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {" ", std::nullopt},
        {"12a", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,2.3", std::nullopt},
        {"-5", std::nullopt},
        {"1e3", std::nullopt},
        {"12 5", std::nullopt},
    };
    // Each case runs under three formats. For example, 128.50 has the fraction .50, an exact half,
    // so it rounds to the even 128. 129.5 goes to 130, and 128.500001 is just above half and gives
    // 129. A sign, an exponent, a second separator, or a value that rounds past the qint64 maximum
    // gives nothing.
    for (const QLocale& l : {QLocale(QLocale::English, QLocale::UnitedStates),
                             QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        DefaultLocale locale(l);
        for (const Case& c : cases)
            EXPECT_EQ(TypedWholeNumber(QString::fromUtf8(c.in)), c.want)
                << c.in << " " << l.name().toStdString();
    }
}

// Whether a text is a typed number does not hang on its length: a whole number too large
// for TypedWholeNumber is still a number (a box reports it as too large, not as no number);
// and a typed number of 0, or one that rounds to 0, is no tempo.
TEST(TypedTempo, NumbersOfAnyLengthAndTheTempoTheyStandFor) {
    // number is what IsTypedNumber says, and tempo is what TypedTempo gives. A tempo is missing
    // for 0, for anything that rounds to 0 (0.5 rounds to the even 0), and for values beyond
    // qint64. Such long texts still count as numbers.
    struct Case {
        const char* in;
        bool number;
        std::optional<qint64> tempo;
    } const cases[] = {
        {"128", true, 128},
        {"128.50", true, 128},
        {" 1 ", true, 1},
        {".51", true, 1},
        {",5", true, std::nullopt},
        {"0", true, std::nullopt},
        {"00", true, std::nullopt},
        {"0000000000000000000000000", true, std::nullopt},
        {".4", true, std::nullopt},
        {"0.5", true, std::nullopt},
        {"0.", true, std::nullopt},
        {"32768", true, 32768},
        {"9223372036854775807", true, std::numeric_limits<qint64>::max()},
        {"9223372036854775808", true, std::nullopt},
        {"12345678901234567890", true, std::nullopt},
        {"00000000000000000000128", true, 128},
        {"12345678901234567890.5", true, std::nullopt},
        {"", false, std::nullopt},
        {" ", false, std::nullopt},
        {".", false, std::nullopt},
        {",", false, std::nullopt},
        {"1.2.3", false, std::nullopt},
        {"12a", false, std::nullopt},
        {"-5", false, std::nullopt},
    };
    DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        const QString in = QString::fromUtf8(c.in);
        EXPECT_EQ(IsTypedNumber(in), c.number) << c.in;
        EXPECT_EQ(TypedTempo(in), c.tempo) << c.in;
    }
}

TEST(TypedWholeNumber, TheLocalesOwnDecimalPointIsASeparatorToo) {
    // Egyptian Arabic uses a decimal point that is neither "." nor ",". The two asserts stop the
    // test if the locale data says otherwise.
    DefaultLocale locale(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString point = QLocale().decimalPoint();
    ASSERT_NE(point, QStringLiteral("."));
    ASSERT_NE(point, QStringLiteral(","));
    EXPECT_TRUE(IsTypedDecimalSeparator(point.at(0)));
    EXPECT_EQ(TypedWholeNumber(QStringLiteral("127") + point + QStringLiteral("5")), 128);
    EXPECT_EQ(TypedWholeNumber(QStringLiteral("127.5")), 128);
    EXPECT_FALSE(IsTypedDecimalSeparator(QLatin1Char('-')));
}

// Doubles are rounded half to even before the range check. So 32767.5, which rounds to 32768,
// fails, while -32768.5, which rounds to -32768, fits. NaN gives no value.
TEST(ToInt16, HalvesToEvenAndRangeErrors) {
    struct Case {
        double in;
        std::optional<qint16> want;
    } const cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-2.5, -2},
        {120.49, 120},
        {127.5, 128},
        {32767.0, 32767},
        {32767.4, 32767},
        {32767.5, std::nullopt},
        {-32768.0, -32768},
        {-32768.5, -32768},
        {-32768.51, std::nullopt},
        {1e9, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ToInt16(c.in), c.want) << c.in;
    DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Text is parsed first and then rounded the same way: 64.5 gives the even 64.
    EXPECT_EQ(ToInt16(QStringLiteral(" 64.5 ")), qint16(64));
    EXPECT_EQ(ToInt16(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(ToInt16(QStringLiteral("40000")), std::nullopt);
    // 40000 is beyond qint16 but fits qint32. 3e9 is beyond qint32.
    EXPECT_EQ(ToInt32(QStringLiteral("40000")), qint32(40000));
    EXPECT_EQ(ToInt32(3e9), std::nullopt);
}

// Unlike ToInt16, halves go away from zero here: 6.5 gives 07 and -2.5 gives -03. Three-digit
// results are not cut short.
TEST(FormatTwoDigits, HalvesAwayFromZeroAndTwoDigits) {
    struct Case {
        double in;
        const char* want;
    } const cases[] = {
        {7.6, "08"},   {7.5, "08"},    {6.5, "07"},    {0.0, "00"},   {0.4, "00"},   {9.49, "09"},
        {99.5, "100"}, {123.5, "124"}, {128.0, "128"}, {-3.4, "-03"}, {-2.5, "-03"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTwoDigits(c.in), QString::fromUtf8(c.want)) << c.in;
    EXPECT_EQ(RoundHalfAwayFromZero(2.5), 3.0);
    EXPECT_EQ(RoundHalfAwayFromZero(-2.5), -3.0);
}

// A case is true only when b is strictly newer than a. Parts compare as numbers, so 2.10.0 is
// newer than 2.9.9 and leading zeros do not matter. An empty text, an empty or non-numeric part,
// or a part beyond 32 bits gives false. A fourth part is ignored.
TEST(IsNewerVersion, Table) {
    DefaultLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } const cases[] = {
        {"2.2.61", "2.2.62", true},
        {"2.2.62", "2.2.61", false},
        {"2.2.61", "2.2.61", false},
        {"2.9.9", "2.10.0", true},  // parts compare as numbers
        {"2.10.0", "2.9.9", false},
        {"2.02.0061", "2.2.61", false},  // different texts, equal numbers
        {"2.2", "2.2.1", false},         // part 3 missing on one side
        {"2.2.1", "2.2", false},
        {"2", "3.0.0", true},  // part 1 decides
        {"3", "2.0.0", false},
        {"2", "2.0.0", false},
        {"1.2.3.4", "1.2.3.5", false},  // a fourth part is ignored
        {"1.2.3.4", "1.2.4.0", true},
        {"", "2.2.61", false},
        {"2.2.61", "", false},
        {"2.2b.61", "2.2.62", false},
        {"2.2.61", "2.2.6x", false},
        {".2.61", "1.2.61", false},            // part 1 empty
        {"2.1.99", "2.2.0", true},             // part 2 decides
        {"2.2.61", "2.2.99999999999", false},  // beyond 32 bits: cannot compare
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.newer)
            << c.a << " vs " << c.b;
}
