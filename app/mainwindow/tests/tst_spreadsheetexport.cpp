// The spreadsheet export: a real .xlsx written into the temporary folder, read back by an
// independent reader (openpyxl), and the desktop's real MIME database (GIO) asked with this
// test's own XDG folders: their applications are the test's own, their MIME types the
// machine's shared database. Where a test lets the export start programs, a stand-in
// (launchrecords.h) takes their place and writes down how it was started. The temporary folder
// is also one on a mount without nameless files (the preloaded remotefs library), where the
// workbook is written into a scratch file.

#include <sys/inotify.h>
#include <unistd.h>

// GLib names members "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "analysislistmodel.h"
#include "desktopapps.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "launchrecords.h"
#include "listrows.h"
#include "programstart.h"
#include "programvalues.h"
#include "qtestsupport.h"
#include "remotefs.h"
#include "scopedenv.h"
#include "spreadsheetexport.h"

using namespace mainwindow;
using testsupport::LaunchRecord;
using testsupport::LaunchRecords;
using testsupport::MessageRecorder;
using testsupport::Row;
using testsupport::ScopedEnv;
using testsupport::ShellRecorder;

namespace {

const QString kDesktopEntry = QStringLiteral("tarnwell-test-sheet.desktop");
const QString kZipType = QStringLiteral("application/zip");
// Applications that the stand-in plays, each under its own name (its first arguments).
const QString kArchiver = QStringLiteral("org.example.Archiver.desktop");
const QString kSheet = QStringLiteral("org.example.Sheet.desktop");
const QString kOtherSheet = QStringLiteral("org.example.OtherSheet.desktop");
// An application whose program is not installed (GIO looks for it as the Exec line writes it,
// a program named "sheet%%app", which is; the line names "sheet%app").
const QString kBrokenSheet = QStringLiteral("org.example.BrokenSheet.desktop");
const QString kBrokenProgram = QStringLiteral("sheet%%app");

// An application as a desktop installs it: its entry in the user's applications folder
// ("data") or the machine's ("system"). Without an Exec line of its own, the stand-in plays it.
struct Installed {
    QString folder;
    testsupport::DesktopApplication app;
};

// The mimeapps.list files of a set-up, by their path below the test's XDG folders
// (testsupport::DesktopFolders): "config/mimeapps.list" is the user's.
using ListFiles = QMap<QString, QList<testsupport::MimeAppsLine>>;

// The desktop's MIME database takes in a change of its files a moment after it is made.
constexpr int kNoticeTimeoutMs = 30'000;

// Every entry of a folder, hidden ones too, sorted by name.
QStringList FolderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The names of the export's own files among `names`: workbooks and their scratch files. (The
// workbook library makes files of its own in the folder too, each removed as soon as made.)
QStringList ExportFiles(const QStringList& names) {
    return names.filter(QStringLiteral("Tarnwell Exported List"));
}

// The names made in a folder (created, or moved into it), as the kernel reports them.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                           IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderWatch() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const { return m_fd >= 0; }
    // The names made since the last call.
    QStringList Made() {
        QStringList names;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0) return names;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names << QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

private:
    int m_fd;
};

QJsonObject ReadWorkbook(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(XLSX_ORACLE_SCRIPT), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Whether GIO itself sees the applications for .xlsx workbooks and their parent types, and has
// its own default for workbooks (which may be one for zip archives): the desktop's database has
// taken in a new set-up.
bool DesktopShows(const QStringList& installed, const QString& defaultForWorkbooks) {
    const QByteArray type = kXlsxMimeType.toUtf8();
    GAppInfo* app = g_app_info_get_default_for_type(type.constData(), FALSE);
    const QString def = app ? QString::fromUtf8(g_app_info_get_id(app)) : QString();
    if (app) g_object_unref(app);
    QStringList all;
    GList* apps = g_app_info_get_all_for_type(type.constData());
    for (GList* a = apps; a; a = a->next)
        all << QString::fromUtf8(g_app_info_get_id(G_APP_INFO(a->data)));
    g_list_free_full(apps, g_object_unref);
    QStringList want = installed;
    all.sort();
    want.sort();
    return def == defaultForWorkbooks && all == want;
}

// File > Export analysis list to Excel as a person chooses it: a click on "File" in the menu
// bar opens the menu, a click on the entry starts the export.
void ClickExportEntry(frmTempoProbe& window) {
    QMenuBar* bar = window.menuBar();
    QMenu* file = window.controls().MNU_File;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    QTRY_COMPARE(QApplication::activePopupWidget(), file);
    QTest::mouseClick(file, Qt::LeftButton, {},
                      file->actionGeometry(window.controls().mnuFile_ExportToExcel).center());
}

}  // namespace

