// The level meters: the recording pass of the run's wait loop and the two bars it draws.
#include <QColor>

#include "analysisrun.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "levelmeter.h"
#include "programvalues.h"

namespace analysis {

namespace {

constexpr double kFullScale = 32767.0;

// The program-wide meter colour is kept in blue-green-red byte order (255 is pure red).
QColor MeterColor() {
    const qint32 bgr = services::g_AutoBPMColor;
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

void AnalysisRun::RecordingPass() {
    BPM_Instance* engine = engineInstance();
    const RecordingInput::Pass pass = m_recording.RunPass([this, engine](float sample) {
        if (!engine) return;
        m_engine.AddSample(engine, sample);
        ++m_recordedFed;
    });
    if (!pass.newInput) return;  // nothing recorded since the last pass: the bars stay
    if (pass.peak > m_live.peakMax) m_live.peakMax = pass.peak;
    DrawMeters(pass.peak);
}

void AnalysisRun::DrawMeters(qint32 peak) {
    const QColor color = MeterColor();
    for (mainwindow::LevelMeter* meter : m_window.controls().picAudioMeter) {
        meter->Cls();
        meter->DrawBar(double(peak) / kFullScale, color);
    }
    for (mainwindow::LevelMeter* meter : m_window.controls().picAudioMeter) meter->repaint();
}

void AnalysisRun::ClearMeters() {
    for (mainwindow::LevelMeter* meter : m_window.controls().picAudioMeter) meter->Cls();
}

}  // namespace analysis
