/*
 * Implements the run's decisions as plain functions over texts, numbers and times. The fixed
 * number forms are built from the value's 15-significant-digit scientific text: RoundedDigits
 * rounds that digit string by hand and FixedFromDigits places the locale's decimal point and pads
 * the integer part. The captions, the BPM conversions and the outcome table build on these forms,
 * and conversions that fail throw services errors for the run to report. ApplyTick is the only
 * function that changes state; the others only return values.
 */
#include "rundecisions.h"

#include <QLocale>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "analysislistmodel.h"
#include "numeric.h"

namespace analysis {

namespace {

// The error path's message (shown by the run), around the error and the file.
const QString kMsgTextRunError = QStringLiteral(
    "An error occurred while performing the audio analysis on the selected Music Files in the "
    "analysis list: \nError Description: ");
const QString kMsgTextRunErrorFile = QStringLiteral("\n\nError while on file: ");
const QString kMsgTextNotStarted = QStringLiteral("(Analysis not started)");

const QString kDetectingBPM = QStringLiteral("Detecting BPM...");
const QString kBPMSuffix = QStringLiteral(" BPM");
const QString kPeakSuffix = QStringLiteral("% Peak VU");
const QString kConfidenceWord = QStringLiteral(" Confidence");
const QString kConfidenceSuffix = QStringLiteral("% Confidence");
const QString kMaxSuffix = QStringLiteral("% (Max)");
const QString kEntered = QStringLiteral("Entered");
const QString kNotDetermined = QStringLiteral("-");

// The largest positive 16-bit sample, so a peak of 32767 shows as "100.0% Peak VU".
constexpr double kFullScale = 32767.0;

// |value| * 10^decimals rounded half away from zero, as decimal digits, taken from the value's
// 15-significant-digit form (the precision the general number form shows).
QString RoundedDigits(double value, int decimals) {
    // "d.dddddddddddddde+XX", always in the C locale.
    const QString sci = QString::number(std::fabs(value), 'e', 14);
    // The 'e' always follows the 14 decimals, so the digits before it are the lead digit plus 14.
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    const QString digits = sci.left(1) + sci.mid(2, e - 2);  // 15 digits
    const int exponent = sci.mid(e + 1).toInt();             // digits[0] stands at 10^exponent
    // Worked example: 98.505 with 2 decimals gives digits "985050000000000" and exponent 1, so
    // kept is 4, out is "9850", and digit '5' at index 4 rounds it to "9851".
    const int kept = exponent + 1 + decimals;                // digits before the rounding position
    // The value lies below half a unit of the last decimal, e.g. 0.0004 with 2 decimals: exponent
    // -4, kept -1.
    if (kept < 0) return QStringLiteral("0");
    // Only the lead digit decides: 0.006 with 2 decimals has kept 0 and rounds up to "1", meaning
    // 0.01.
    if (kept == 0)
        return digits.at(0) >= QLatin1Char('5') ? QStringLiteral("1") : QStringLiteral("0");
    QString out = digits.left(kept);
    // Large values keep more places than the 15 digits hold, so the missing places are zeros.
    if (kept > digits.size()) out += QString(kept - digits.size(), QLatin1Char('0'));
    if (kept < digits.size() && digits.at(kept) >= QLatin1Char('5')) {
        // Carries through trailing nines: "9999" becomes "0000" and then "10000".
        qsizetype i = out.size() - 1;
        while (i >= 0 && out.at(i) == QLatin1Char('9')) out[i--] = QLatin1Char('0');
        if (i < 0)
            out.prepend(QLatin1Char('1'));
        else
            out[i] = QChar(out.at(i).unicode() + 1);
    }
    return out;
}

// An empty string also counts as all zeros.
bool AllZeros(const QString& digits) {
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == QLatin1Char('0'); });
}