Q_DECLARE_METATYPE(Installed)
Q_DECLARE_METATYPE(testsupport::MimeAppsLine)

class TestSpreadsheetExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void applicationAssociation();
    void workbookHoldsTheList_data();
    void workbookHoldsTheList();
    void eachExportGetsItsOwnFile();
    void emptyList();
    void noApplication();
    void rowRemovedDuringExport();
    void workbookCannotBeCreated();
    void workbookCannotBeWritten();
    void openerRefuses();
    void commandsWhileTheWorkbookIsWritten();
    void programEndsWhileTheWorkbookIsWritten_data();
    void programEndsWhileTheWorkbookIsWritten();
    void fromTheFileMenu();
    void openedByTheApplicationForWorkbooks_data();
    void openedByTheApplicationForWorkbooks();

private:
    void associate(bool on);
    // Both ways the workbook is written: into a nameless file, or, where the temporary folder
    // has none (its mount says so), into a named scratch file.
    void addFolderKinds();
    void install(const QList<Installed>& apps, const ListFiles& lists, const QString& gioDefault);

    QTemporaryDir m_xdg;
    std::unique_ptr<testsupport::DesktopFolders> m_desktop;
    std::unique_ptr<QWidget> m_window;
    QTreeView* m_view = nullptr;
    AnalysisListModel* m_model = nullptr;
};

void TestSpreadsheetExport::init() {
    // Only this test's applications and associations count; the MIME types are the machine's.
    // The folders are the same for every test: GLib reads their names once.
    QVERIFY(m_xdg.isValid());
    m_desktop = std::make_unique<testsupport::DesktopFolders>(m_xdg.path());
    QVERIFY(m_desktop->ok());
    QVERIFY(QDir(m_xdg.path()).mkpath("empty"));
    associate(true);

    m_window = std::make_unique<QWidget>();
    m_window->resize(640, 300);
    auto* layout = new QVBoxLayout(m_window.get());
    m_view = new QTreeView(m_window.get());
    m_model = new AnalysisListModel(m_view);
    m_view->setModel(m_model);
    layout->addWidget(m_view);
    m_model->appendRow(
        Row("/srv/music/Artist - A Rather Long Title.mp3", StatusKey::CompletedFile, "128", "93%"));
    m_model->appendRow(
        Row(QStringLiteral("/srv/music/Ünïcödé/b.ogg"), StatusKey::ErrorFile, "Timeout", "41%"));
    m_window->show();
}

void TestSpreadsheetExport::cleanup() {
    m_window.reset();
    m_desktop.reset();
}

void TestSpreadsheetExport::associate(bool on) {
    if (on) {
        const QList<testsupport::MimeAppsLine> chosen = {
            {testsupport::kAddedAssociations, kXlsxMimeType, {kDesktopEntry}},
            {testsupport::kDefaultApplications, kXlsxMimeType, {kDesktopEntry}}};
        install({{"data", {.id = kDesktopEntry, .types = {kXlsxMimeType}, .exec = "true %f"}}},
                {{"config/mimeapps.list", chosen}}, kDesktopEntry);
    } else {
        install({}, {}, QString());
    }
    QCOMPARE(DefaultSpreadsheetApplication(), on ? kDesktopEntry : QString());
}

// Installs these applications and no others, as a desktop does: each entry naming its types,
// each applications folder's mimeinfo.cache listing them by type, and these mimeapps.list files
// and no others. Waits until GIO has taken them in, with `gioDefault` as its own default for
// workbooks.
void TestSpreadsheetExport::install(const QList<Installed>& apps, const ListFiles& lists,
                                    const QString& gioDefault) {
    const auto forWorkbooks = [](const QString& type) {
        return type == kXlsxMimeType || type == kZipType;
    };
    QList<testsupport::DesktopApplication> user, system;
    QStringList shown;  // what GIO lists for workbooks, their parent types included
    for (Installed installed : apps) {
        if (installed.app.exec.isEmpty())
            installed.app.exec = testsupport::StandInExec(installed.app.id);
        (installed.folder == QLatin1String("data") ? user : system) << installed.app;
        if (installed.app.listed &&
            std::any_of(installed.app.types.cbegin(), installed.app.types.cend(), forWorkbooks))
            shown << installed.app.id;
    }
    QVERIFY(testsupport::InstallDesktopApplications(m_desktop->userApplications(), user));
    QVERIFY(testsupport::InstallDesktopApplications(m_desktop->systemApplications(), system));

    for (const QString& folder : {m_desktop->userConfig(), m_desktop->systemConfig(),
                                  m_desktop->userApplications(), m_desktop->systemApplications()})
        for (const QString& old : QDir(folder).entryList({"*.list"}, QDir::Files))
            QVERIFY(QFile::remove(QDir(folder).filePath(old)));
    QStringList removed;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
        QVERIFY(testsupport::WriteMimeAppsList(m_xdg.filePath(it.key()), it.value()));
        for (const testsupport::MimeAppsLine& line : it.value()) {
            if (!forWorkbooks(line.type)) continue;
            if (line.group == testsupport::kAddedAssociations) shown << line.ids;
            if (line.group == testsupport::kRemovedAssociations) removed << line.ids;
        }
    }
    shown.removeDuplicates();
    for (const QString& id : std::as_const(removed)) shown.removeAll(id);
    QTRY_VERIFY_WITH_TIMEOUT(DesktopShows(shown, gioDefault), kNoticeTimeoutMs);
}

