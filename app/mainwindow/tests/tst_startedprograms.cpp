// The programs the main window starts while it writes a large workbook on a thread of its own:
// F1's help and the maker's web address, opened meanwhile, and the application for workbooks
// at the end. Each must get our standard input, output and error and nothing else: a browser that
// inherited the workbook's descriptors would keep the workbook writable and its deleted
// scratch files' space taken until it ends.
//
// On a virtual X display with the program's own platform there (xcb), as on a desktop; the
// desktop's programs are played by the stand-in (launchrecords.h), which writes down the
// descriptors it was handed. The test's own XDG folders name an application for workbooks.

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "buildvalues.h"
#include "desktopapps.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "launchrecords.h"
#include "listrows.h"
#include "qtestsupport.h"
#include "scopedenv.h"
#include "spreadsheetexport.h"

using namespace mainwindow;
using testsupport::LaunchRecord;
using testsupport::LaunchRecords;
using testsupport::ScopedEnv;

namespace {

const QString kSheet = QStringLiteral("org.example.Sheet.desktop");
constexpr int kRows = 100'000;

// The descriptors of ours that refer to files in `folder` and stay open across an exec, as the
// workbook's writer holds its output and scratch files there.
QList<int> InheritableDescriptorsIn(const QString& folder) {
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    QList<int> found;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC)) continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + name).startsWith(prefix))
            found << fd;
    }
    return found;
}

}  // namespace

class TestStartedPrograms : public QObject {
    Q_OBJECT
public:
    explicit TestStartedPrograms(const QString& xdg) : m_xdg(xdg) {}

private slots:
    void initTestCase();
    void onlyTheStandardDescriptorsWhileTheWorkbookIsWritten();

private:
    QString m_xdg;
};

void TestStartedPrograms::initTestCase() {
    QTRY_COMPARE(DefaultSpreadsheetApplication(), kSheet);
    QVERIFY(QFileInfo::exists(frmTempoProbe::HelpFilePath()));
}

void TestStartedPrograms::onlyTheStandardDescriptorsWhileTheWorkbookIsWritten() {
    QTemporaryDir scratch(m_xdg + QStringLiteral("/scratchXXXXXX"));
    ScopedEnv tmp("TMPDIR", QFile::encodeName(scratch.path()));
    LaunchRecords launched;
    testsupport::StandInPrograms programs({QStringLiteral("xdg-open")});

    frmTempoProbe window;
    window.Form_Load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVector<ListRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows << testsupport::Row(
            QStringLiteral("/srv/music/Artist %1/%2 Title.mp3").arg(i % 97).arg(i),
            StatusKey::CompletedFile, QString::number(80 + i % 90), "93%");
    testsupport::FillList(window, rows);
    testsupport::MessageRecorder messages;

    // Once the rows are read, at each yield while the workbook is written: as soon as the
    // writer holds its files open, F1's help and the web site, started through the window's
    // own commands. Started again at a later yield unless one of the writer's descriptors
    // stayed open from before the programs were started until after.
    int yields = 0;
    int startedMeanwhile = 0;
    bool whileHeld = false;
    services::ScopedOverride<services::Seams::YieldFn> yieldHook(services::Seams::yieldHook(), [&] {
        if (whileHeld || ++yields <= kRows) return;
        const QList<int> before = InheritableDescriptorsIn(scratch.path());
        if (before.isEmpty()) return;
        window.controls().mnuHelp_Help->trigger();
        window.controls().mnuHelp_Website->trigger();
        startedMeanwhile += 2;
        for (int fd : InheritableDescriptorsIn(scratch.path()))
            whileHeld = whileHeld || before.contains(fd);
    });
    window.controls().mnuFile_ExportToExcel->trigger();

    QVERIFY(whileHeld);
    QCOMPARE(messages.titles(), QStringList{});
    QTRY_COMPARE(launched.read().size(), startedMeanwhile + 1);
    const QString help = "xdg-open " + frmTempoProbe::HelpFilePath();
    const QString web = "xdg-open " + QString::fromUtf8(buildvalues::kWebAddress);
    QStringList started;
    int workbooksOpened = 0;
    for (const LaunchRecord& run : launched.read()) {
        const QString what = QFileInfo(run.program).fileName() + ' ' + run.arguments.join(' ');
        QVERIFY2(run.descriptors == (QList<int>{0, 1, 2}),
                 qPrintable(what + ": " + run.targets.join("; ")));
        if (run.arguments.mid(0, 2) == QStringList{"--app", kSheet} &&
            run.arguments.value(2).endsWith(".xlsx")) {
            ++workbooksOpened;
            QFile::remove(run.arguments.last());
        } else {
            started << what;
        }
    }
    QCOMPARE(workbooksOpened, 1);
    QStringList expected;
    for (int i = 0; i < startedMeanwhile / 2; ++i) expected << help << web;
    started.sort();
    expected.sort();
    QCOMPARE(started, expected);
}

int main(int argc, char** argv) {
    // The desktop's folders are read once, by the first part of the program that asks (on X,
    // the platform theme as the application starts): the test's own, holding the application
    // for workbooks as a desktop installs it, are named before.
    QTemporaryDir xdg;
    if (!xdg.isValid()) return 2;
    const testsupport::DesktopFolders desktop(xdg.path());
    if (!desktop.ok() ||
        !testsupport::InstallDesktopApplications(
            desktop.userApplications(),
            {{.id = kSheet, .types = {kXlsxMimeType}, .exec = testsupport::StandInExec(kSheet)}}))
        return 2;

    QApplication app(argc, argv);
    TestStartedPrograms test(xdg.path());
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startedprograms.moc"