// Worked example: digits "0" with 1 decimal and 2 integer digits are padded to "00", which gives
// the whole part "0", padded to "00", and the text "00.0".
QString FixedFromDigits(bool negative, QString digits, int decimals, int minIntDigits) {
    if (digits.size() <= decimals) digits = digits.rightJustified(decimals + 1, QLatin1Char('0'));
    QString whole = digits.left(digits.size() - decimals);
    qsizetype leadingZeros = 0;
    // The loop stops one short of the end, so at least one integer digit is left before the
    // padding.
    while (leadingZeros < whole.size() - 1 && whole.at(leadingZeros) == QLatin1Char('0'))
        ++leadingZeros;
    whole = whole.mid(leadingZeros).rightJustified(minIntDigits, QLatin1Char('0'));
    QString text = whole;
    if (decimals > 0) text += QLocale().decimalPoint() + digits.right(decimals);
    // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals gives "00.00".
    return negative && !AllZeros(digits) ? QStringLiteral("-") + text : text;
}

}  // namespace

// Position 0 means no file has been reached yet, so the path is replaced by "(Analysis not
// started)".
QString RunErrorText(const services::NumberedError& error, int position, const QString& path) {
    return kMsgTextRunError + error.description + QStringLiteral(" (") +
           QString::number(error.number) + QStringLiteral(")") + kMsgTextRunErrorFile +
           (position == 0 ? kMsgTextNotStarted : path);
}

QString GeneralNumberText(double value) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

QString FormatFixedHalfAway(double value, int decimals, int minIntDigits) {
    // Infinities and NaN have no digit form, so they fall back to the general form.
    if (!std::isfinite(value)) return GeneralNumberText(value);
    return FixedFromDigits(value < 0, RoundedDigits(value, decimals), decimals, minIntDigits);
}

QString BPMCaption(const QString& tempoText) {
    const double tempo = services::ParseNumber(tempoText).value_or(0.0);
    // The test uses the same rounding as the caption: 0.004 reads "Detecting BPM...", while 0.005
    // rounds to "1" and shows "00.01 BPM".
    if (!std::isfinite(tempo) || AllZeros(RoundedDigits(tempo, 2))) return kDetectingBPM;
    return FormatFixedHalfAway(tempo, 2, 2) + kBPMSuffix;
}

int ScaledConfidence(double engineConfidence, bool vuMeters) {
    if (!std::isfinite(engineConfidence)) return 0;
    // With the default rounding mode, nearbyint rounds halves to even: 0.3125 x 8 = 2.5 gives 2. A
    // NaN has already returned 0 above.
    const double scaled = std::nearbyint(engineConfidence * (vuMeters ? 8.0 : 3.0));
    return int(std::clamp(scaled, 0.0, 100.0));
}

QString ConfidenceText(int confidence) {
    // rightJustified only pads and never cuts, so 100 stays "100".
    return QString::number(confidence).rightJustified(2, QLatin1Char('0'));
}

QString PeakCaption(qint32 peak) {
    // Worked example: a peak of 16 is 0.0488%, which rounds at 1 decimal to "00.0".
    return FormatFixedHalfAway(double(peak) / kFullScale * 100.0, 1, 2) + kPeakSuffix;
}

QString ThresholdBPMText(const QString& tempoText) {
    const std::optional<double> tempo = services::ParseNumber(tempoText);
    if (!tempo) throw services::TypeMismatchError();
    return services::FormatTwoDigits(*tempo);
}

QString AcceptedBPMText(const QString& tempoText, double factor) {
    const std::optional<double> tempo = services::ParseNumber(tempoText);
    if (!tempo) throw services::TypeMismatchError();
    // The 16-bit conversion decides the rounding; when it gives nothing, the result is out of
    // range.
    const std::optional<qint16> whole = services::ToInt16(*tempo * factor);
    if (!whole) throw services::OverflowError();
    return QString::number(*whole);
}

QString TypedBPMText(const QString& typedText) {
    const std::optional<qint64> whole = services::TypedTempo(typedText);
    if (!whole) throw services::TypeMismatchError();
    return QString::number(*whole);
}