void TestSpreadsheetExport::applicationAssociation() {
    QCOMPARE(DefaultSpreadsheetApplication(), kDesktopEntry);
    associate(false);
    QCOMPARE(DefaultSpreadsheetApplication(), QString());
    associate(true);
    QCOMPARE(DefaultSpreadsheetApplication(), kDesktopEntry);
    // An application whose program cannot be found counts as none: nothing could open the
    // workbook.
    ScopedEnv path("PATH", m_xdg.filePath("empty").toUtf8());
    QCOMPARE(DefaultSpreadsheetApplication(), QString());
}

void TestSpreadsheetExport::addFolderKinds() {
    QTest::addColumn<bool>("remote");
    QTest::newRow("nameless file") << false;
    QTest::newRow("scratch file, on a mount without nameless files") << true;
}

void TestSpreadsheetExport::workbookHoldsTheList_data() {
    addFolderKinds();
}

void TestSpreadsheetExport::workbookHoldsTheList() {
    QFETCH(bool, remote);
    const QString folder = QDir::tempPath();
    std::optional<ScopedEnv> mount;
    if (remote) mount.emplace(testsupport::kRemoteFoldersVariable, QFile::encodeName(folder));
    QCOMPARE(testsupport::NamelessFilesRefused(folder), remote);
    const QStringList before = FolderEntries(folder);

    MessageRecorder messages;
    ShellRecorder shell;
    Qt::CursorShape during = Qt::ArrowCursor;
    QStringList scratchFiles;  // the export's files in the folder while it runs
    services::ScopedOverride<services::Seams::YieldFn> yields(services::Seams::yieldHook(), [&] {
        during = m_window->cursor().shape();
        for (const QString& name : ExportFiles(FolderEntries(folder)))
            if (!before.contains(name)) scratchFiles << name;
    });

    ExportListViewToExcel(*m_view, *m_window);

    QCOMPARE(messages.titles(), QStringList{});
    QCOMPARE(during, Qt::BusyCursor);
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);  // the default pointer is back
    QCOMPARE(shell.seen.size(), 1);
    QCOMPARE(shell.seen[0].verb, QStringLiteral("open"));
    QCOMPARE(shell.seen[0].application, kDesktopEntry);  // the application asked about
    const QString path = shell.seen[0].file;
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QVERIFY(path.endsWith(".xlsx"));
    // Written without a name where the folder allows it, else into one hidden scratch file,
    // which became the workbook: the folder gained the workbook and nothing else.
    scratchFiles.removeDuplicates();
    QCOMPARE(scratchFiles.size(), remote ? 1 : 0);
    for (const QString& name : std::as_const(scratchFiles))
        QVERIFY2(name.startsWith(".Tarnwell Exported List ") && name.endsWith(".part"),
                 qPrintable(name));
    QStringList afterwards = before;
    afterwards << QFileInfo(path).fileName();
    afterwards.sort();
    QCOMPARE(FolderEntries(folder), afterwards);

    const QJsonObject book = ReadWorkbook(path);
    QCOMPARE(book["sheets"].toArray(), QJsonArray{"Exported List"});
    QCOMPARE(book["active"].toString(), QStringLiteral("Exported List"));
    QCOMPARE(book["activeCell"].toString(), QStringLiteral("A1"));

    const QJsonObject cells = book["cells"].toObject();
    const QMap<QString, QString> expected = {
        {"B1", "Folder Of Music File"},
        {"C1", "Music File Name"},
        {"D1", "BPM"},
        {"E1", "Confidence"},
        {"B2", "/srv/music/Artist - A Rather Long Title.mp3"},
        {"C2", "Artist - A Rather Long Title.mp3"},
        {"D2", "128"},
        {"E2", "93%"},
        {"B3", QStringLiteral("/srv/music/Ünïcödé/b.ogg")},
        {"C3", "b.ogg"},
        {"D3", "Timeout"},
        {"E3", "41%"},
    };
    QCOMPARE(cells.size(), expected.size());  // column A (status column) stays empty
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QJsonArray cell = cells[it.key()].toArray();
        QCOMPARE(cell.at(0).toString(), it.value());
        QCOMPARE(cell.at(1).toString(), QStringLiteral("s"));  // "128" stays text
    }

    // Columns B to E fitted to their longest text; A and F to Z keep the default width.
    const QJsonObject widths = book["widths"].toObject();
    QCOMPARE(widths.keys(), (QStringList{"B", "C", "D", "E"}));
    const QMap<QString, int> longest = {{"B", 43}, {"C", 32}, {"D", 7}, {"E", 10}};
    for (auto it = longest.begin(); it != longest.end(); ++it) {
        const double w = widths[it.key()].toDouble();
        QVERIFY2(w >= it.value() && w <= it.value() + 3,
                 qPrintable(it.key() + ": " + QString::number(w)));
    }
    QVERIFY(widths["B"].toDouble() > widths["C"].toDouble());
    QFile::remove(path);
}

