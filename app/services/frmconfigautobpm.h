#pragma once

// The level-meter colour window ("A.T.D. Configuration"): a swatch of the colour the analysis
// run draws its level meters in, a Change button that opens the colour picker, and OK. The
// Options menu shows it without waiting:
//
//     services::frmConfigAutoBPM::Instance(this)->ShowMe();
//
// It is the only writer of g_AutoBPMColor after start-up and never sets it to black (0): a
// black choice, like a cancelled picker, changes nothing and says nothing.
//
// Life of the window: loaded at its first showing (selected skin, stored position
// "frmConfigAutoBPMTop"/"frmConfigAutoBPMLeft", the swatch from g_AutoBPMColor unless that is
// 0). OK and Escape hide it; the close box stores the position and hides it too, so it keeps
// its swatch and position while the program runs. Only once g_ProgramEnding is set does
// closing it really unload it (Unload(), called by the program end). User-interface thread only.

#include <QColor>
#include <QDialog>
#include <QtGlobal>

class QLineEdit;
class QPushButton;

namespace services {

class SkinLabel;

// Conversions between Qt colours and the stored colour values (red in the low byte, then
// green, then blue). A value outside 0..0xFFFFFF gives an invalid colour.
qint32 ColorValueFromColor(const QColor& color);
QColor ColorFromColorValue(qint32 value);

class frmConfigAutoBPM : public QDialog {
    Q_OBJECT

public:
    // The loaded window, loading it first when it is not. A given owner becomes its parent.
    static frmConfigAutoBPM* Instance(QWidget* owner = nullptr);
    // The loaded window, or nullptr.
    static frmConfigAutoBPM* Loaded();
    // Closes the window if it is loaded; it unloads only when g_ProgramEnding is set.
    static void Unload();

    // Applies the selected skin and shows the window without waiting.
    void ShowMe();

    // The swatch's colour.
    QColor SwatchColor() const { return m_swatch; }

    SkinLabel* sknlblAllFormLabels = nullptr;
    QLineEdit* txtABDColor = nullptr;
    QPushButton* cmdChange = nullptr;
    QPushButton* cmdOK = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;  // Form_Unload
    void reject() override;                        // Escape
    void showEvent(QShowEvent* event) override;

private:
    explicit frmConfigAutoBPM(QWidget* owner);
    void Form_Load();
    void cmdChange_Click();
    void cmdOK_Click();
    void SetSwatch(const QColor& color);
    void FitToContents();

    QColor m_swatch;
};

}  // namespace services
