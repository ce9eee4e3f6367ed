// The program's message boxes on their owner, the main window, shown for real on a dark skin:
// a box of each kind from the start-up, the analysis run and the list. Each must name the
// window as its owner, come up centred over it and take its skin, as a person sees it; each is
// rendered to a PNG file ($TARNWELL_RENDER_DIR) for a person to look at. Runs on the offscreen
// platform in a home of its own; the program's end returns into the test.

#include <QItemSelectionModel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "analysisrun.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listrows.h"
#include "programmain.h"
#include "programstart.h"
#include "qtestsupport.h"
#include "seams.h"
#include "skins.h"

using namespace services;

namespace {

// B-Studio: a dark skin, and the one a first start shows.
constexpr qint16 kDarkSkin = 101;

// A box as it stood on the screen, read while it was open.
struct OpenBox {
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const QWidget* requestedOwner = nullptr;  // what the program asked for
    const QWidget* owner = nullptr;           // what the box really had
    QRect geometry;
    QRect ownerGeometry;
    QColor background;  // a pixel of the box's own background, inside its margin
    bool grabbed = false;
};

// Shows every message box for real (Seams::DefaultMessageBox) and, once it is open, reads it,
// saves its picture and clicks its answer the way a person would: Yes to a Yes/No question,
// else OK. A modal window that is not a message box is closed, so nothing waits.
class RealBoxes {
public:
    RealBoxes()
        : m_guard(Seams::messageBoxHook(), [this](const MessageBoxRequest& request) {
              const QString title = request.title;
              const QWidget* requested = request.parent;
              testsupport::OnNextModal(
                  [this, title, requested](QWidget* modal) { Read(modal, title, requested); });
              return Seams::DefaultMessageBox(request);
          }) {}

    QList<OpenBox> shown;

private:
    void Read(QWidget* modal, const QString& title, const QWidget* requested) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        OpenBox seen;
        seen.title = title;
        seen.icon = box->icon();
        seen.requestedOwner = requested;
        seen.owner = box->parentWidget();
        seen.geometry = box->frameGeometry();
        if (const QWidget* owner = box->parentWidget())
            seen.ownerGeometry = owner->window()->frameGeometry();
        const QImage picture = box->grab().toImage();
        seen.background = picture.pixelColor(3, 3);
        const QString name = QStringLiteral("%1/boxowners-%2-%3.png")
                                 .arg(testsupport::RenderDir())
                                 .arg(shown.size() + 1)
                                 .arg(title.simplified()
                                          .remove(QRegularExpression(QStringLiteral("[^A-Za-z ]")))
                                          .replace(QLatin1Char(' '), QLatin1Char('-')));
        seen.grabbed = picture.save(name);
        shown << seen;

        QAbstractButton* answer = box->button(QMessageBox::Yes);
        if (!answer) answer = box->button(QMessageBox::Ok);
        if (answer)
            QTest::mouseClick(answer, Qt::LeftButton);
        else
            box->close();
    }

    ScopedOverride<Seams::MessageBoxFn> m_guard;
};

// The largest difference of one channel between two colours.
int ColourDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

}  // namespace

class TestBoxOwners : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyKindOfBoxIsOwnedByTheMainWindow();

private:
    std::unique_ptr<mainwindow::frmTempoProbe> m_window;
};

void TestBoxOwners::init() {
    testsupport::ResetProgramValues();
}

void TestBoxOwners::cleanup() {
    m_window.reset();
    testsupport::ReleaseProgramObjects();
}

void TestBoxOwners::everyKindOfBoxIsOwnedByTheMainWindow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A list file that opens but cannot be read, named on the command line: the start-up's
    // warning comes once the window has loaded.
    const QString brokenList = dir.filePath(QStringLiteral("broken.tal"));
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), brokenList));
    testsupport::StoreProgramSetting(QStringLiteral("ProgramSkin"), QString::number(kDarkSkin));
    // The window where the user left it (in twips): low and to the left, away from the middle
    // of the screen, where a box without an owner would go.
    testsupport::StoreProgramSetting(QStringLiteral("frmTempoProbeLeft"), QStringLiteral("300"));
    testsupport::StoreProgramSetting(QStringLiteral("frmTempoProbeTop"), QStringLiteral("4500"));

    testsupport::ExitRecorder exits;
    RealBoxes boxes;
    m_window.reset(program::Main({brokenList}, [](mainwindow::frmTempoProbe& window) {
        new analysis::AnalysisRun(window);
    }));
    QVERIFY(m_window);
    mainwindow::frmTempoProbe& w = *m_window;
    QCOMPARE(w.property("skinId").toInt(), int(kDarkSkin));

    // The analysis run: a selected row whose file has gone. The user starts, answers Yes, and
    // the run ends at once with its information.
    testsupport::AddToList(w, testsupport::Row(dir.filePath(QStringLiteral("gone.wav"))));
    QTreeView* list = w.controls().lvFiles;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(w.listModel().index(0, 0)).center());
    QCOMPARE(w.CountSelectedItems(), 1);
    QTest::mouseClick(w.controls().cmdStartAnalysis, Qt::LeftButton);

    // The list: saving it into a folder that does not exist.
    testsupport::FileDialogRecorder dialogs;
    dialogs.choices = {{dir.filePath(QStringLiteral("no such folder/list.tal"))}};
    w.controls().mnuFile_SaveAnalysisList->trigger();
    QCOMPARE(dialogs.seen.size(), 1);
    QCOMPARE(dialogs.seen[0].parent, &w);

    const QList<QPair<QString, QMessageBox::Icon>> expected = {
        {"Analysis List Error", QMessageBox::Warning},               // the start-up
        {"Start Audio Analysis?", QMessageBox::Question},            // the analysis run
        {"Music File Analysis Complete", QMessageBox::Information},  // the analysis run
        {"Can't Create Analysis List File", QMessageBox::Critical},  // the list
    };
    QCOMPARE(boxes.shown.size(), expected.size());
    const QPoint screenMiddle = w.screen()->availableGeometry().center();
    QVERIFY((w.frameGeometry().center() - screenMiddle).manhattanLength() > 100);
    const QColor skinBackground = SkinPalette(kDarkSkin).window;
    QVERIFY(skinBackground.isValid());
    for (int i = 0; i < expected.size(); ++i) {
        const OpenBox& box = boxes.shown[i];
        const QByteArray what = box.title.toUtf8();
        QCOMPARE(box.title, expected[i].first);
        QCOMPARE(box.icon, expected[i].second);
        QVERIFY2(box.requestedOwner == &w, what);
        QVERIFY2(box.owner == &w, what);
        QVERIFY2(box.grabbed, what);
        // The skin's dark window background, not the desktop's light default.
        QVERIFY2(ColourDistance(box.background, skinBackground) <= 12,
                 qPrintable(box.title + ": " + box.background.name()));
        // Centred over the window (to a pixel of rounding).
        const QPoint offset = box.geometry.center() - box.ownerGeometry.center();
        QVERIFY2(
            offset.manhattanLength() <= 2,
            qPrintable(
                QStringLiteral("%1: off by %2,%3").arg(box.title).arg(offset.x()).arg(offset.y())));
    }

    m_window->close();
    QCOMPARE(exits.exits, 1);
}

QTEST_MAIN(TestBoxOwners)
#include "tst_boxowners.moc"