// Only the accept requests and "UseImmBPMVal" can be refused; the empty request and any other text
// return true.
bool RequestCanBeTaken(const QString& action, const QString& currentBPM,
                       const QString& immediateText) {
    double factor = 0;
    if (action == Request::AcceptCurrentBPM)
        factor = 1.0;
    else if (action == Request::AcceptAtHalfBPM)
        factor = 0.5;
    else if (action == Request::AcceptAtTwiceBPM)
        factor = 2.0;
    else if (action == Request::UseImmBPMVal)
        return services::TypedTempo(immediateText).has_value();
    else
        return true;
    // No tempo yet: no tick has read one, or the engine still reports 0.
    const std::optional<double> tempo = services::ParseNumber(currentBPM);
    // An empty or non-numeric tempo text means no tick has read a tempo yet.
    if (!tempo) return false;
    // A tempo of 0, which the engine reports before it decides, gives 0 here, and the request
    // waits.
    const std::optional<qint16> whole = services::ToInt16(*tempo * factor);
    // A tempo too large for the row (not one the engine gives) is left to the outcome.
    return !whole || *whole > 0;
}

std::optional<QString> ScaledRowBPM(const QString& bpmText, double factor) {
    const std::optional<double> bpm = services::ParseNumber(bpmText);
    // A nullopt tells the caller to leave the row's text unchanged.
    if (!bpm) return std::nullopt;
    const std::optional<qint16> whole = services::ToInt16(*bpm * factor);
    if (!whole) return std::nullopt;
    return QString::number(*whole);
}

qint64 MinuteBoundaries(const QDateTime& start, const QDateTime& now) {
    auto minuteIndex = [](const QDateTime& t) {
        const QDateTime local = t.toLocalTime();
        // The Julian day times 1440 keeps midnight continuous: 23:59 to 00:00 of the next day
        // counts 1.
        return local.date().toJulianDay() * 1440 + local.time().hour() * 60 + local.time().minute();
    };
    // Negative when `now` lies before `start` on the local clock.
    return minuteIndex(now) - minuteIndex(start);
}

bool TimedOut(const QDateTime& start, const QDateTime& now, int timeoutMinutes) {
    // With 2 minutes, a start at 10:00:30 times out only at 10:03:00 (3 boundaries), so a file
    // runs between 2 and 3 minutes.
    return MinuteBoundaries(start, now) > timeoutMinutes;
}

