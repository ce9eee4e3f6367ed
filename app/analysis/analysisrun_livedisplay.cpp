// The live display of the run: the 300 ms tick, the reset, the Stop and request buttons
// (halving and doubling the selected rows outside a run) and the immediate BPM box.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include "analysisrun.h"
#include "coreseams.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "numericinput.h"
#include "seams.h"

namespace analysis {

namespace {

const QString kMsgTitleNoAnalysis = QStringLiteral("No Analysis In Progress");
const QString kMsgTextNoAnalysis =
    QStringLiteral("You must start an audio BPM analysis before using this function.   ");
const QString kMsgTextNoAnalysisUse = QStringLiteral(
    "You must start an audio BPM analysis before using this function.   \nIf you "
    "are trying to edit a BPM value, double-click the line you want to edit.   ");
const QString kMsgTitleNoFiles = QStringLiteral("No Music Files To Analyze");
const QString kMsgTextNoFiles = QStringLiteral(
    "You must add one or more music files to the analysis list before using this function.   ");
const QString kMsgTitleNoneSelected = QStringLiteral("No Music Files Selected");
const QString kMsgTextNoneSelected =
    QStringLiteral("You must select one or more music files before using this function.   ");
const QString kMsgTitleConfirmChange = QStringLiteral("Confirm Manual BPM Change");
const QString kMsgTextConfirmHalf = QStringLiteral(
    "Accept a BPM value for all selected lines at HALF the suggested tempo rate?   ");
const QString kMsgTextConfirmTwice = QStringLiteral(
    "Accept a BPM value for all selected lines at TWICE the suggested tempo rate?   ");

const QString kIdleBPMCaption = QStringLiteral("000.00 BPM");
const QString kIdleAccuracyCaption = QStringLiteral("0% Confidence");
const QString kIdlePeakCaption = QStringLiteral("0.0% Peak VU");

}  // namespace

void AnalysisRun::oAudioInTimer_Timer() {
    // Nothing is set up before the first file, between a teardown and the next file, and
    // after the run. A file whose engine gave no instance still counts its timeout (the
    // engine reads 0 for it).
    if (!m_fileActive) return;
    mainwindow::frmTempoProbe& w = m_window;
    TickInput in;
    // Both of one decision: the engine decides on the mixer thread while this reads.
    const std::optional<EngineReading> reading =
        ReadEngineDecision([this](int id) { return engineParameter(id); });
    in.engineRead = reading.has_value();
    if (reading) {
        in.tempo = reading->tempo;
        in.confidence = reading->confidence;
    }
    in.vuMeters = w.controls().mnuOptions_UseVUMeters->isChecked();
    in.accuracy = w.controls().sldrAccuracy->value();
    in.timeoutMinutes = w.controls().sldrTimeout->value();
    in.start = m_dAnalysisStart;
    in.now = services::LocalNow();
    const TickCaptions captions = ApplyTick(m_live, in);
    if (captions.peak) w.controls().skinlblPeakVU->setText(*captions.peak);
    if (captions.bpm) w.controls().sknlblBPM->setText(*captions.bpm);
    if (captions.accuracy) w.controls().sknlblAccuracy->setText(*captions.accuracy);
}

void AnalysisRun::ResetAnalysisDisplay(bool bStop) {
    mainwindow::frmTempoProbe& w = m_window;
    m_live.peakMax = 0;
    m_live.peakShown = 0;
    m_live.currentBPM.clear();
    m_live.shownBPM.clear();
    m_live.shownConfidence.clear();
    if (bStop) m_bStopRequested = true;
    w.controls().oAudioInTimer->stop();
    m_fileActive = false;
    w.controls().sknlblBPM->setText(kIdleBPMCaption);
    w.controls().sknlblAccuracy->setText(kIdleAccuracyCaption);
    w.controls().skinlblPeakVU->setText(kIdlePeakCaption);
    m_live.action.clear();
    m_live.thresholdReached = false;
}

// ---- Stop and request buttons ------------------------------------------------------------------

void AnalysisRun::cmdStopAnalysis_Click() {
    if (m_window.isAnalysisInProgress()) {
        StopAnalysisEngine(true);
        return;
    }
    services::MsgBox(QMessageBox::Information, kMsgTitleNoAnalysis, kMsgTextNoAnalysis,
                     QMessageBox::Ok, &m_window);
}

void AnalysisRun::cmdSkipToNext_Click() {
    RequestButton(RequestButton::SkipToNext);
}

void AnalysisRun::cmdAcceptBPMVal_Click() {
    RequestButton(RequestButton::AcceptBPMVal);
}

void AnalysisRun::cmdAcceptAtHalfBPM_Click() {
    RequestButton(RequestButton::AcceptAtHalfBPM);
}

void AnalysisRun::cmdAcceptAtTwiceBPM_Click() {
    RequestButton(RequestButton::AcceptAtTwiceBPM);
}

void AnalysisRun::cmdUseBPMImmediately_Click() {
    RequestButton(RequestButton::UseBPM);
}

void AnalysisRun::RequestButton(analysis::RequestButton button) {
    const ButtonDecision d = DecideButton(button, m_window.isAnalysisInProgress(),
                                          m_window.controls().txtImmediateBPM->text());
    switch (d.kind) {
        case ButtonDecision::Kind::SetRequest:
            // The last request before the run's next pass wins.
            m_live.action = d.request;
            break;
        case ButtonDecision::Kind::NoAnalysis:
            services::MsgBox(
                QMessageBox::Information, kMsgTitleNoAnalysis,
                button == RequestButton::UseBPM ? kMsgTextNoAnalysisUse : kMsgTextNoAnalysis,
                QMessageBox::Ok, &m_window);
            break;
        case ButtonDecision::Kind::ScaleListBPMs:
            ScaleSelectedBPMs(button == RequestButton::AcceptAtHalfBPM);
            break;
        case ButtonDecision::Kind::Nothing:
            break;
    }
}

void AnalysisRun::ScaleSelectedBPMs(bool half) {
    using services::MsgBox;
    mainwindow::frmTempoProbe& w = m_window;
    if (w.isListEmpty()) {
        MsgBox(QMessageBox::Information, kMsgTitleNoFiles, kMsgTextNoFiles, QMessageBox::Ok, &w);
        return;
    }
    if (w.CountSelectedItems() == 0) {
        MsgBox(QMessageBox::Information, kMsgTitleNoneSelected, kMsgTextNoneSelected,
               QMessageBox::Ok, &w);
        return;
    }
    if (MsgBox(QMessageBox::Question, kMsgTitleConfirmChange,
               half ? kMsgTextConfirmHalf : kMsgTextConfirmTwice,
               QMessageBox::Ok | QMessageBox::Cancel, &w) != QMessageBox::Ok)
        return;
    // The rows are taken after the question: the list may have changed while it was open. They
    // change together, and the list is told once.
    w.listModel().changeRows(
        w.selectionModel()->selectedPositions(), [half](mainwindow::ListRow& row) {
            if (const std::optional<QString> bpm = ScaledRowBPM(row.bpm, half ? 0.5 : 2.0))
                row.bpm = *bpm;
        });
}

// ---- The immediate BPM box ---------------------------------------------------------------------

void AnalysisRun::txtImmediateBPM_GotFocus() {
    QLineEdit* box = m_window.controls().txtImmediateBPM;
    box->setSelection(0, int(box->text().size()));
}

void AnalysisRun::txtImmediateBPM_KeyUp(int key) {
    QLineEdit* box = m_window.controls().txtImmediateBPM;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        cmdUseBPMImmediately_Click();
        services::YieldToEvents();
        box->setFocus();
        return;
    }
    // The separator stays, so the digits typed after it round the tempo (TypedWholeNumber)
    // instead of becoming more whole digits.
    services::FilterTypedNumber(box, false);
}

bool AnalysisRun::eventFilter(QObject* watched, QEvent* event) {
    // Compared with a pointer of our own: the box still gets events while the window that
    // owns it is being destroyed, and neither may be touched then.
    if (watched == m_immediateBox) {
        if (event->type() == QEvent::FocusIn) {
            // After the line edit's own focus handling, which may move the selection.
            QTimer::singleShot(0, this, &AnalysisRun::txtImmediateBPM_GotFocus);
        }
        // A release whose press went elsewhere (the Enter that closed a message box) does
        // nothing: acting on it would bring the same message back.
        if (m_immediateBoxKeys.IsPairedRelease(event))
            txtImmediateBPM_KeyUp(static_cast<QKeyEvent*>(event)->key());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace analysis
