#include "frmabout.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "buildvalues.h"
#include "coreseams.h"
#include "programvalues.h"
#include "skins.h"

namespace services {

namespace {

const QString kCaptionPrefix = QStringLiteral("About ");
const QString kBuildNumberPrefix = QStringLiteral("Build number ");
const QString kBuiltOnPrefix = QStringLiteral("Built on ");
const QString kOkCaption = QStringLiteral("&Groovy");
const QString kOkToolTip = QStringLiteral("Close window");

// The QPointer nulls itself when the dialog is destroyed, including when closing it deletes it
// through WA_DeleteOnClose, so the next Instance builds a fresh one.
QPointer<frmAbout> s_instance;

// "Copyright © 2004-2026 Kestrova": the closing year is read from the clock at every load.
QString CopyrightLine() {
    return QStringLiteral("Copyright \u00A9 %1-%2 %3")
        .arg(buildvalues::kCopyrightFirstYear)
        .arg(LocalNow().date().year())
        .arg(QString::fromUtf8(buildvalues::kCopyrightHolder));
}

// When the running executable was last written, in the short date and time form of the
// user's locale, in lower case ("12/16/26 4:15 pm").
QString BuildDateText() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // When the executable file is not found, the design-time "Built on " caption stays, because
    // Form_Load skips empty text.
    if (!program.exists()) return QString();
    return QLocale().toString(program.lastModified(), QLocale::ShortFormat).toLower();
}

// Shown when the program has set no icon of its own: a round badge with the initial.
QPixmap FallbackEmblem() {
    const qreal ratio = qApp->devicePixelRatio();
    // The pixmap holds 48×48 logical pixels at the screen's ratio: at ratio 2 it is 96×96 device
    // pixels, while the drawing coordinates stay in 48-unit space.
    QPixmap pixmap(QSize(48, 48) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1b, 0x3a, 0x5c), 2));
    painter.setBrush(QColor(0x2f, 0x7f, 0xd8));
    painter.drawEllipse(QRectF(2, 2, 44, 44));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, QStringLiteral("T"));
    return pixmap;
}

}  // namespace

frmAbout* frmAbout::Instance(QWidget* owner) {
    if (!s_instance) {
        s_instance = new frmAbout(owner);
    } else if (owner && s_instance->parentWidget() != owner) {
        // Passing the current window flags keeps it a top-level dialog, because setParent without
        // flags makes a widget a child of its parent. A null owner leaves the existing parent in
        // place.
        s_instance->setParent(owner, s_instance->windowFlags());
    }
    return s_instance;
}

frmAbout* frmAbout::Loaded() {
    return s_instance;
}

void frmAbout::Unload() {
    // With WA_DeleteOnClose, close() only schedules deletion. The explicit delete destroys the
    // dialog at once, and that also nulls s_instance.
    if (QPointer<frmAbout> window = s_instance) {
        window->close();
        delete window.data();
    }
}

frmAbout::frmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);

    picIcon = new QLabel;
    picIcon->setObjectName(QStringLiteral("picIcon"));
    const QIcon icon = QApplication::windowIcon();
    picIcon->setPixmap(icon.isNull() ? FallbackEmblem() : icon.pixmap(48, 48));
    picIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    picIcon->setFixedWidth(64);

    // Design-time captions; the load replaces all but the credit line.
    const auto label = [this](const char* name, const QString& text) {
        auto* l = new SkinLabel(text);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    skinlblVersion = label("skinlblVersion", QString::fromUtf8(buildvalues::kProductName));
    skinlblVersion->setSkinRole(QStringLiteral("heading"));
    QFont big = skinlblVersion->font();
    // The title line gets 1.5 times the label's point size; for example, 9 pt becomes 13.5 pt.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    skinlblVersion->setFont(big);
    skinlblBuildNumber = label("skinlblBuildNumber", kBuildNumberPrefix);
    sknlblCopyright = label("sknlblCopyright", QStringLiteral("Copyright"));
    skinlblBuildDate = label("skinlblBuildDate", kBuiltOnPrefix);
    skinlblWebAddress = label("skinlblWebAddress", QString());
    skinlblAllLables = label("skinlblAllLables", QString::fromUtf8(buildvalues::kCreditLine));
    skinlblAllLables->setWordWrap(true);

    cmdOK = new QPushButton(kOkCaption);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setToolTip(kOkToolTip);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(skinlblVersion);
    text->addWidget(skinlblBuildNumber);
    text->addWidget(skinlblBuildDate);
    text->addSpacing(8);
    text->addWidget(sknlblCopyright);
    text->addWidget(skinlblWebAddress);
    text->addSpacing(8);
    text->addWidget(skinlblAllLables);
    auto* top = new QHBoxLayout;
    top->addWidget(picIcon);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 12);
    outer->addLayout(top);
    outer->addSpacing(12);
    outer->addLayout(buttons);

    // Runs once, at construction. Reopening an existing instance goes through ShowMe, which
    // applies the skin again but does not refresh the texts.
    Form_Load();
}

void frmAbout::Form_Load() {
    ApplySkin(this, g_SkinIndex);
    setWindowTitle(kCaptionPrefix + QString::fromUtf8(buildvalues::kProductName));
    skinlblVersion->setText(QStringLiteral("%1 v%2.%3")
                                .arg(QString::fromUtf8(buildvalues::kProductName))
                                .arg(buildvalues::kVersionMajor)
                                .arg(buildvalues::kVersionMinor));
    skinlblBuildNumber->setText(kBuildNumberPrefix + QString::number(buildvalues::kBuildNumber));
    sknlblCopyright->setText(CopyrightLine());
    skinlblWebAddress->setText(QString::fromUtf8(buildvalues::kWebAddress));
    const QString built = BuildDateText();
    if (!built.isEmpty()) skinlblBuildDate->setText(kBuiltOnPrefix + built);

    // The credit line wraps, so the 300-pixel minimum sets its width before the size hint is read.
    skinlblAllLables->setMinimumWidth(300);
    FitToContents();
}

void frmAbout::FitToContents() {
    // Fixed single border, at the size the contents need in the skin applied last (skins
    // differ in the typeface of the title line).
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(sizeHint());
}

void frmAbout::showEvent(QShowEvent* event) {
    // The size is fitted again on each show because ShowMe may have applied a different skin since
    // the last fit.
    FitToContents();
    QDialog::showEvent(event);
}

void frmAbout::ShowMe() {
    ApplySkin(this, g_SkinIndex);
    show();
    raise();
    activateWindow();
}

void frmAbout::cmdOK_Click() {
    // Because of WA_DeleteOnClose, closing also deletes the dialog.
    close();
}

}  // namespace services
