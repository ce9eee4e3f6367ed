#pragma once

// The decisions of the analysis run as pure functions: what a timer tick shows and decides,
// when a file has timed out, what a request button does, and what a finished file writes into
// its row. The run (AnalysisRun) reads the window and the engine, calls these, and writes the
// results back; nothing here touches a window, a clock or the audio library, so every rule is
// tested with tables. Callable from any thread.

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "numberederror.h"

namespace analysis {

// The pending request of the file under analysis; empty means "keep analysing".
namespace Request {
inline const QString Skipped = QStringLiteral("Skipped");
inline const QString AcceptCurrentBPM = QStringLiteral("AcceptCurrentBPM");
inline const QString AcceptAtHalfBPM = QStringLiteral("AcceptAtHalfBPM");
inline const QString AcceptAtTwiceBPM = QStringLiteral("AcceptAtTwiceBPM");
inline const QString Timeout = QStringLiteral("Timeout");
inline const QString UseImmBPMVal = QStringLiteral("UseImmBPMVal");
}  // namespace Request

// The error path's message text: the description and number, then the file of the run's
// current position, or "(Analysis not started)" while that position is still 0.
QString RunErrorText(const services::NumberedError& error, int position, const QString& path);

// ---- Number forms ---------------------------------------------------------------------------

// The value as text in the general number form: up to 15 significant digits, the locale's
// decimal separator, no group separators (120.064002990723, 0).
QString GeneralNumberText(double value);

// The value with `decimals` decimals and at least `minIntDigits` integer digits, rounded half
// away from zero on its 15-significant-digit decimal form (98.505 -> "98.51" although the
// double lies just below): the patterns "00.00" (2, 2) and "00.0" (1, 2). Locale separator.
QString FormatFixedHalfAway(double value, int decimals, int minIntDigits);

// The tempo caption of the live display: "00.00" + " BPM", or "Detecting BPM..." when the
// tempo shows as zero. An empty or non-numeric tempo text reads as zero.
QString BPMCaption(const QString& tempoText);

// The confidence the display shows: the engine's value times 8 with the level meters, else
// times 3, rounded halves to even, capped at 100 (and never below 0).
int ScaledConfidence(double engineConfidence, bool vuMeters);

// A shown confidence in the pattern "00": "07", "42", "100".
QString ConfidenceText(int confidence);

// The peak caption: peak / 32767 as a percentage in the pattern "00.0" + "% Peak VU".
QString PeakCaption(qint32 peak);

// The threshold ending's BPM: the tempo text as a whole number, halves away from zero, at
// least two digits (126.5 -> "127", 7.6 -> "08"). Throws services::TypeMismatchError() when it is
// not numeric.
QString ThresholdBPMText(const QString& tempoText);

// The accept endings' BPM: the tempo text times `factor` (1, 0.5 or 2) as a 16-bit integer,
// halves to even, in plain digits (126.5 -> "126", 7.6 -> "8", half of 241 -> "120").
// Throws services::TypeMismatchError() when the text is not numeric and
// services::OverflowError() when the result leaves the 16-bit range.
QString AcceptedBPMText(const QString& tempoText, double factor);

// The typed BPM ending's BPM: the tempo the immediate box stands for
// (services::TypedTempo: "128.50" -> "128"), in plain digits. Throws
// services::TypeMismatchError() when the box holds no typed number or one that rounds to 0.
QString TypedBPMText(const QString& typedText);

// Halving or doubling a row's BPM outside a run: the new text, or nullopt when the row's text
// is not numeric or the result leaves the 16-bit range (the row then stays as it is).
std::optional<QString> ScaledRowBPM(const QString& bpmText, double factor);

// ---- The timer tick -------------------------------------------------------------------------

// The engine's parameter ids that the tick reads.
inline constexpr int kEngineTempoId = 0;       // tempo in BPM
inline constexpr int kEngineConfidenceId = 1;  // confidence

// How many times a tick reads confidence and tempo while its tempo reads disagree. Two reads
// a few nanoseconds apart straddle a tempo change only by chance (the engine decides every
// 500 ms of audio, a fraction of a millisecond when it runs far faster than real time); four
// times in a row only when the window's thread is held between its calls again and again. The
// tick then takes nothing from the engine rather than wait for it to settle, and the next tick
// reads again.
inline constexpr int kEngineReadAttempts = 4;

// The engine's tempo and confidence, both of one decision.
struct EngineReading {
    double tempo = 0;
    double confidence = 0;
};

// Reads tempo, confidence and tempo again through `read` (an engine parameter id in, its value
// out), and confidence and tempo once more while the last two tempos differ, at most
// kEngineReadAttempts times (1 + 2 x kEngineReadAttempts reads). The engine publishes the tempo
// and the confidence of a decision at one instant, so a confidence read between two equal tempo
// reads belongs to that tempo's decision; read in two calls without the check, a decision landing
// between them pairs the old tempo with the new confidence. nullopt when the tempo changed
// between every two reads: the engine is deciding faster than the reads go (a reader held
// between its calls), and any pair would mix two decisions.
std::optional<EngineReading> ReadEngineDecision(const std::function<double(int)>& read);

// The live state of the file under analysis that the tick reads and writes.
struct LiveState {
    QString currentBPM;       // the engine's tempo as text at the last tick
    QString shownBPM;         // the tempo text last shown
    QString shownConfidence;  // the confidence text last shown
    int maxConfidence = 0;    // largest confidence shown for this file
    qint32 peakMax = 0;       // largest recorded input peak of this file
    qint32 peakShown = 0;     // peak last shown
    bool thresholdReached = false;
    QString action;  // the pending request
};

// What one tick sees besides the state.
struct TickInput {
    // The engine's tempo and confidence, of one decision; without a reading (ReadEngineDecision
    // gave none) the tick leaves the tempo and the confidence as they are shown.
    bool engineRead = true;
    double tempo = 0;        // engine parameter 0
    double confidence = 0;   // engine parameter 1
    bool vuMeters = false;   // the level-meter option's check mark
    int accuracy = 75;       // the accuracy slider, percent
    int timeoutMinutes = 2;  // the timeout slider
    QDateTime start;         // local time the file started
    QDateTime now;           // local time now
};

// Captions to write; an empty optional leaves the label as it is.
struct TickCaptions {
    std::optional<QString> bpm;       // sknlblBPM
    std::optional<QString> accuracy;  // sknlblAccuracy
    std::optional<QString> peak;      // skinlblPeakVU
};

// One 300 ms tick: updates the state (tempo text, shown texts, largest confidence, threshold
// flag, timeout request) and returns the captions that changed. The threshold flag is set only
// when the confidence text changes, so moving the slider alone never ends a file. A tick without
// an engine reading changes nothing of the tempo and the confidence (texts, captions, largest
// confidence, threshold): the next tick reads again. The peak and the timeout go on as ever.
TickCaptions ApplyTick(LiveState& state, const TickInput& input);

// The minute boundaries of the local clock between two times (both taken to the whole minute:
// 10:00:59 to 10:01:00 counts 1). Wall-clock minutes, so a clock change counts as it shows.
qint64 MinuteBoundaries(const QDateTime& start, const QDateTime& now);

// True when the file has run past the timeout slider's minutes: more boundaries than minutes.
bool TimedOut(const QDateTime& start, const QDateTime& now, int timeoutMinutes);

// ---- Request buttons ------------------------------------------------------------------------

enum class RequestButton { SkipToNext, AcceptBPMVal, AcceptAtHalfBPM, AcceptAtTwiceBPM, UseBPM };

// What a click does.
struct ButtonDecision {
    enum class Kind {
        SetRequest,     // set `request` as the pending request
        NoAnalysis,     // the "No Analysis In Progress" box
        ScaleListBPMs,  // outside a run: halve or double the selected rows' BPMs
        Nothing         // "Use" with a box that holds no tempo (no number, or 0)
    } kind = Kind::Nothing;
    QString request;
};
ButtonDecision DecideButton(RequestButton button, bool analysisInProgress,
                            const QString& immediateText);

// ---- The outcome of a file ------------------------------------------------------------------

// Whether the run can act on the pending request now. An accept request ("AcceptCurrentBPM",
// "AcceptAtHalfBPM", "AcceptAtTwiceBPM") needs a tempo: while no tick has read one, or the
// engine's tempo (halved or doubled) rounds to 0 or less, there is nothing to write, and the
// run drops the request and goes on with the file. "UseImmBPMVal" needs the box to hold a typed
// tempo (services::TypedTempo: 0 is none). Every other request, and the empty one, can be
// taken.
bool RequestCanBeTaken(const QString& action, const QString& currentBPM,
                       const QString& immediateText);

// What the run writes into the row of a finished file.
struct Outcome {
    QString bpm;
    QString confidence;
    QString statusKey;
    bool saveWhenChecked = false;  // save the BPM into the tag when automatic saving is on
};

// The outcome table: a stop wins; otherwise a request; otherwise the threshold was reached.
// `accuracyCaption` is the confidence caption (its " Confidence" is removed), `immediateText`
// the typed BPM, written as the whole number it stands for. Throws a services::NumberedError when
// the tempo text cannot be converted.
Outcome DecideOutcome(bool stopRequested, const QString& action, const QString& currentBPM,
                      const QString& accuracyCaption, int maxConfidence,
                      const QString& immediateText);

}  // namespace analysis
