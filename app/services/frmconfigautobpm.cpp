/*
 * Builds and runs the level-meter colour window as one shared instance held in a QPointer, which
 * turns null by itself when the window is deleted. The constructor lays out the wrapped label, the
 * read-only swatch box and the two buttons, fits the window to its contents and then loads the
 * skin, the stored position and the swatch from g_AutoBPMColor. Change passes the picked colour
 * through the stored-value form before it shows it and writes g_AutoBPMColor. OK, Escape and the
 * close box only hide the window; closing deletes it only once g_ProgramEnding is set.
 */
#include "frmconfigautobpm.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "clsregistry.h"
#include "programvalues.h"
#include "seams.h"
#include "skins.h"

namespace services {

namespace {

const QString kCaption = QStringLiteral("A.T.D. Configuration");
const QString kLabelText =
    QStringLiteral("Select a color for the Automatic Tempo Detection VU meters");
const QString kChangeCaption = QStringLiteral("Change");
const QString kChangeToolTip = QStringLiteral("Change the color displayed for this beat");
const QString kOkCaption = QStringLiteral("Ok");
const QString kOkToolTip = QStringLiteral("Accept the selected Automatic BPM Detection colors");
const QString kPickerTitle = QStringLiteral("Select a new color for Automatic Beat Detection");

// The swatch's colour until a level-meter colour is set.
const QColor kDesignSwatch(0xff, 0xff, 0xff);

QPointer<frmConfigAutoBPM> s_instance;

}  // namespace

// Packs red into bits 0-7, green into 8-15 and blue into 16-23, dropping alpha: red 0x12, green
// 0x34, blue 0x56 gives 0x563412.
qint32 ColorValueFromColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return qint32(rgb.red()) | (qint32(rgb.green()) << 8) | (qint32(rgb.blue()) << 16);
}

QColor ColorFromColorValue(qint32 value) {
    // A negative value or one with bits above 23 set gives an invalid QColor, which callers check
    // with isValid().
    if (value < 0 || value > 0xFFFFFF) return QColor();
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

frmConfigAutoBPM* frmConfigAutoBPM::Instance(QWidget* owner) {
    if (!s_instance) {
        s_instance = new frmConfigAutoBPM(owner);
    } else if (owner && s_instance->parentWidget() != owner) {
        // Passing the current flags keeps the window a separate dialog after reparenting, rather
        // than a child widget drawn inside the owner.
        s_instance->setParent(owner, s_instance->windowFlags());
    }
    return s_instance;
}

frmConfigAutoBPM* frmConfigAutoBPM::Loaded() {
    return s_instance;
}

void frmConfigAutoBPM::Unload() {
    if (QPointer<frmConfigAutoBPM> window = s_instance) {
        // close() is accepted only once g_ProgramEnding is set. The local QPointer is checked
        // again before the window is deleted at once, in case it was already destroyed during
        // close().
        if (window->close() && window) delete window.data();
    }
}

frmConfigAutoBPM::frmConfigAutoBPM(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmConfigAutoBPM"));
    setWindowTitle(kCaption);

    sknlblAllFormLabels = new SkinLabel(kLabelText);
    sknlblAllFormLabels->setObjectName(QStringLiteral("sknlblAllFormLabels"));
    sknlblAllFormLabels->setWordWrap(true);

    // A text box that only shows a colour: nothing to type, nothing to focus.
    txtABDColor = new QLineEdit;
    txtABDColor->setObjectName(QStringLiteral("txtABDColor"));
    txtABDColor->setReadOnly(true);
    txtABDColor->setFocusPolicy(Qt::NoFocus);
    txtABDColor->setContextMenuPolicy(Qt::NoContextMenu);
    txtABDColor->setFixedSize(120, 26);

    cmdChange = new QPushButton(kChangeCaption);
    cmdChange->setObjectName(QStringLiteral("cmdChange"));
    cmdChange->setToolTip(kChangeToolTip);
    cmdOK = new QPushButton(kOkCaption);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setToolTip(kOkToolTip);
    cmdOK->setDefault(true);
    connect(cmdChange, &QPushButton::clicked, this, &frmConfigAutoBPM::cmdChange_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmConfigAutoBPM::cmdOK_Click);

    auto* swatchRow = new QHBoxLayout;
    swatchRow->addWidget(txtABDColor);
    swatchRow->addWidget(cmdChange);
    swatchRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(sknlblAllFormLabels);
    layout->addLayout(swatchRow);
    layout->addLayout(buttons);

    // The design colour gives the swatch a colour even when g_AutoBPMColor is 0 or out of range;
    // Form_Load replaces it otherwise.
    SetSwatch(kDesignSwatch);
    // A fixed width gives the wrapped text a definite height, which sizeHint() needs in order to
    // size the window.
    sknlblAllFormLabels->setFixedWidth(300);
    FitToContents();
    Form_Load();
}

void frmConfigAutoBPM::FitToContents() {
    // Fixed single border, at the size the contents need in the skin applied last.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint());
}

void frmConfigAutoBPM::showEvent(QShowEvent* event) {
    // The window is refitted on every showing, since a skin applied since the last one can change
    // the size its contents need.
    FitToContents();
    QDialog::showEvent(event);
}

void frmConfigAutoBPM::Form_Load() {
    ApplySkin(this, g_SkinIndex);
    if (g_Registry) g_Registry->RecalRegFormDimentions(this);
    // 0 means no colour stored, and Change never stores black, so the design swatch stays in that
    // case.
    if (g_AutoBPMColor != 0) {
        const QColor color = ColorFromColorValue(g_AutoBPMColor);
        if (color.isValid()) SetSwatch(color);
    }
}

void frmConfigAutoBPM::SetSwatch(const QColor& color) {
    m_swatch = color;
    // The swatch's own sheet wins over the skin's text-box rules.
    txtABDColor->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(color.name()));
}

void frmConfigAutoBPM::ShowMe() {
    ApplySkin(this, g_SkinIndex);
    show();
    raise();
    activateWindow();
}

void frmConfigAutoBPM::cmdChange_Click() {
    const QColor chosen = ShowColorDialog(this, m_swatch, kPickerTitle);
    if (!chosen.isValid()) return;  // cancelled
    const qint32 value = ColorValueFromColor(chosen);
    if (value == 0) return;  // black would make the meters invisible: refused silently
    // The swatch shows the colour as read back from the stored value, so the swatch and
    // g_AutoBPMColor always match, with alpha dropped.
    SetSwatch(ColorFromColorValue(value));
    g_AutoBPMColor = value;
}

void frmConfigAutoBPM::cmdOK_Click() {
    hide();
}

// Escape only hides the window, as OK does; the chosen colour is already in g_AutoBPMColor.
void frmConfigAutoBPM::reject() {
    hide();
}

void frmConfigAutoBPM::closeEvent(QCloseEvent* event) {
    // The position is stored on every use of the close box, whether or not the window then
    // unloads.
    if (g_Registry) g_Registry->StoreRegFormDimentions(this);
    if (g_ProgramEnding) {
        event->accept();
        if (s_instance == this) s_instance = nullptr;
        deleteLater();
        return;
    }
    // Ignoring the close keeps the object, its swatch and its position; hiding it looks like a
    // close to the user.
    event->ignore();
    hide();
}

}  // namespace services
