// The main window's first layout under a window manager, on a virtual X display: the window
// manager (framingwm) frames the window only after it is shown, as desktop ones do, so the
// window learns its outer size, title bar included, after the load has laid it out. The layout
// the user first sees must be the one that a resize to the same size, or choosing the same skin
// again, gives. Renders go to $TARNWELL_RENDER_DIR for a person to look at.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QMap>
#include <QProgressBar>
#include <QTreeView>
#include <QtTest>
#include <csignal>
#include <cstdio>

#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "layout.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "twips.h"

extern char** environ;

using namespace mainwindow;

namespace {

pid_t g_manager = 0;

// Starts the window manager and waits for its "ready" line; false when it does not start.
bool StartWindowManager() {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(FRAMING_WM), nullptr};
    const int spawned = posix_spawn(&g_manager, FRAMING_WM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    char line[16] = {};
    FILE* from = fdopen(out[0], "r");
    const bool ready = from && std::fgets(line, sizeof line, from) && QByteArray(line) == "ready\n";
    if (from) std::fclose(from);
    return ready;
}

void StopWindowManager() {
    if (g_manager <= 0) return;
    kill(g_manager, SIGTERM);
    waitpid(g_manager, nullptr, 0);
    g_manager = 0;
}

// Where every named control of the client area is, and the list's column widths.
struct Placement {
    QMap<QString, QRect> controls;
    QList<int> columns;
    bool operator==(const Placement&) const = default;
};

Placement PlacementOf(const frmTempoProbe& w) {
    Placement p;
    for (const QWidget* c : w.centralWidget()->findChildren<QWidget*>())
        if (!c->objectName().isEmpty() && !c->objectName().startsWith("qt_"))
            p.controls.insert(c->objectName(), c->geometry());
    for (int c = 0; c < 5; ++c) p.columns << w.controls().lvFiles->columnWidth(c);
    return p;
}

QString Describe(const Placement& a, const Placement& b) {
    QStringList out;
    for (auto i = a.controls.cbegin(); i != a.controls.cend(); ++i)
        if (b.controls.value(i.key()) != i.value())
            out << QStringLiteral("%1: %2,%3 %4x%5 then %6,%7 %8x%9")
                       .arg(i.key())
                       .arg(i.value().x())
                       .arg(i.value().y())
                       .arg(i.value().width())
                       .arg(i.value().height())
                       .arg(b.controls.value(i.key()).x())
                       .arg(b.controls.value(i.key()).y())
                       .arg(b.controls.value(i.key()).width())
                       .arg(b.controls.value(i.key()).height());
    if (a.columns != b.columns) out << QStringLiteral("columns differ");
    return out.join(QStringLiteral("; "));
}

// The upper frame's height the rule gives for the window's outer height now.
int RuleUpperHeight(const frmTempoProbe& w) {
    const double dpi = services::LogicalDpi(&w);
    LayoutInput in;
    in.width = float(services::PixelsToTwips(w.frameGeometry().width(), dpi));
    in.height = float(services::PixelsToTwips(w.frameGeometry().height(), dpi));
    in.frameLeft = float(services::PixelsToTwips(w.controls().fraAddFiles->x(), dpi));
    in.frameTop = float(services::PixelsToTwips(w.controls().fraAddFiles->y(), dpi));
    in.listLeft = float(services::PixelsToTwips(w.controls().lvFiles->x(), dpi));
    in.listTop = float(services::PixelsToTwips(w.controls().lvFiles->y(), dpi));
    in.progressHeight = float(services::PixelsToTwips(w.controls().pbProgress->height(), dpi));
    const LayoutResult r = ComputeLayout(in);
    return r.upperFrameHeight ? services::TwipsToPixels(*r.upperFrameHeight, dpi) : -1;
}

}  // namespace

class TestFirstLayout : public QObject {
    Q_OBJECT
private slots:
    void firstLayoutIsTheLayoutOfItsSize();
};

void TestFirstLayout::firstLayoutIsTheLayoutOfItsSize() {
    services::g_SkinIndex = 101;
    frmTempoProbe w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The frame comes after the show: the title bar is part of the outer size from then on.
    QTRY_VERIFY(w.frameGeometry().height() >= w.geometry().height() + 20);
    const QSize size = w.size();
    // The layout follows the framed outer size without being asked.
    QTRY_COMPARE(w.controls().fraAddFiles->height(), RuleUpperHeight(w));
    const Placement first = PlacementOf(w);
    QVERIFY(w.grab().save(testsupport::RenderDir() + "/mainwindow-framed-first.png"));

    // A resize there and back to the same size.
    w.resize(size.width() + 40, size.height() + 40);
    QTRY_COMPARE(w.size(), QSize(size.width() + 40, size.height() + 40));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);

    QTRY_COMPARE(w.controls().fraAddFiles->height(), RuleUpperHeight(w));
    QVERIFY2(PlacementOf(w) == first, qPrintable(Describe(first, PlacementOf(w))));

    // The same skin chosen again lays the window out for the same size too.
    w.mnuSkin_SelectedSkin_Click(services::g_SkinIndex);
    QVERIFY2(PlacementOf(w) == first, qPrintable(Describe(first, PlacementOf(w))));
    QVERIFY(w.grab().save(testsupport::RenderDir() + "/mainwindow-framed-after-resize.png"));
    // The lower frame stays inside the window, above the status bar.
    QVERIFY(w.controls().fraAudioAnalysis->geometry().bottom() < w.centralWidget()->height());
}

int main(int argc, char** argv) {
    // The window manager runs before the program connects, as on a desktop.
    if (!StartWindowManager()) {
        std::fprintf(stderr, "tst_firstlayout: the window manager did not start\n");
        StopWindowManager();
        return 1;
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        TestFirstLayout test;
        status = QTest::qExec(&test, argc, argv);
    }
    StopWindowManager();
    return status;
}

#include "tst_firstlayout.moc"