void TestSpreadsheetExport::eachExportGetsItsOwnFile() {
    MessageRecorder messages;
    ShellRecorder shell;
    ExportListViewToExcel(*m_view, *m_window);
    ExportListViewToExcel(*m_view, *m_window);
    QCOMPARE(shell.seen.size(), 2);
    QVERIFY(shell.seen[0].file != shell.seen[1].file);
    QVERIFY(QFileInfo::exists(shell.seen[0].file));
    QVERIFY(QFileInfo::exists(shell.seen[1].file));
    QFile::remove(shell.seen[0].file);
    QFile::remove(shell.seen[1].file);
}

void TestSpreadsheetExport::emptyList() {
    m_model->clearRows();
    MessageRecorder messages;
    ShellRecorder shell;
    ExportListViewToExcel(*m_view, *m_window);
    QCOMPARE(messages.titles(), QStringList{"No List Items Found"});
    QCOMPARE(messages.shown[0].text, QStringLiteral("There are no list items to export   "));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Information);
    QVERIFY(shell.seen.isEmpty());
}

void TestSpreadsheetExport::noApplication() {
    associate(false);
    const QStringList before = QDir::temp().entryList(QDir::Files);
    MessageRecorder messages;
    ShellRecorder shell;
    Qt::CursorShape atMessage = Qt::BusyCursor;
    messages.whileOpen = [&](const services::MessageBoxRequest&) {
        atMessage = m_window->cursor().shape();
    };
    ExportListViewToExcel(*m_view, *m_window);
    QCOMPARE(messages.titles(), QStringList{"Excel Not Installed"});
    QCOMPARE(messages.shown[0].text,
             QStringLiteral("Microsoft Excel is not installed on this computer   "));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(atMessage, Qt::ArrowCursor);  // default pointer before the message
    QVERIFY(shell.seen.isEmpty());
    QCOMPARE(QDir::temp().entryList(QDir::Files), before);  // nothing written
}

void TestSpreadsheetExport::rowRemovedDuringExport() {
    MessageRecorder messages;
    ShellRecorder shell;
    int yields = 0;
    services::ScopedOverride<services::Seams::YieldFn> yieldHook(services::Seams::yieldHook(), [&] {
        if (++yields == 1) m_model->removeRowIds({m_model->idAt(1)});
    });
    ExportListViewToExcel(*m_view, *m_window);

    QCOMPARE(messages.titles(), QStringList{"Excel Export Error"});
    QCOMPARE(messages.shown[0].text,
             QStringLiteral("An error occurred while exporting the Music File analysis list to "
                            "Excel: \nError Description: List row out of range   (9)"));
    QCOMPARE(messages.shown[0].icon, QMessageBox::Warning);
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    // What was written before the row vanished is shown.
    QCOMPARE(shell.seen.size(), 1);
    const QJsonObject cells = ReadWorkbook(shell.seen[0].file)["cells"].toObject();
    QCOMPARE(cells["B2"].toArray().at(0).toString(),
             QStringLiteral("/srv/music/Artist - A Rather Long Title.mp3"));
    QVERIFY(!cells.contains("B3"));
    QFile::remove(shell.seen[0].file);
}

