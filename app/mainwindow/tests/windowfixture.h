#pragma once

// The real main window, loaded and shown on the offscreen platform, with its list command
// objects and helpers to fill and read the list the way the commands see it.

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <QVector>
#include <memory>

#include "addfiles.h"
#include "analysishooks.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listcommands.h"
#include "listediting.h"
#include "listrows.h"
#include "listtestutil.h"
#include "programvalues.h"
#include "qtestsupport.h"

namespace listtest {

using namespace mainwindow;

// Stands in for the analysis run: counts stop requests; a stop ends the run.
struct FakeHooks : AnalysisHooks {
    frmTempoProbe* window = nullptr;
    int stops = 0;
    bool lastStopRequest = false;
    std::function<void()> onStop;
    void InitSoundEngine() override {}
    bool UnloadSoundEngine(bool) override { return true; }
    void StopAnalysisEngine(bool stopRequest) override {
        ++stops;
        lastStopRequest = stopRequest;
        if (window) window->setAnalysisInProgress(false);
        if (onStop) onStop();
    }
};

using testsupport::Row;

struct WindowFixture {
    testsupport::MessageRecorder messages;
    std::unique_ptr<frmTempoProbe> window;
    ListCommands* commands = nullptr;
    AddFiles* adding = nullptr;
    ListEditing* editing = nullptr;
    FakeHooks hooks;
    bool exposed = false;  // the window is on the (offscreen) screen: it paints

    WindowFixture() {
        window = std::make_unique<frmTempoProbe>();
        window->Form_Load();
        hooks.window = window.get();
        commands = window->findChild<ListCommands*>();
        adding = window->findChild<AddFiles*>();
        editing = window->findChild<ListEditing*>();
        QApplication::setActiveWindow(window.get());
        exposed = QTest::qWaitForWindowExposed(window.get());
    }

    AnalysisListModel& model() { return window->listModel(); }
    ListSelectionModel& selection() { return *window->selectionModel(); }
    QTreeView* list() { return window->controls().lvFiles; }
    QString panel1() const { return window->controls().sbPanel1->text(); }
    QString panel2() const { return window->controls().sbPanel2->text(); }

    // Replaces the list by these rows (as a list file load would), none selected.
    QVector<RowId> Fill(const QVector<ListRow>& rows) {
        return testsupport::FillList(*window, rows);
    }

    // A left click on the heading of `column`, a little inside its left edge, as a person sorts
    // the list.
    void ClickHeading(int column) {
        QHeaderView* header = list()->header();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    }

    void Select(const QVector<int>& rows) {
        for (int r : rows)
            selection().select(model().index(r, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QVector<int> SelectedRows() {
        QVector<int> rows;
        for (int r = 0; r < model().count(); ++r)
            if (selection().isRowSelected(r, {})) rows << r;
        return rows;
    }

    QStringList Column(int column) {
        QStringList out;
        for (int r = 0; r < model().count(); ++r) out << model().index(r, column).data().toString();
        return out;
    }
    QStringList Names() { return Column(AnalysisListModel::ColFileName); }

    bool ShowsPlaceholderOnly() {
        return model().count() == 1 && model().at(0).statusKey == StatusKey::EmptyListView &&
               window->isListEmpty();
    }
};

}  // namespace listtest
