/*
 * Builds a test window that holds one of each control the program's windows use, set into the
 * states a skin must draw, and renders it to a single image for inspection. The constructor fills
 * a menu bar, a sortable four-column list with two selected rows, buttons, skin labels, sliders, a
 * text box, a combo box, a check box and a progress bar. It keeps pointers to the widgets whose
 * state RenderSample changes. RenderSample shows the window active, forces the focus, hover and
 * pressed looks, grabs the window, the opened skin menu and a tooltip, and lays the three out on a
 * grey sheet before undoing the hover and pressed states. SavePng writes such a sheet under
 * RenderDir().
 */
#include "samplewindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include "qtestsupport.h"
#include "skins.h"

namespace testsupport {

using services::SkinLabel;

SampleWindow::SampleWindow() {
    setObjectName(QStringLiteral("frmSample"));
    setWindowTitle(QStringLiteral("Tarnwell  -  Music File BPM Analysis"));
    resize(720, 470);

    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open Analysis List..."));
    file->addAction(QStringLiteral("&Exit Tarnwell"));
    bar->addMenu(QStringLiteral("&Tools"));
    bar->addMenu(QStringLiteral("&Options"));
    skinMenu = bar->addMenu(QStringLiteral("Tarnwell window skin"));
    // One checkable action per skin id from kFirstSkinId to kLastSkinId inclusive, each carrying
    // its id as data; RenderSample finds the item to check and the one to hover by that data, not
    // by position.
    for (qint16 id = services::kFirstSkinId; id <= services::kLastSkinId; ++id) {
        QAction* item = skinMenu->addAction(services::SkinName(id));
        item->setCheckable(true);
        item->setData(int(id));
    }
    skinMenu->addSeparator();
    // A disabled entry after a separator gives the skin a greyed menu item to draw; like the
    // separator it carries no data, which toInt reads as 0.
    skinMenu->addAction(QStringLiteral("Not available"))->setEnabled(false);
    bar->addMenu(QStringLiteral("&Help"));

    auto* central = new QWidget;
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);

    // Upper frame: the list and its buttons.
    auto* upper = new QFrame;
    upper->setFrameShape(QFrame::StyledPanel);
    auto* upperLayout = new QVBoxLayout(upper);
    list = new QTreeView;
    list->setRootIsDecorated(false);
    list->setAlternatingRowColors(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Four columns and no rows yet; the list is the model's parent, so the model is deleted with
    // it.
    auto* model = new QStandardItemModel(0, 4, list);
    model->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("BPM"),
                                      QStringLiteral("Confidence"), QStringLiteral("Status")});
    const char* rows[][4] = {
        {"/music/Night Drive.mp3", "124", "92%", "Completed"},
        {"/music/Harbour Lights.mp3", "098", "88%", "Completed"},
        {"/music/Paper Planes.wav", "", "", "Analysing"},
        {"/music/Old Radio.mp3", "", "", "Waiting"},
        {"/music/Copper Skies.mp3", "132", "64%", "Accepted"},
        {"/music/Lantern.mid", "", "", "Waiting"},
        {"/music/Tidewater.mp3", "", "", "Failed"},
        {"/music/Signal Fire.mp3", "", "", "Waiting"},
        {"/music/Quiet Hours.mp3", "", "", "Waiting"},
    };
    // Each row becomes four items in column order, empty cells included, so every row fills all
    // four columns.
    for (const auto& row : rows) {
        QList<QStandardItem*> items;
        for (const char* cell : row) items << new QStandardItem(QString::fromUtf8(cell));
        model->appendRow(items);
    }
    list->setModel(model);
    // Sorting reorders the model itself, so the row numbers used below count in ascending path
    // order: row 2 is /music/Lantern.mid and row 4 is /music/Old Radio.mp3, not the third and
    // fifth rows of the table above.
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->header()->resizeSection(0, 300);
    // Selects both rows as whole rows, which makes the two selected rows the status bar reports.
    list->selectionModel()->select(model->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(model->index(4, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Makes row 4 the current item, so it gets the focus mark, while NoUpdate leaves the selection
    // as it is.
    list->selectionModel()->setCurrentIndex(model->index(4, 0), QItemSelectionModel::NoUpdate);
    upperLayout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Add Files...")));
    // Kept in fields so RenderSample can give these buttons their hover and pressed looks; the
    // disabled button stays disabled from here on.
    hoveredButton = new QPushButton(QStringLiteral("Add Folder..."));
    buttons->addWidget(hoveredButton);
    disabledButton = new QPushButton(QStringLiteral("Remove"));
    disabledButton->setEnabled(false);
    buttons->addWidget(disabledButton);
    pressedButton = new QPushButton(QStringLiteral("Clear List"));
    buttons->addWidget(pressedButton);
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("Start Analysis")));
    upperLayout->addLayout(buttons);
    // Stretch factor 1 gives the upper frame all spare height, while the lower frame keeps its
    // preferred size.
    outer->addWidget(upper, 1);

    // Lower frame: live labels, slider, text box, check box, progress.
    auto* lower = new QFrame;
    lower->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QHBoxLayout(lower);
    auto* left = new QVBoxLayout;
    // The readout and the heading get their own skin roles; the other SkinLabels keep the default
    // role.
    auto* readout = new SkinLabel(QStringLiteral("124.00 BPM"));
    readout->setSkinRole(QStringLiteral("readout"));
    readout->setAlignment(Qt::AlignCenter);
    left->addWidget(readout);
    left->addWidget(new SkinLabel(QStringLiteral("92% Confidence")));
    auto* heading = new SkinLabel(QStringLiteral("BPM Acceptance Controls:"));
    heading->setSkinRole(QStringLiteral("heading"));
    left->addWidget(heading);
    left->addStretch();
    grid->addLayout(left);

    auto* middle = new QVBoxLayout;
    middle->addWidget(new SkinLabel(QStringLiteral("Require confidence percentage:")));
    auto* sliderRow = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(70);
    sliderRow->addWidget(slider, 1);
    sliderRow->addWidget(new SkinLabel(QStringLiteral("70%")));
    middle->addLayout(sliderRow);
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(new SkinLabel(QStringLiteral("Immediately use BPM:")));
    // Kept so RenderSample can give it the keyboard focus.
    focusedEdit = new QLineEdit(QStringLiteral("128"));
    focusedEdit->setMaximumWidth(80);
    editRow->addWidget(focusedEdit);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("/"), QStringLiteral("/home")});
    editRow->addWidget(combo);
    editRow->addStretch();
    middle->addLayout(editRow);
    auto* check = new QCheckBox(QStringLiteral("Save BPMs to ID3 tags"));
    check->setChecked(true);
    middle->addWidget(check);
    auto* progress = new QProgressBar;
    progress->setValue(62);
    middle->addWidget(progress);
    // The middle column takes the spare width between the left and right columns.
    grid->addLayout(middle, 1);

    auto* right = new QVBoxLayout;
    auto* vertical = new QSlider(Qt::Vertical);
    vertical->setRange(1, 10);
    vertical->setValue(4);
    right->addWidget(vertical);
    grid->addLayout(right);
    outer->addWidget(lower);

    setCentralWidget(central);

    QStatusBar* status = statusBar();
    // Stretch factors 1, 2 and 1 give the middle field half of the status bar's width.
    status->addWidget(new QLabel(QStringLiteral("2 of 9 selected")), 1);
    status->addWidget(new QLabel(QStringLiteral("Analysing  40% complete")), 2);
    status->addWidget(new QLabel(QStringLiteral("Tarnwell v2.2.61")), 1);
}