void TestSpreadsheetExport::workbookCannotBeCreated() {
    ScopedEnv tmp("TMPDIR", QFile::encodeName(m_xdg.filePath("no such folder")));
    MessageRecorder messages;
    ShellRecorder shell;
    ExportListViewToExcel(*m_view, *m_window);
    QCOMPARE(messages.titles(), QStringList{"Excel Export Error"});
    QVERIFY(messages.shown[0].text.endsWith("The workbook file could not be created   (75)"));
    QVERIFY(shell.seen.isEmpty());
}

void TestSpreadsheetExport::workbookCannotBeWritten() {
    // The temporary folder vanishes while the rows are copied: the workbook cannot be written.
    QTemporaryDir scratch(m_xdg.filePath("scratchXXXXXX"));
    ScopedEnv tmp("TMPDIR", QFile::encodeName(scratch.path()));
    MessageRecorder messages;
    ShellRecorder shell;
    services::ScopedOverride<services::Seams::YieldFn> yieldHook(
        services::Seams::yieldHook(), [&] { QDir(scratch.path()).removeRecursively(); });
    ExportListViewToExcel(*m_view, *m_window);
    QCOMPARE(messages.titles(), QStringList{"Excel Export Error"});
    QVERIFY(messages.shown[0].text.startsWith(
        "An error occurred while exporting the Music File analysis list to Excel: \nError "
        "Description: "));
    QVERIFY(shell.seen.isEmpty());
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
}

void TestSpreadsheetExport::openerRefuses() {
    MessageRecorder messages;
    ShellRecorder shell;
    shell.result = services::ShellResult::NoAssociation;
    ExportListViewToExcel(*m_view, *m_window);
    QCOMPARE(messages.titles(), QStringList{"Excel Export Error"});
    QVERIFY(messages.shown[0].text.contains("No Application Associated with Given File Extension"));
    QVERIFY(messages.shown[0].text.endsWith("   (31)"));
    QFile::remove(shell.seen.value(0).file);
}

void TestSpreadsheetExport::commandsWhileTheWorkbookIsWritten() {
    // The window goes on while the workbook is built and written: a second export of the same
    // list runs to its end meanwhile and then the list is cleared; neither touches the workbook
    // being written.
    MessageRecorder messages;
    ShellRecorder shell;
    const int rows = m_model->rowCount();
    int yields = 0;
    int yieldsAfterTheRows = 0;
    Qt::CursorShape duringTheWrite = Qt::ArrowCursor;
    bool inner = false;
    services::ScopedOverride<services::Seams::YieldFn> yieldHook(services::Seams::yieldHook(), [&] {
        if (inner) return;
        if (++yields <= rows) return;
        if (++yieldsAfterTheRows == 1) {
            duringTheWrite = m_window->cursor().shape();
            inner = true;
            ExportListViewToExcel(*m_view, *m_window);  // the same list, re-entrantly
            m_model->clearRows();
            inner = false;
        }
    });
    ExportListViewToExcel(*m_view, *m_window);

    QVERIFY(yieldsAfterTheRows >= 1);
    QCOMPARE(duringTheWrite, Qt::BusyCursor);
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(messages.titles(), QStringList{});
    QCOMPARE(shell.seen.size(), 2);  // the inner export's workbook first
    QVERIFY(shell.seen[0].file != shell.seen[1].file);
    for (const services::ShellRequest& opened : std::as_const(shell.seen)) {
        const QJsonObject cells = ReadWorkbook(opened.file)["cells"].toObject();
        QCOMPARE(cells.size(), 12);
        QCOMPARE(cells["C2"].toArray().at(0).toString(),
                 QStringLiteral("Artist - A Rather Long Title.mp3"));
        QCOMPARE(cells["D3"].toArray().at(0).toString(), QStringLiteral("Timeout"));
        QFile::remove(opened.file);
    }
}

void TestSpreadsheetExport::programEndsWhileTheWorkbookIsWritten_data() {
    addFolderKinds();
}

