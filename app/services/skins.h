#pragma once

// Skins: the thirteen looks a user can give the program's windows. Each skin is a Qt style
// sheet carried as a resource under its id (101 to 113, ":/skin/<id>"); its first lines also
// record the colours of the skin for the parts that draw themselves (level meters, swatches).
//
// ApplySkin is how every window takes a skin: the main window when it loads and whenever the
// user picks one from the skin menu, the about box, the folder picker and the colour window
// when they load or are shown. The style sheet is set on the window itself, so the window, its
// children and its skin labels all follow it, and a later ApplySkin replaces it completely.
// Nothing is written to disk and nothing is ever reported: an id that names no skin leaves the
// window exactly as it was. User-interface thread only.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace services {

constexpr qint16 kFirstSkinId = 101;
constexpr qint16 kLastSkinId = 113;

// The name the skin menu shows for a skin id ("B-Studio" for 101 ... "Zhelezo" for 113);
// "" for an id outside 101..113.
QString SkinName(qint16 skinId);

// The style sheet text of a skin; "" for an id that names no skin.
QString SkinStyleSheet(qint16 skinId);

// The colours a skin gives to what draws itself. All invalid for an id that names no skin.
struct SkinColors {
    QColor window;           // window background
    QColor text;             // ordinary text on the window background
    QColor accent;           // the skin's signature colour (selection, focus, progress)
    QColor meter;            // level-meter bars
    QColor meterBackground;  // behind the level-meter bars
};
SkinColors SkinPalette(qint16 skinId);

// Applies skin `skinId` to `window` and every widget inside it (its skin labels included),
// showing the busy hourglass on the window meanwhile and giving the window back the cursor it
// had. The window's "skinId" property records the skin applied last ("skinWindow" marks it as
// the skinned window, so a plain QWidget window takes the window background too). An id
// outside 101..113, or a null window, changes nothing.
void ApplySkin(QWidget* window, qint16 skinId);

// A label that takes the skin's look for labels rather than the window's plain text colour.
// Its caption is set with setText(). Its role picks one of the skin's label styles:
//   ""         a caption (the default)
//   "heading"  a title line (the about box's program name)
//   "readout"  a live value shown large (the detected BPM)
// Style sheets select skin labels as services--SkinLabel, and a role as
// services--SkinLabel[skinRole="readout"].
class SkinLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString skinRole READ skinRole WRITE setSkinRole)

public:
    explicit SkinLabel(QWidget* parent = nullptr);
    explicit SkinLabel(const QString& text, QWidget* parent = nullptr);

    QString skinRole() const { return m_role; }
    // Changing the role re-reads the applied style sheet for this label.
    void setSkinRole(const QString& role);

private:
    QString m_role;
};

}  // namespace services