std::optional<EngineReading> ReadEngineDecision(const std::function<double(int)>& read) {
    // The same value as published, bit for bit (a NaN the engine might publish equals itself).
    auto same = [](double a, double b) {
        // Comparing bits also tells 0.0 from -0.0, which == would treat as equal.
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    double tempo = read(kEngineTempoId);
    for (int attempt = 0; attempt < kEngineReadAttempts; ++attempt) {
        const double confidence = read(kEngineConfidenceId);
        const double again = read(kEngineTempoId);
        // The confidence read between two equal tempo reads is returned with that tempo.
        if (same(again, tempo)) return EngineReading{tempo, confidence};
        tempo = again;
    }
    return std::nullopt;
}

TickCaptions ApplyTick(LiveState& state, const TickInput& input) {
    TickCaptions out;
    // The peak caption is only rewritten when the file's peak has grown since it was last shown.
    if (state.peakMax > state.peakShown) {
        out.peak = PeakCaption(state.peakMax);
        state.peakShown = state.peakMax;
    }

    if (input.engineRead) {
        // The tempo text is updated on every reading, even when the caption does not change.
        state.currentBPM = GeneralNumberText(input.tempo);
        if (state.currentBPM != state.shownBPM) {
            state.shownBPM = state.currentBPM;
            out.bpm = BPMCaption(state.currentBPM);
        }

        const int confidence = ScaledConfidence(input.confidence, input.vuMeters);
        const QString confidenceText = ConfidenceText(confidence);
        if (confidenceText != state.shownConfidence) {
            out.accuracy = confidenceText + kConfidenceSuffix;
            state.shownConfidence = confidenceText;
            state.maxConfidence = std::max(state.maxConfidence, confidence);
            // The slider's value at the moment the text changes decides; a later slider move alone
            // never sets the flag.
            if (confidence >= input.accuracy) state.thresholdReached = true;
        }
    }

    // A timeout replaces whatever request is pending.
    if (TimedOut(input.start, input.now, input.timeoutMinutes)) state.action = Request::Timeout;
    return out;
}

ButtonDecision DecideButton(RequestButton button, bool analysisInProgress,
                            const QString& immediateText) {
    using Kind = ButtonDecision::Kind;
    switch (button) {
        case RequestButton::SkipToNext:
            if (analysisInProgress) return {Kind::SetRequest, Request::Skipped};
            return {Kind::NoAnalysis, {}};
        case RequestButton::AcceptBPMVal:
            if (analysisInProgress) return {Kind::SetRequest, Request::AcceptCurrentBPM};
            return {Kind::NoAnalysis, {}};
        case RequestButton::AcceptAtHalfBPM:
            if (analysisInProgress) return {Kind::SetRequest, Request::AcceptAtHalfBPM};
            // Outside a run, halve and double act on the list's selected rows instead of reporting
            // no analysis.
            return {Kind::ScaleListBPMs, {}};
        case RequestButton::AcceptAtTwiceBPM:
            if (analysisInProgress) return {Kind::SetRequest, Request::AcceptAtTwiceBPM};
            return {Kind::ScaleListBPMs, {}};
        case RequestButton::UseBPM:
            if (!analysisInProgress) return {Kind::NoAnalysis, {}};
            if (services::TypedTempo(immediateText))
                return {Kind::SetRequest, Request::UseImmBPMVal};
            // "Use" during a run with no typed tempo in the box does nothing at all.
            return {Kind::Nothing, {}};
    }
    // Only a value outside the enumerators reaches this line, and it gives Kind::Nothing.
    return {};
}

Outcome DecideOutcome(bool stopRequested, const QString& action, const QString& currentBPM,
                      const QString& accuracyCaption, int maxConfidence,
                      const QString& immediateText) {
    namespace Key = mainwindow::StatusKey;
    // "42% Confidence" becomes "42%".
    const QString shownConfidence = QString(accuracyCaption).remove(kConfidenceWord);
    const QString maxText = QString::number(maxConfidence) + kMaxSuffix;
    // A stop comes before any request and before the threshold, and leaves both columns at "-".
    if (stopRequested) return {kNotDetermined, kNotDetermined, Key::MusicFile, false};
    if (action.isEmpty())
        return {ThresholdBPMText(currentBPM), shownConfidence, Key::CompletedFile, true};
    // The request's own text, "Skipped" or "Timeout", goes into the BPM column.
    if (action == Request::Skipped) return {action, kNotDetermined, Key::ErrorFile, false};
    // Only accepting the current tempo and a timeout show the largest confidence, as "NN% (Max)".
    if (action == Request::AcceptCurrentBPM)
        return {AcceptedBPMText(currentBPM, 1.0), maxText, Key::CompletedFile, true};
    if (action == Request::AcceptAtHalfBPM)
        return {AcceptedBPMText(currentBPM, 0.5), shownConfidence, Key::CompletedFile, true};
    if (action == Request::AcceptAtTwiceBPM)
        return {AcceptedBPMText(currentBPM, 2.0), shownConfidence, Key::CompletedFile, true};
    if (action == Request::Timeout) return {action, maxText, Key::ErrorFile, false};
    if (action == Request::UseImmBPMVal)
        return {TypedBPMText(immediateText), kEntered, Key::CompletedFile, true};
    // No button sets anything else; treat an unknown request as giving the file up.
    return {Request::Skipped, kNotDetermined, Key::ErrorFile, false};
}

}  // namespace analysis