void TestSpreadsheetExport::programEndsWhileTheWorkbookIsWritten() {
    // The user closes the main window while the workbook is written: the program ends, nothing
    // is opened or shown, and no workbook, whole or in part, is left. The end runs into the test
    // where the process would end, so the folder is looked at there: what the process leaves.
    // The writer then goes on to its end, as it may for a moment in a real end, and must not make
    // the scratch file anew.
    QFETCH(bool, remote);
    QTemporaryDir scratch(m_xdg.filePath("scratchXXXXXX"));
    const QString folder = scratch.path();
    ScopedEnv tmp("TMPDIR", QFile::encodeName(folder));
    std::optional<ScopedEnv> mount;
    if (remote) mount.emplace(testsupport::kRemoteFoldersVariable, QFile::encodeName(folder));
    QCOMPARE(testsupport::NamelessFilesRefused(folder), remote);

    frmTempoProbe window;
    window.Form_Load();
    window.show();
    // Enough rows that the writer is still busy with them when the program ends.
    constexpr int kRows = 10'000;
    QVector<ListRow> rows;
    for (int i = 0; i < kRows; ++i)
        rows << Row(QStringLiteral("/srv/m/%1.mp3").arg(i), StatusKey::CompletedFile, "128", "93%");
    testsupport::FillList(window, rows);

    FolderWatch watch(folder);
    QVERIFY(watch.ok());
    int exits = 0;
    QStringList leftAtTheEnd;
    services::ScopedOverride<start::ExitFn> exitHook(start::exitHook(), [&](int) {
        ++exits;
        leftAtTheEnd = FolderEntries(folder);
        watch.Made();  // what came before the end
    });
    MessageRecorder messages;
    ShellRecorder shell;
    int yields = 0;
    QStringList whileTheRowsAreRead;
    services::ScopedOverride<services::Seams::YieldFn> yieldHook(services::Seams::yieldHook(), [&] {
        ++yields;
        if (yields == 1) whileTheRowsAreRead = ExportFiles(FolderEntries(folder));
        if (yields == kRows + 1) window.close();  // the rows are read: the workbook is written
    });
    window.controls().mnuFile_ExportToExcel->trigger();
    const bool ended = services::g_ProgramEnding;
    services::g_ProgramEnding = false;
    const QStringList madeAfterTheEnd = watch.Made();

    QVERIFY(ended);
    QCOMPARE(exits, 1);
    QVERIFY(yields > kRows);
    QCOMPARE(whileTheRowsAreRead.size(), remote ? 1 : 0);  // the scratch file, or none
    QVERIFY(shell.seen.isEmpty());
    QCOMPARE(messages.titles(), QStringList{});
    QCOMPARE(ExportFiles(leftAtTheEnd), QStringList{});
    QCOMPARE(ExportFiles(madeAfterTheEnd), QStringList{});
    QCOMPARE(FolderEntries(folder), QStringList{});
}

void TestSpreadsheetExport::fromTheFileMenu() {
    frmTempoProbe window;
    window.Form_Load();
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        // The placeholder row of an empty list is not exported.
        MessageRecorder messages;
        ShellRecorder shell;
        ClickExportEntry(window);
        QCOMPARE(messages.titles(), QStringList{"No List Items Found"});
        QVERIFY(shell.seen.isEmpty());
    }
    testsupport::FillList(window, {Row("/srv/m/a.mp3", StatusKey::CompletedFile, "128", "93%"),
                                   Row("/srv/m/b.mp3", StatusKey::MusicFile, "-", "-")});
    {
        // Without an application for .xlsx files.
        associate(false);
        MessageRecorder messages;
        ShellRecorder shell;
        ClickExportEntry(window);
        QCOMPARE(messages.titles(), QStringList{"Excel Not Installed"});
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("Microsoft Excel is not installed on this computer   "));
        QVERIFY(shell.seen.isEmpty());
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        associate(true);
    }
    // It may run during an analysis.
    window.setAnalysisInProgress(true);
    MessageRecorder messages;
    ShellRecorder shell;
    ClickExportEntry(window);
    QCOMPARE(messages.titles(), QStringList{});
    QCOMPARE(shell.seen.size(), 1);
    QCOMPARE(shell.seen[0].owner, &window);
    QCOMPARE(shell.seen[0].application, kDesktopEntry);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    const QJsonObject cells = ReadWorkbook(shell.seen[0].file)["cells"].toObject();
    QVERIFY(!cells.contains("A1"));
    QCOMPARE(cells["B1"].toArray().at(0).toString(), QStringLiteral("Folder Of Music File"));
    QCOMPARE(cells["E1"].toArray().at(0).toString(), QStringLiteral("Confidence"));
    QCOMPARE(cells["C3"].toArray().at(0).toString(), QStringLiteral("b.mp3"));
    QCOMPARE(cells["D3"].toArray().at(0).toString(), QStringLiteral("-"));
    QFile::remove(shell.seen[0].file);
}

