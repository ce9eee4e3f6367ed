// The main window in each of the thirteen skins, rendered to PNG files in the build folder
// ($TARNWELL_RENDER_DIR) for a person to look at: a list with every status, a selection, the
// level meters and the progress display showing. Also checks that no skin cuts a caption of
// the window's buttons, check boxes and labels.

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listrows.h"
#include "programvalues.h"
#include "qtestsupport.h"

using namespace mainwindow;

namespace {

// Controls whose caption does not fit the room they were given.
QStringList CutCaptions(const QWidget& window) {
    QStringList cut;
    for (QWidget* c : window.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&window)) continue;
        const bool hasCaption =
            (qobject_cast<QAbstractButton*>(c) &&
             !qobject_cast<QAbstractButton*>(c)->text().isEmpty()) ||
            (qobject_cast<QLabel*>(c) && !qobject_cast<QLabel*>(c)->text().isEmpty());
        if (!hasCaption || c->objectName().startsWith("sbPanel")) continue;
        if (c->width() < c->sizeHint().width() || c->height() < c->minimumSizeHint().height())
            cut << c->objectName();
    }
    return cut;
}

}  // namespace

class TestMainWindowSkins : public QObject {
    Q_OBJECT
private slots:
    void rendersInEverySkin();
};

void TestMainWindowSkins::rendersInEverySkin() {
    frmTempoProbe w;
    w.Form_Load();
    AnalysisListModel& model = w.listModel();
    const QStringList& keys = AllStatusKeys();
    QVector<ListRow> rows;
    for (int i = 2; i < keys.size(); ++i) {
        rows.push_back({keys[i], QStringLiteral("/home/someone/Music/Track %1.mp3").arg(i),
                        QStringLiteral("Track %1.mp3").arg(i), i % 2 ? "-" : "128",
                        i % 2 ? "-" : "87%"});
    }
    testsupport::FillList(w, rows);
    w.selectionModel()->select(model.index(1, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.SetVUMetersVisible(true);
    w.controls().picAudioMeter[0]->DrawBar(0.6, QColor(255, 0, 0));
    w.controls().picAudioMeter[1]->DrawBar(0.6, QColor(255, 0, 0));
    w.ShowProgressBar(4);
    w.StepProgressBar();
    w.SetProgressStatus(ProgressPercentText("Performing music file BPM analysis...", 1, 4));
    w.UpdateSelectedRowsStatus();
    for (int id = 101; id <= 113; ++id) {
        w.controls().mnuSkin_SelectedSkin.value(id)->trigger();
        QCOMPARE(CutCaptions(w), QStringList());
        const QString name = w.controls().mnuSkin_SelectedSkin.value(id)->text().replace(' ', '-');
        QVERIFY(w.grab().save(testsupport::RenderDir() +
                              QStringLiteral("/mainwindow-skin-%1-%2.png").arg(id).arg(name)));
    }
}

QTEST_MAIN(TestMainWindowSkins)
#include "tst_mainwindowskins.moc"
