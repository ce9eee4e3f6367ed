// The run's decisions as tables: number forms, the tick, the timeout on the local clock, the
// request buttons and the outcome of a file.
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "analysislistmodel.h"
#include "rundecisions.h"

using namespace analysis;
namespace Key = mainwindow::StatusKey;

namespace {

// Converts to std::string so EXPECT_EQ can compare against the plain char literals of the tables
// and print both sides readably on failure.
std::string S(const QString& s) {
    return s.toStdString();
}

// Number texts are the locale's; these tables are written for a point as decimal separator.
class CLocale : public ::testing::Test {
protected:
    // Saves whatever default was in place before forcing the C locale, so a test that sets another
    // default itself, as the German one does, is undone by TearDown and cannot leak into later
    // tests.
    void SetUp() override {
        m_saved = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

using NumberForms = CLocale;
using Tick = CLocale;
using Outcomes = CLocale;

}  // namespace

// Each row feeds one tempo text through two roundings. The threshold form rounds halves away from
// zero and pads to two digits, so "126.5" gives "127" and "0" gives "00". The accepted form rounds
// halves to even, so "126.5" gives "126" but "127.5" gives "128". The factor scales the value
// before rounding: half of 126.5 is 63.25, giving "63", and twice 7.6 is 15.2, giving "15".
TEST_F(NumberForms, ThresholdAndAcceptRoundHalvesDifferently) {
    struct Case {
        const char* tempo;
        const char* threshold;  // "00", halves away from zero
        const char* accepted;   // 16-bit, halves to even
        const char* half;
        const char* twice;
    };
    const Case cases[] = {
        {"126.5", "127", "126", "63", "253"},
        {"7.6", "08", "8", "4", "15"},
        {"128.49", "128", "128", "64", "257"},
        {"127.5", "128", "128", "64", "255"},
        {"241", "241", "241", "120", "482"},
        {"63.25", "63", "63", "32", "126"},
        {"0", "00", "0", "0", "0"},
        {"120.064002990723", "120", "120", "60", "240"},
    };
    // SCOPED_TRACE names the tempo so a failing row can be found among the eight.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        const QString t = QString::fromLatin1(c.tempo);
        EXPECT_EQ(S(ThresholdBPMText(t)), c.threshold);
        EXPECT_EQ(S(AcceptedBPMText(t, 1.0)), c.accepted);
        EXPECT_EQ(S(AcceptedBPMText(t, 0.5)), c.half);
        EXPECT_EQ(S(AcceptedBPMText(t, 2.0)), c.twice);
    }
}

// Empty or non-numeric text fails with number 13. A result too large for the 16-bit accepted form
// fails with number 6: 20000 doubled is 40000, the same as 40000 itself. Every failure must carry
// a description, and ADD_FAILURE reports a call that returns normally.
TEST_F(NumberForms, ConversionFailuresAreRunErrors) {
    struct Case {
        const char* tempo;
        double factor;
        int number;
    };
    const Case cases[] = {{"", 1.0, 13}, {"abc", 0.5, 13}, {"20000", 2.0, 6}, {"40000", 1.0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        try {
            AcceptedBPMText(QString::fromLatin1(c.tempo), c.factor);
            ADD_FAILURE() << "no error";
        } catch (const services::NumberedError& e) {
            EXPECT_EQ(e.number, c.number);
            EXPECT_FALSE(e.description.isEmpty());
        }
    }
    // The threshold form also throws on a null string; its number is not checked here.
    EXPECT_THROW(ThresholdBPMText(QString()), services::NumberedError);
}

// The third argument sets the least number of integer digits, so 5 shows as "05.00" and 0.004 as
// "00.00", while longer integers are kept whole, as 1234567.891 shows. Rounding carries into the
// integer part: 9.995 gives "10.00" and 99.995 gives "100.00". The stored double for 98.505 lies
// just below the half, yet it must give "98.51".
TEST_F(NumberForms, FixedPatternsRoundTheShownDecimals) {
    struct Case {
        double value;
        int decimals;
        const char* want;
    };
    const Case cases[] = {
        {98.5, 2, "98.50"},   {120.2, 2, "120.20"},
        {98.505, 2, "98.51"},  // 98.50499999...
        {0.004, 2, "00.00"},  {0.005, 2, "00.01"},
        {9.995, 2, "10.00"},  {99.995, 2, "100.00"},
        {5, 2, "05.00"},      {50.00152592547, 1, "50.0"},
        {0.05, 1, "00.1"},    {100, 1, "100.0"},
        {1e-9, 1, "00.0"},    {1234567.891, 2, "1234567.89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(S(FormatFixedHalfAway(c.value, c.decimals, 2)), c.want);
    }
}

// The general form keeps at most fifteen significant digits, so the engine double
// 120.06400299072266 becomes "120.064002990723", and trailing zeros are dropped. A BPM caption
// that would read 0.00 at two decimals, empty text included, shows the detecting message instead.
// The peak caption is the share of 32767 at one decimal: 16384 gives 50.0015 and so "50.0", and
// 1000 gives 3.05 and so "03.1".
TEST_F(NumberForms, GeneralFormAndCaptions) {
    EXPECT_EQ(S(GeneralNumberText(120.06400299072266)), "120.064002990723");
    EXPECT_EQ(S(GeneralNumberText(0)), "0");
    EXPECT_EQ(S(GeneralNumberText(98.5)), "98.5");

    EXPECT_EQ(S(BPMCaption(QStringLiteral("98.5"))), "98.50 BPM");
    EXPECT_EQ(S(BPMCaption(QStringLiteral("120.2"))), "120.20 BPM");
    EXPECT_EQ(S(BPMCaption(QStringLiteral("0"))), "Detecting BPM...");
    EXPECT_EQ(S(BPMCaption(QStringLiteral("0.004"))), "Detecting BPM...");
    EXPECT_EQ(S(BPMCaption(QString())), "Detecting BPM...");

    EXPECT_EQ(S(PeakCaption(16384)), "50.0% Peak VU");
    EXPECT_EQ(S(PeakCaption(32767)), "100.0% Peak VU");
    EXPECT_EQ(S(PeakCaption(0)), "00.0% Peak VU");
    EXPECT_EQ(S(PeakCaption(1000)), "03.1% Peak VU");

    // Confidence is padded to two digits but not cut, so 100 stays "100".
    EXPECT_EQ(S(ConfidenceText(7)), "07");
    EXPECT_EQ(S(ConfidenceText(0)), "00");
    EXPECT_EQ(S(ConfidenceText(100)), "100");
}

// Under the German default a comma is both written and read, so "126,5" gives the same roundings
// as "126.5" above, and 1234.5 shows with no thousands group. TearDown restores the saved locale
// afterwards.
TEST_F(NumberForms, GermanLocaleUsesItsSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(S(GeneralNumberText(98.5)), "98,5");
    EXPECT_EQ(S(BPMCaption(QStringLiteral("98,5"))), "98,50 BPM");
    EXPECT_EQ(S(ThresholdBPMText(QStringLiteral("126,5"))), "127");
    EXPECT_EQ(S(AcceptedBPMText(QStringLiteral("126,5"), 1.0)), "126");
    EXPECT_EQ(S(GeneralNumberText(1234.5)), "1234,5");  // no group separator
}

// The engine figure is multiplied by 3, or by 8 when VU meters are on, then rounded halves to even
// and capped at 100. For example, 34 times 3 is 102 and gives 100, 12.5 times 3 is 37.5 and gives
// 38, and 12.1666666 times 3 is just under 36.5 and gives 36.
TEST_F(NumberForms, ConfidenceScaling) {
    struct Case {
        double engine;
        bool vu;
        int want;
    };
    const Case cases[] = {
        {10, false, 30},    {10, true, 80},     {34, false, 100},  {33, false, 99},
        {99, true, 100},    {0, false, 0},      {12.5, true, 100}, {12.1666666, false, 36},
        {12.5, false, 38},  {4.5625, true, 36},  // 36.5 -> 36
        {4.6875, true, 38},                      // 37.5 -> 38
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        EXPECT_EQ(ScaledConfidence(c.engine, c.vu), c.want);
    }
}

// Halving or doubling a list row rounds halves to even, so 125 halved is 62.5 and gives "62",
// while 127 halved is 63.5 and gives "64". Rows holding a word, a dash or nothing give no value,
// and so does doubling 16384, which reaches 32768.
TEST_F(NumberForms, RowHalvingAndDoublingOutsideARun) {
    struct Case {
        const char* bpm;
        double factor;
        // Empty when the row must give no value at all.
        std::optional<const char*> want;
    };
    const Case cases[] = {
        {"125", 0.5, "62"},   {"127", 0.5, "64"},    {"120", 2.0, "240"},
        {"16384", 2.0, {}},   {"Skipped", 0.5, {}},  {"-", 2.0, {}},
        {"Timeout", 2.0, {}}, {"128.50", 0.5, "64"}, {"", 0.5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        const std::optional<QString> got = ScaledRowBPM(QString::fromLatin1(c.bpm), c.factor);
        // Presence is asserted first, so *c.want below is only read when both sides hold a value.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(S(*got), *c.want);
        }
    }
}

// Minutes are counted as changes of the clock's minute, not as spans of sixty seconds: 10:00:59 to
// 10:01:00 is one boundary after one second, while 10:00:00 to 10:00:59 is none. TimedOut turns
// true once the count exceeds the limit, so with 2 it is true at the third boundary. The midnight
// row shows the count runs on across the day change, 23:59:30 to 00:02:00 being three.
TEST(Timeout, CountsMinuteBoundariesOfTheLocalClock) {
    const QDate d(2024, 3, 1);
    // Builds local date-times on one fixed day, so each row needs only clock values.
    auto at = [&](int h, int m, int s) { return QDateTime(d, QTime(h, m, s)); };
    struct Case {
        QDateTime start, now;
        qint64 boundaries;
        bool timedOutAt2;
    };
    const Case cases[] = {
        {at(10, 0, 59), at(10, 1, 0), 1, false},
        {at(10, 0, 30), at(10, 2, 59), 2, false},
        {at(10, 0, 30), at(10, 3, 0), 3, true},
        {at(10, 0, 0), at(10, 2, 59), 2, false},
        {at(10, 0, 0), at(10, 3, 0), 3, true},
        {at(23, 59, 30), QDateTime(d.addDays(1), QTime(0, 2, 0)), 3, true},
        {at(10, 0, 0), at(10, 0, 59), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString() + " " +
                     c.now.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(MinuteBoundaries(c.start, c.now), c.boundaries);
        EXPECT_EQ(TimedOut(c.start, c.now, 2), c.timedOutAt2);
    }
}

// With a default TickInput the tempo reads as 0, which gives the detecting caption and a stored
// current BPM of "0". No peak caption is returned because the peak has not grown past what is
// shown, and no request is pending.
TEST_F(Tick, FirstTickWithoutATempo) {
    LiveState st;
    TickInput in;
    in.start = in.now = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    const TickCaptions c = ApplyTick(st, in);
    ASSERT_TRUE(c.bpm && c.accuracy);
    EXPECT_EQ(S(*c.bpm), "Detecting BPM...");
    EXPECT_EQ(S(*c.accuracy), "00% Confidence");
    EXPECT_FALSE(c.peak);  // no input peak seen
    EXPECT_EQ(S(st.currentBPM), "0");
    EXPECT_FALSE(st.thresholdReached);
    EXPECT_TRUE(st.action.isEmpty());
}

// ApplyTick returns a caption only when its text differs from the one last shown, so repeating the
// same input gives none. Turning the VU meters on changes the scale from 3 to 8, so 10 shows 80%,
// and the kept maximum stays 80 after the caption drops back to 30%.
TEST_F(Tick, LabelsChangeOnlyWithTheirTexts) {
    LiveState st;
    TickInput in;
    in.start = in.now = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    in.tempo = 120.2;
    in.confidence = 10;
    TickCaptions c = ApplyTick(st, in);
    EXPECT_EQ(S(*c.bpm), "120.20 BPM");
    EXPECT_EQ(S(*c.accuracy), "30% Confidence");
    c = ApplyTick(st, in);
    EXPECT_FALSE(c.bpm);
    EXPECT_FALSE(c.accuracy);
    in.vuMeters = true;
    c = ApplyTick(st, in);
    EXPECT_EQ(S(*c.accuracy), "80% Confidence");
    EXPECT_EQ(st.maxConfidence, 80);
    in.vuMeters = false;
    c = ApplyTick(st, in);
    EXPECT_EQ(S(*c.accuracy), "30% Confidence");
    EXPECT_EQ(st.maxConfidence, 80);  // the largest shown stays
}

// The threshold is reached when the shown confidence is at least the accuracy slider: 75 against
// 75 reaches it, 74 does not. Each row sets the engine value to the shown figure over 3, so the
// scaling by 3 gives that figure back.
TEST_F(Tick, ThresholdOnlyWhenTheShownTextChanges) {
    struct Case {
        int shown;     // confidence shown by this tick
        int accuracy;  // slider
        bool reached;
    };
    const Case cases[] = {{75, 75, true}, {74, 75, false}, {100, 100, true}, {20, 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        LiveState st;
        TickInput in;
        in.start = in.now = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
        in.confidence = c.shown / 3.0;
        in.accuracy = c.accuracy;
        ApplyTick(st, in);
        EXPECT_EQ(st.thresholdReached, c.reached);
    }
    // Lowering the slider below the confidence already shown does not end the file...
    LiveState st;
    TickInput in;
    in.start = in.now = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    in.confidence = 20;  // 60%
    // The first tick shows 60%, which is still below the default slider, so nothing is reached.
    ApplyTick(st, in);
    in.accuracy = 50;
    ApplyTick(st, in);
    EXPECT_FALSE(st.thresholdReached);
    // ...until the confidence text changes.
    in.confidence = 19;  // 57%
    // 19 times 3 is 57, a new text, and 57 clears the slider of 50, so this tick reaches the
    // threshold.
    ApplyTick(st, in);
    EXPECT_TRUE(st.thresholdReached);
}

// The peak maximum is set directly on the state. The caption appears only when that maximum
// exceeds peakShown, which then takes its value, so the same maximum on the next tick gives no
// caption.
TEST_F(Tick, PeakLabelOnlyGrows) {
    LiveState st;
    TickInput in;
    in.start = in.now = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    st.peakMax = 16384;
    TickCaptions c = ApplyTick(st, in);
    EXPECT_EQ(S(*c.peak), "50.0% Peak VU");
    EXPECT_EQ(st.peakShown, 16384);
    c = ApplyTick(st, in);
    EXPECT_FALSE(c.peak);
    st.peakMax = 32767;
    c = ApplyTick(st, in);
    EXPECT_EQ(S(*c.peak), "100.0% Peak VU");
}

// A pending Skipped request is overwritten by "Timeout" once the limit is passed and is left alone
// before that. With a slider of 1, 10:00:00 to 10:02:00 crosses two boundaries and so times out,
// while 10:01:59 crosses only one.
TEST_F(Tick, TimeoutReplacesAPendingRequest) {
    struct Case {
        QTime start, now;
        int slider;
        bool timeout;
    };
    const Case cases[] = {
        {QTime(10, 0, 30), QTime(10, 2, 59), 2, false},
        {QTime(10, 0, 30), QTime(10, 3, 0), 2, true},
        {QTime(10, 0, 0), QTime(10, 3, 0), 2, true},
        {QTime(10, 0, 0), QTime(10, 1, 59), 1, false},
        {QTime(10, 0, 0), QTime(10, 2, 0), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        LiveState st;
        st.action = Request::Skipped;
        TickInput in;
        in.start = QDateTime(QDate(2024, 3, 1), c.start);
        in.now = QDateTime(QDate(2024, 3, 1), c.now);
        in.timeoutMinutes = c.slider;
        ApplyTick(st, in);
        EXPECT_EQ(S(st.action), c.timeout ? "Timeout" : "Skipped");
    }
}

// The tick's reads of the engine, each row the values the engine gives for the reads in turn
// (tempo, confidence, tempo, confidence, ...), a decision landing between two of them where the
// values change.
TEST(EngineReads, TempoAndConfidenceOfOneDecision) {
    // NaN never compares equal with ==, so this row shows that a decision still settles on a tempo
    // that is no number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> values;
        std::optional<std::pair<double, double>> want;  // tempo, confidence
    };
    // One attempt reads tempo, confidence and tempo again. When the two tempos agree, the
    // confidence read between them is taken; otherwise the later tempo opens the next attempt.
    // Four attempts use nine reads, and if the fifth tempo still differs there is no reading.
    const Case cases[] = {
        {"no decision between the reads", {120, 20, 120}, {{120, 20}}},
        {"a decision between the first two reads changes the tempo",
         {84, 26, 145, 26, 145},
         {{145, 26}}},
        {"the first decision, from tempo 0", {0, 26, 120, 26, 120}, {{120, 26}}},
        {"a decision between the last two reads changes the tempo",
         {84, 10, 145, 26, 145},
         {{145, 26}}},
        {"the tempo settles at the last attempt", {1, 30, 2, 30, 3, 30, 4, 30, 4}, {{4, 30}}},
        {"the tempo never settles", {1, 30, 2, 30, 3, 30, 4, 30, 5}, std::nullopt},
        {"a tempo that is no number still reads as itself", {nan, 5, nan}, {{nan, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t reads = 0;
        // Checks that the ids alternate from tempo to confidence, counts the reads, and answers
        // 0.0 past the table, so an extra read is reported instead of indexing out of range.
        const std::optional<EngineReading> got = ReadEngineDecision([&](int id) {
            EXPECT_LT(reads, c.values.size()) << "a read beyond the table";
            EXPECT_EQ(id, reads % 2 == 0 ? kEngineTempoId : kEngineConfidenceId) << reads;
            return reads < c.values.size() ? c.values[reads++] : 0.0;
        });
        // Every row must be read exactly to its end, so an extra or a cut-short attempt fails
        // here.
        EXPECT_EQ(reads, c.values.size());
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            const auto [tempo, confidence] = *c.want;
            EXPECT_TRUE(std::isnan(tempo) ? std::isnan(got->tempo) : got->tempo == tempo);
            EXPECT_EQ(got->confidence, confidence);
        }
    }
}

// When the engine could not be read, the tick keeps all engine-derived state from the previous
// tick and returns no BPM or confidence caption, even with 90% over the slider. The peak caption
// and the timeout, three boundaries after 10:00:30, still apply.
TEST_F(Tick, WithoutAnEngineReadingOnlyThePeakAndTheTimeoutGoOn) {
    LiveState st;
    TickInput in;
    in.start = in.now = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 30));
    in.tempo = 84;
    in.confidence = 10;  // 30%
    ApplyTick(st, in);
    // Then a tick that could not read one decision, past the timeout and with a new peak: what
    // it holds of the engine is not looked at.
    st.peakMax = 16384;
    in.engineRead = false;
    in.tempo = 145;
    in.confidence = 30;  // 90%, over the slider
    in.now = QDateTime(QDate(2024, 3, 1), QTime(10, 3, 0));
    const TickCaptions c = ApplyTick(st, in);
    EXPECT_FALSE(c.bpm);
    EXPECT_FALSE(c.accuracy);
    ASSERT_TRUE(c.peak);
    EXPECT_EQ(S(*c.peak), "50.0% Peak VU");
    EXPECT_EQ(S(st.currentBPM), "84");
    EXPECT_EQ(S(st.shownBPM), "84");
    EXPECT_EQ(S(st.shownConfidence), "30");
    EXPECT_EQ(st.maxConfidence, 30);
    EXPECT_FALSE(st.thresholdReached);
    EXPECT_EQ(S(st.action), "Timeout");
}

// Outside a run, the half and twice buttons scale the list's BPMs, while skip, accept and use
// report that no analysis is running. During a run, UseBPM needs a box whose tempo rounds, halves
// to even, to more than 0: "0.5" gives 0 and does nothing, while ".51" gives 1. "128,5" is taken
// as well as "128.50".
TEST(Buttons, DuringAndOutsideARun) {
    using Kind = ButtonDecision::Kind;
    struct Case {
        RequestButton button;
        bool running;
        const char* box;
        Kind kind;
        const char* request;
    };
    const Case cases[] = {
        {RequestButton::SkipToNext, true, "", Kind::SetRequest, "Skipped"},
        {RequestButton::SkipToNext, false, "", Kind::NoAnalysis, ""},
        {RequestButton::AcceptBPMVal, true, "", Kind::SetRequest, "AcceptCurrentBPM"},
        {RequestButton::AcceptBPMVal, false, "", Kind::NoAnalysis, ""},
        {RequestButton::AcceptAtHalfBPM, true, "", Kind::SetRequest, "AcceptAtHalfBPM"},
        {RequestButton::AcceptAtHalfBPM, false, "", Kind::ScaleListBPMs, ""},
        {RequestButton::AcceptAtTwiceBPM, true, "", Kind::SetRequest, "AcceptAtTwiceBPM"},
        {RequestButton::AcceptAtTwiceBPM, false, "", Kind::ScaleListBPMs, ""},
        {RequestButton::UseBPM, true, "128", Kind::SetRequest, "UseImmBPMVal"},
        {RequestButton::UseBPM, true, "", Kind::Nothing, ""},
        {RequestButton::UseBPM, true, "12a", Kind::Nothing, ""},
        {RequestButton::UseBPM, true, "128.50", Kind::SetRequest, "UseImmBPMVal"},
        {RequestButton::UseBPM, true, "128,5", Kind::SetRequest, "UseImmBPMVal"},
        {RequestButton::UseBPM, true, ".", Kind::Nothing, ""},
        // A tempo of 0 is no tempo.
        {RequestButton::UseBPM, true, "0", Kind::Nothing, ""},
        {RequestButton::UseBPM, true, "00", Kind::Nothing, ""},
        {RequestButton::UseBPM, true, ".4", Kind::Nothing, ""},
        {RequestButton::UseBPM, true, "0.5", Kind::Nothing, ""},
        {RequestButton::UseBPM, true, ".51", Kind::SetRequest, "UseImmBPMVal"},
        {RequestButton::UseBPM, false, "0", Kind::NoAnalysis, ""},
        {RequestButton::UseBPM, false, "128", Kind::NoAnalysis, ""},
    };
    for (const Case& c : cases) {
        // Packs the button and the running flag into one number so the trace names the row.
        SCOPED_TRACE(std::to_string(int(c.button) * 10 + int(c.running)) + " " + c.box);
        const ButtonDecision d = DecideButton(c.button, c.running, QString::fromLatin1(c.box));
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(S(d.request), c.request);
    }
}

// Every row uses tempo 126.5, caption 85%, a largest shown confidence of 63 and a box of "128.50".
// With no request the file ended at the threshold, so the threshold form "127" is written with the
// caption's figure. Accepting now writes the half-to-even "126" with "63% (Max)", while half and
// twice keep the caption. Skipped and Timeout write their names and mark an error, a typed BPM
// writes 128 as "Entered", and a stop leaves a music file.
TEST_F(Outcomes, TheOutcomeTable) {
    struct Case {
        bool stop;
        const char* action;
        const char* bpm;
        const char* conf;
        const char* status;
        bool save;
    };
    const QString tempo = QStringLiteral("126.5");
    const QString caption = QStringLiteral("85% Confidence");
    const Case cases[] = {
        {false, "", "127", "85%", "CompletedFile", true},
        {false, "Skipped", "Skipped", "-", "ErrorFile", false},
        {false, "AcceptCurrentBPM", "126", "63% (Max)", "CompletedFile", true},
        {false, "AcceptAtHalfBPM", "63", "85%", "CompletedFile", true},
        {false, "AcceptAtTwiceBPM", "253", "85%", "CompletedFile", true},
        {false, "Timeout", "Timeout", "63% (Max)", "ErrorFile", false},
        {false, "UseImmBPMVal", "128", "Entered", "CompletedFile", true},
        {true, "", "-", "-", "MusicFile", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const Outcome o = DecideOutcome(c.stop, QString::fromLatin1(c.action), tempo, caption, 63,
                                        QStringLiteral("128.50"));
        EXPECT_EQ(S(o.bpm), c.bpm);
        EXPECT_EQ(S(o.confidence), c.conf);
        EXPECT_EQ(S(o.statusKey), c.status);
        EXPECT_EQ(o.saveWhenChecked, c.save);
    }
}

// An empty action is the threshold case, so 7.6 is written "08" and a caption of 100% reads
// "100%". A Timeout with a largest confidence of 0 still writes "0% (Max)". Boxes that round to 0
// or hold nothing throw instead of writing "0".
TEST_F(Outcomes, EdgeCasesOfTheTable) {
    // 100% Confidence at the threshold reads 100%.
    Outcome o =
        DecideOutcome(false, {}, QStringLiteral("7.6"), QStringLiteral("100% Confidence"), 0, {});
    EXPECT_EQ(S(o.bpm), "08");
    EXPECT_EQ(S(o.confidence), "100%");
    // A timeout before any confidence was shown.
    o = DecideOutcome(false, Request::Timeout, {}, QStringLiteral("0% Confidence"), 0, {});
    EXPECT_EQ(S(o.confidence), "0% (Max)");
    // A typed BPM is written as the whole number it stands for, halves to even.
    for (const auto& [typed, written] :
         {std::pair{"129.5", "130"}, {"128,49", "128"}, {"96", "96"}})
        EXPECT_EQ(
            S(DecideOutcome(false, Request::UseImmBPMVal, {}, {}, 0, QString::fromLatin1(typed))
                  .bpm),
            written);
    // A box that stands for no tempo gives no BPM to write.
    for (const char* typed : {"0", "000", ".4", ""})
        EXPECT_THROW(
            DecideOutcome(false, Request::UseImmBPMVal, {}, {}, 0, QString::fromLatin1(typed)),
            services::NumberedError)
            << typed;
    // A stop wins over anything pending.
    o = DecideOutcome(true, Request::AcceptCurrentBPM, {}, {}, 0, {});
    EXPECT_EQ(S(o.statusKey), S(Key::MusicFile));
}

// The run drops an accept while no tempo is known, so one early click writes no "0" and ends
// nothing; a typed BPM is taken only when the box holds a number.
TEST_F(Outcomes, RequestsTheRunCanTakeNow) {
    // An accept is refused when its tempo, after the factor and half-to-even rounding, comes to 0.
    // Current 0.4 and half of 1 both give 0, while twice 0.4 is 0.8 and gives 1. A tempo too large
    // is not refused here, and the Skipped, Timeout and empty rows are taken.
    struct Case {
        const char* action;
        const char* tempo;  // the tempo text of the last tick; empty before the first
        const char* box;
        bool taken;
    } const cases[] = {
        {"AcceptCurrentBPM", "", "", false},
        {"AcceptAtHalfBPM", "", "", false},
        {"AcceptAtTwiceBPM", "", "", false},
        {"AcceptCurrentBPM", "0", "", false},
        {"AcceptAtHalfBPM", "0", "", false},
        {"AcceptAtTwiceBPM", "0", "", false},
        {"AcceptCurrentBPM", "0.4", "", false},
        {"AcceptAtHalfBPM", "1", "", false},  // half of 1 rounds to 0
        {"AcceptAtTwiceBPM", "0.4", "", true},
        {"AcceptCurrentBPM", "120.064002990723", "", true},
        {"AcceptAtHalfBPM", "120", "", true},
        {"AcceptAtTwiceBPM", "20000", "", true},  // left to the outcome's range error
        {"UseImmBPMVal", "", "128.50", true},
        {"UseImmBPMVal", "", "", false},
        {"UseImmBPMVal", "", "0", false},  // the box was changed to 0 after the click
        {"UseImmBPMVal", "", ",4", false},
        {"Skipped", "", "", true},
        {"Timeout", "", "", true},
        {"", "", "", true},
    };
    // Each failure prints the row's three texts, since no SCOPED_TRACE is set in this loop.
    for (const Case& c : cases)
        EXPECT_EQ(RequestCanBeTaken(QString::fromLatin1(c.action), QString::fromLatin1(c.tempo),
                                    QString::fromLatin1(c.box)),
                  c.taken)
            << c.action << " " << c.tempo << " " << c.box;
}

// With a file index of 0 and an empty path, the message says the analysis had not started; with
// index 2 it names the path. The error number follows the description in parentheses.
TEST(ErrorPath, MessageNamesTheFileOrThatNothingStarted) {
    const services::NumberedError e{53, QStringLiteral("File not found: libtempoprobe.so")};
    EXPECT_EQ(S(RunErrorText(e, 0, QString())),
              "An error occurred while performing the audio analysis on the selected Music Files "
              "in the analysis list: \nError Description: File not found: libtempoprobe.so (53)"
              "\n\nError while on file: (Analysis not started)");
    EXPECT_EQ(S(RunErrorText(e, 2, QStringLiteral("/music/b.mp3"))),
              "An error occurred while performing the audio analysis on the selected Music Files "
              "in the analysis list: \nError Description: File not found: libtempoprobe.so (53)"
              "\n\nError while on file: /music/b.mp3");
}