void TestSpreadsheetExport::openedByTheApplicationForWorkbooks_data() {
    // The machine's MIME database makes every .xlsx workbook a zip archive as well.
    QVERIFY(g_content_type_is_a(kXlsxMimeType.toUtf8().constData(), "application/zip"));
    QTest::addColumn<QList<Installed>>("apps");
    QTest::addColumn<ListFiles>("lists");
    QTest::addColumn<QString>("gioDefault");  // GIO's own, parent types included
    QTest::addColumn<QString>("opener");      // "": "Excel Not Installed"
    using testsupport::kAddedAssociations;
    using testsupport::kDefaultApplications;
    using testsupport::kRemovedAssociations;
    using Lines = QList<testsupport::MimeAppsLine>;
    const QString user = QStringLiteral("config/mimeapps.list");
    // What `xdg-mime default ID TYPE` writes into the user's list.
    const auto chosenFor = [&](const QString& type, const QString& id) {
        return ListFiles{{user, Lines{{kDefaultApplications, type, {id}}}}};
    };

    const Installed archiver{"system", {.id = kArchiver, .types = {kZipType, "application/x-tar"}}};
    const Installed sheet{"data", {.id = kSheet, .types = {kXlsxMimeType, "text/csv"}}};
    const Installed otherSheet{"system", {.id = kOtherSheet, .types = {kXlsxMimeType}}};
    Installed ownSheet = sheet;  // put in place by the user: in no mimeinfo.cache
    ownSheet.app.listed = false;
    Installed ownArchiver = archiver;
    ownArchiver.folder = "data";
    ownArchiver.app.listed = false;
    const Installed brokenSheet{
        "data",
        {.id = kBrokenSheet,
         .types = {kXlsxMimeType},
         .exec = kBrokenProgram.toUtf8() + " --app " + kBrokenSheet.toUtf8() + " %f"}};

    QTest::newRow("an archive manager only")
        << QList<Installed>{archiver} << ListFiles{} << kArchiver << QString();
    QTest::newRow("an archive manager and a spreadsheet application")
        << QList<Installed>{archiver, sheet} << ListFiles{} << kSheet << kSheet;
    QTest::newRow("the spreadsheet application chosen for workbooks")
        << QList<Installed>{archiver, sheet, otherSheet}
        << ListFiles{{user, Lines{{kAddedAssociations, kXlsxMimeType, {kOtherSheet}},
                                  {kDefaultApplications, kXlsxMimeType, {kOtherSheet}}}}}
        << kOtherSheet << kOtherSheet;
    QTest::newRow("a spreadsheet application of the user's own, chosen, in no mimeinfo.cache")
        << QList<Installed>{archiver, ownSheet} << chosenFor(kXlsxMimeType, kSheet) << kSheet
        << kSheet;
    // The user's choice for the type itself counts, whatever the entry declares.
    QTest::newRow("an archive manager chosen for workbooks, beside a spreadsheet application")
        << QList<Installed>{archiver, sheet} << chosenFor(kXlsxMimeType, kArchiver) << kArchiver
        << kArchiver;
    QTest::newRow("an archive manager of the user's own chosen for workbooks")
        << QList<Installed>{ownArchiver} << chosenFor(kXlsxMimeType, kArchiver) << kArchiver
        << kArchiver;
    QTest::newRow("an archive manager added for workbooks, beside a spreadsheet application")
        << QList<Installed>{archiver, sheet}
        << ListFiles{{user, Lines{{kAddedAssociations, kXlsxMimeType, {kArchiver}}}}} << kArchiver
        << kArchiver;
    // A choice for zip archives reaches workbooks only through their parent type: GIO takes it
    // only where no application is listed for workbooks, and then it does not count.
    QTest::newRow("an archive manager chosen for zip archives, beside a spreadsheet application")
        << QList<Installed>{archiver, sheet} << chosenFor(kZipType, kArchiver) << kSheet << kSheet;
    QTest::newRow("an archive manager chosen for zip archives only")
        << QList<Installed>{archiver} << chosenFor(kZipType, kArchiver) << kArchiver << QString();
    QTest::newRow("the spreadsheet application's association removed by the user")
        << QList<Installed>{archiver, sheet}
        << ListFiles{{user, Lines{{kRemovedAssociations, kXlsxMimeType, {kSheet}}}}} << kArchiver
        << QString();
    // A choice that cannot be followed: the next application for workbooks, if there is one.
    const QString gone = QStringLiteral("org.example.Gone.desktop");
    QTest::newRow("the choice for workbooks uninstalled, beside a spreadsheet application")
        << QList<Installed>{archiver, sheet} << chosenFor(kXlsxMimeType, gone) << kSheet << kSheet;
    QTest::newRow("the choice for workbooks uninstalled, beside an archive manager")
        << QList<Installed>{archiver} << chosenFor(kXlsxMimeType, gone) << kArchiver << QString();
    QTest::newRow("the choice for workbooks naming a program not installed")
        << QList<Installed>{brokenSheet, otherSheet} << chosenFor(kXlsxMimeType, kBrokenSheet)
        << kBrokenSheet << kOtherSheet;
    // Choices in the other files the desktop reads, and in one it does not.
    QTest::newRow("an archive manager chosen for workbooks on this desktop (its own list)")
        << QList<Installed>{archiver, sheet}
        << ListFiles{{"config/tarnwelltest-mimeapps.list",
                      Lines{{kDefaultApplications, kXlsxMimeType, {kArchiver}}}},
                     {user, Lines{{kDefaultApplications, kXlsxMimeType, {kSheet}}}}}
        << kArchiver << kArchiver;
    QTest::newRow("an archive manager chosen for workbooks on another desktop only")
        << QList<Installed>{archiver}
        << ListFiles{{"config/otherdesktop-mimeapps.list",
                      Lines{{kDefaultApplications, kXlsxMimeType, {kArchiver}}}}}
        << kArchiver << QString();
    QTest::newRow("an archive manager chosen for workbooks for the machine (XDG_CONFIG_DIRS)")
        << QList<Installed>{archiver}
        << ListFiles{{"sysconfig/mimeapps.list",
                      Lines{{kDefaultApplications, kXlsxMimeType, {kArchiver}}}}}
        << kArchiver << kArchiver;
    QTest::newRow("an archive manager chosen for workbooks by the distribution (defaults.list)")
        << QList<Installed>{archiver}
        << ListFiles{{"system/applications/defaults.list",
                      Lines{{kDefaultApplications, kXlsxMimeType, {kArchiver}}}}}
        << kArchiver << kArchiver;
    QTest::newRow("no application") << QList<Installed>{} << ListFiles{} << QString() << QString();
}