// Does not create RenderDir(); when the folder is missing or unwritable, QImage::save fails and
// the empty string comes back.
QString SavePng(const QImage& image, const QString& name) {
    const QString path = RenderDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

void ShowActive(QWidget* window) {
    window->show();
    window->activateWindow();
    window->raise();
    // When the window does not become active within qWaitForWindowActive's timeout, a short wait
    // still gives it time to paint; the final processEvents runs what showing it left pending.
    if (!QTest::qWaitForWindowActive(window)) QTest::qWait(50);
    QCoreApplication::processEvents();
}

QImage RenderSample(SampleWindow& window, int checkedSkinId) {
    ShowActive(&window);
    // Focus is set only after the window is active, so the text box draws its focus mark.
    window.focusedEdit->setFocus();
    // Marking the button as under the mouse gives it the hover look without moving a real pointer;
    // setDown below draws the other button pressed without clicking it.
    window.hoveredButton->setAttribute(Qt::WA_UnderMouse, true);
    window.pressedButton->setDown(true);
    // Lets the new states repaint before the grab.
    QCoreApplication::processEvents();
    const QImage main = window.grab().toImage();

    // The skin menu, opened, with the chosen skin checked and the next item under the mouse.
    QAction* hovered = nullptr;
    for (QAction* item : window.skinMenu->actions()) {
        // Only the item whose id matches is checked and every other one is unchecked, so repeated
        // renders with different skins each show a single check.
        item->setChecked(item->data().toInt() == checkedSkinId);
        // The item after the checked one is drawn under the mouse; for the last skin id no item
        // matches and hovered stays null.
        if (item->data().toInt() == checkedSkinId + 1) hovered = item;
    }
    // Opened beside the window's right edge, then grabbed and hidden before the tooltip is shown.
    window.skinMenu->popup(window.mapToGlobal(QPoint(window.width() + 10, 0)));
    window.skinMenu->setActiveAction(hovered);
    QCoreApplication::processEvents();
    const QImage menu = window.skinMenu->grab().toImage();
    window.skinMenu->hide();

    QToolTip::showText(window.mapToGlobal(QPoint(20, 20)),
                       QStringLiteral("Start analysing the files in the list"), window.list);
    QCoreApplication::processEvents();
    QImage tip;
    // The tooltip is a top-level widget of Qt's internal QTipLabel class; when none is visible,
    // tip stays a null image of size 0 by 0.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top->grab().toImage();
    }
    QToolTip::hideText();

    // The frame's outline is not part of a grab; the sheet shows the window on a neutral grey.
    const int gap = 12;
    // Example: a 720 by 470 grab, a 200 by 300 menu and a 250 by 30 tip give width
    // 12+720+12+250+12 = 1006 and height 12+max(470, 300+12+30)+12 = 494, with the menu above the
    // tip in the right column.
    const int width = gap + main.width() + gap + qMax(menu.width(), tip.width()) + gap;
    const int height = gap + qMax(main.height(), menu.height() + gap + tip.height()) + gap;
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    painter.drawImage(gap, gap, main);
    painter.drawImage(gap + main.width() + gap, gap, menu);
    // A null tip is skipped; its zero size adds only one gap to the height computed above.
    if (!tip.isNull()) painter.drawImage(gap + main.width() + gap, gap + menu.height() + gap, tip);
    painter.end();

    // Undoes the forced pressed and hover states so the window can be rendered again, for instance
    // with another skin; the focus and the menu checks stay as they are.
    window.pressedButton->setDown(false);
    window.hoveredButton->setAttribute(Qt::WA_UnderMouse, false);
    return sheet;
}

}  // namespace testsupport