// File > Export analysis list to Excel on the real window, with the desktop's applications
// really started: the application asked about is the one that opens the workbook; an archive
// manager is taken for a spreadsheet application only where the user chose it for workbooks.
void TestSpreadsheetExport::openedByTheApplicationForWorkbooks() {
    QFETCH(QList<Installed>, apps);
    QFETCH(ListFiles, lists);
    QFETCH(QString, gioDefault);
    QFETCH(QString, opener);
    // An opener that chose the application again would show up as this one.
    testsupport::StandInPrograms programs({QStringLiteral("xdg-open"), kBrokenProgram});
    install(apps, lists, gioDefault);
    if (QTest::currentTestFailed()) return;
    LaunchRecords launched;

    frmTempoProbe window;
    window.Form_Load();
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    testsupport::FillList(window, {Row("/srv/m/a.mp3", StatusKey::CompletedFile, "128", "93%"),
                                   Row("/srv/m/b.mp3", StatusKey::MusicFile, "-", "-")});
    MessageRecorder messages;
    QList<services::ShellRequest> opened;
    services::ScopedOverride<services::Seams::ShellFn> shell(
        services::Seams::shellHook(), [&](const services::ShellRequest& r) {
            opened << r;
            return services::Seams::DefaultShell(r);
        });
    ClickExportEntry(window);

    if (opener.isEmpty()) {
        QCOMPARE(messages.titles(), QStringList{"Excel Not Installed"});
        QCOMPARE(messages.shown[0].text,
                 QStringLiteral("Microsoft Excel is not installed on this computer   "));
        QCOMPARE(opened.size(), 0);
        QVERIFY(launched.allRecorded());
        QCOMPARE(launched.read().size(), 0);
        return;
    }
    QCOMPARE(messages.titles(), QStringList{});
    QCOMPARE(opened.size(), 1);
    QTRY_COMPARE(launched.read().size(), 1);
    const LaunchRecord run = launched.read()[0];
    QCOMPARE(run.program, testsupport::kOpenerStandIn);
    QCOMPARE(run.arguments, (QStringList{"--app", opener, opened[0].file}));
    QCOMPARE(run.descriptors, (QList<int>{0, 1, 2}));
    const QJsonObject cells = ReadWorkbook(opened[0].file)["cells"].toObject();
    QCOMPARE(cells["C2"].toArray().at(0).toString(), QStringLiteral("a.mp3"));
    QFile::remove(opened[0].file);
}

QTEST_MAIN(TestSpreadsheetExport)
#include "tst_spreadsheetexport.moc"
