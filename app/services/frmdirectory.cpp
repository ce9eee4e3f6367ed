/*
 * Implements the folder picker as one shared instance in a QPointer: a combo box of mounted volume
 * roots above a QTreeView on a folders-only QFileSystemModel watched from "/". ShowMe moves the
 * tree to the start folder through SetDirectory and selects the volume that holds it, falling back
 * to the program's volume and the user's base folder. The drive list and the tree's current folder
 * are kept in step in both directions, and m_driveIndex records the shown drive. OK stores
 * DirectoryPath() in m_sSelectedPath, while Cancel and Escape store kUserCanceled; both only hide
 * the window, and the close box deletes it.
 */
#include "frmdirectory.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "clsregistry.h"
#include "programvalues.h"
#include "seams.h"
#include "skins.h"

namespace services {

namespace {

const QString kCaption = QStringLiteral("Select A Folder");
const QString kOkCaption = QStringLiteral("&Ok");
const QString kOkToolTip = QStringLiteral("Accept directory selection");
const QString kCancelCaption = QStringLiteral("&Cancel");
const QString kCancelToolTip = QStringLiteral("Cancel directory selection");

// closeEvent clears this before deleteLater runs, so Instance() builds a fresh window even while
// the old one still exists.
QPointer<frmDirectory> s_instance;

QString CleanAbsolute(const QString& path) {
    // Gives an absolute path without ".", ".." or doubled slashes, so prefix tests compare whole
    // folders: "music/../a" from /home/u becomes /home/u/a.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// True when a folder on the path is hidden (its name begins with a dot): the directory list
// then shows hidden folders too, or it could not show that path at all.
bool PassesHiddenFolder(const QString& path) {
    // For "/home/u/.cache/x" the part ".cache" makes this true.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part.startsWith(QLatin1Char('.'))) return true;
    return false;
}

}  // namespace

frmDirectory* frmDirectory::Instance(QWidget* owner) {
    if (!s_instance) {
        s_instance = new frmDirectory(owner);
    } else if (owner && s_instance->parentWidget() != owner) {
        s_instance->setParent(owner, s_instance->windowFlags());
    }
    return s_instance;
}

frmDirectory* frmDirectory::Loaded() {
    return s_instance;
}

void frmDirectory::Unload() {
    if (QPointer<frmDirectory> window = s_instance) {
        // closeEvent always accepts, so close() returns true here. The window is then deleted at
        // once instead of waiting for the queued deleteLater.
        if (window->close() && window) delete window.data();
    }
}

frmDirectory::frmDirectory(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmDirectory"));
    setWindowTitle(kCaption);

    driveAvailableDrives = new QComboBox;
    driveAvailableDrives->setObjectName(QStringLiteral("driveAvailableDrives"));

    m_model = new QFileSystemModel(this);
    // The tree never lists files or "." and "..".
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setReadOnly(true);
    // Watching from "/" lets index() reach any absolute folder.
    m_model->setRootPath(QStringLiteral("/"));

    dirDirectory = new QTreeView;
    dirDirectory->setObjectName(QStringLiteral("dirDirectory"));
    dirDirectory->setModel(m_model);
    dirDirectory->setHeaderHidden(true);
    // Only the name column is kept; the model's other columns are hidden.
    for (int column = 1; column < m_model->columnCount(); ++column)
        dirDirectory->hideColumn(column);
    dirDirectory->setSelectionMode(QAbstractItemView::SingleSelection);
    dirDirectory->setUniformRowHeights(true);
    dirDirectory->setAnimated(false);

    cmdOK = new QPushButton(kOkCaption);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setToolTip(kOkToolTip);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(kCancelCaption);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setToolTip(kCancelToolTip);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(driveAvailableDrives);
    layout->addWidget(dirDirectory, 1);
    layout->addLayout(buttons);

    connect(driveAvailableDrives, &QComboBox::activated, this,
            &frmDirectory::driveAvailableDrives_Change);
    connect(cmdOK, &QPushButton::clicked, this, &frmDirectory::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDirectory::cmdCancel_Click);
    // Moving into another volume in the tree shows that volume in the drive list.
    connect(dirDirectory->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // A folder such as /media/u/stick/a selects the /media/u/stick entry, the longest
                // root that holds it.
                const int drive = DriveIndexOf(m_model->filePath(current));
                if (drive < 0) return;
                const QSignalBlocker block(driveAvailableDrives);
                driveAvailableDrives->setCurrentIndex(drive);
                // m_driveIndex follows, so that activating this entry afterwards is not taken as a
                // change of drive.
                m_driveIndex = drive;
            });

    // The folder model fills the tree on its own thread: as the folders above the current one
    // arrive, the current one moves down, so the list follows it until the user takes over.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        // The view is scrolled when the loaded folder is the current one, one of its ancestors, or
        // the root.
        if (m_followCurrent && (m_directory == path || m_directory.startsWith(path + '/') ||
                                path == QLatin1String("/")))
            ScrollToCurrent();
    });
    // Pressing the scroll bar stops the following, so the list no longer jumps back while the user
    // looks elsewhere.
    connect(dirDirectory->verticalScrollBar(), &QScrollBar::sliderPressed, this,
            [this] { m_followCurrent = false; });

    FillDrives();
    setFixedSize(360, 420);
    Form_Load();
}

void frmDirectory::Form_Load() {
    ApplySkin(this, g_SkinIndex);
    if (g_Registry) g_Registry->RecalRegFormDimentions(this);
    // Until OK is pressed, the result is the cancel marker.
    m_sSelectedPath = kUserCanceled;
}

void frmDirectory::FillDrives() {
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Volumes that are not ready are left out, and a root that is mounted twice is listed
        // once.
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots << volume.rootPath();
    }
    // "/" is always offered, so every absolute path has a volume in DriveIndexOf.
    if (!roots.contains(QStringLiteral("/"))) roots << QStringLiteral("/");
    roots.sort();
    const QSignalBlocker block(driveAvailableDrives);
    driveAvailableDrives->clear();
    for (const QString& root : roots) {
        const QString name = QStorageInfo(root).displayName();
        // Root /media/u/stick with the name STICK shows "/media/u/stick   [STICK]"; the bare root
        // is kept as item data for lookups.
        const QString text =
            name.isEmpty() || name == root ? root : QStringLiteral("%1   [%2]").arg(root, name);
        driveAvailableDrives->addItem(text, root);
    }
}

int frmDirectory::DriveIndexOf(const QString& path) const {
    const QString clean = CleanAbsolute(path);
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < driveAvailableDrives->count(); ++i) {
        const QString root = driveAvailableDrives->itemData(i).toString();
        // The added slash stops /media/u/st from holding /media/u/stick; "/" holds every path.
        const bool holds = root == QLatin1String("/") || clean == root ||
                           clean.startsWith(root + QLatin1Char('/'));
        // For /media/u/stick/a both "/" (length 1) and "/media/u/stick" (length 14) hold the path,
        // and the longer root wins.
        if (holds && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    return best;
}

void frmDirectory::SelectDrive(int index) {
    const QSignalBlocker block(driveAvailableDrives);
    driveAvailableDrives->setCurrentIndex(index);
    m_driveIndex = index;
}

bool frmDirectory::SetDirectory(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) return false;
    const QString clean = CleanAbsolute(path);
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
    // Hidden folders are listed only while the path runs through one, and the filter is reset only
    // when it differs.
    if (PassesHiddenFolder(clean)) filters |= QDir::Hidden;
    if (m_model->filter() != filters) m_model->setFilter(filters);

    const QModelIndex index = m_model->index(clean);
    // An invalid index means the model cannot reach the path, and the tree's current folder stays
    // as it was.
    if (!index.isValid()) return false;
    // Every ancestor is expanded so that the model loads each level down to the folder.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        dirDirectory->expand(parent);
    dirDirectory->expand(index);
    dirDirectory->setCurrentIndex(index);
    m_directory = m_model->filePath(index);
    // Each move starts following again, so the directoryLoaded handler keeps the folder centred
    // while the levels above it load.
    m_followCurrent = true;
    ScrollToCurrent();
    return true;
}

void frmDirectory::ScrollToCurrent() {
    const QModelIndex current = dirDirectory->currentIndex();
    if (current.isValid()) dirDirectory->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void frmDirectory::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only now does the list know its height, which centring needs.
    QTimer::singleShot(0, this, &frmDirectory::ScrollToCurrent);
}

QString frmDirectory::DirectoryPath() const {
    const QModelIndex current = dirDirectory->currentIndex();
    // Before any folder is current, the folder last moved to stands in.
    return current.isValid() ? m_model->filePath(current) : m_directory;
}

void frmDirectory::ShowMe(const QString& startFolder, bool modal) {
    QString start = startFolder;
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = g_UserBaseFolder;

    // An empty base folder gives -1 without a lookup, which takes the fallback below.
    const int drive = start.isEmpty() ? -1 : DriveIndexOf(start);
    if (drive < 0 || !SetDirectory(start)) {
        // The lists cannot show the folder: they go back to the program's drive and the
        // user's base folder, and the caller reads the cancel marker rather than a folder
        // confirmed in an earlier showing.
        SelectDrive(DriveIndexOf(QCoreApplication::applicationDirPath()));
        SetDirectory(g_UserBaseFolder);
        m_sSelectedPath = kUserCanceled;
        return;
    }
    // The drive is set from the folder actually made current, which is the cleaned form of the
    // start folder.
    SelectDrive(DriveIndexOf(DirectoryPath()));
    dirDirectory->setFocus();

    if (modal) {
        exec();
    } else {
        // Without waiting, the caller reads GetPath() later; it holds the cancel marker until OK
        // is pressed.
        show();
        raise();
        activateWindow();
    }
}

void frmDirectory::driveAvailableDrives_Change(int index) {
    // Activating the entry that is already shown does nothing.
    if (index == m_driveIndex) return;
    const QString root = driveAvailableDrives->itemData(index).toString();
    // An unreadable mount fails isReadable(), and the entry then goes back to m_driveIndex.
    if (QDir(root).isReadable() && SetDirectory(root)) {
        m_driveIndex = index;
        return;
    }
    // A drive that cannot be read: the directory list stays where it was.
    const QSignalBlocker block(driveAvailableDrives);
    driveAvailableDrives->setCurrentIndex(m_driveIndex);
}

void frmDirectory::cmdOK_Click() {
    // The folder highlighted at the moment of the press is taken, not the folder ShowMe started
    // on.
    m_sSelectedPath = DirectoryPath();
    hide();
}

void frmDirectory::cmdCancel_Click() {
    m_sSelectedPath = kUserCanceled;
    hide();
}

void frmDirectory::reject() {
    // Escape stores the cancel marker and hides the window, as Cancel does.
    cmdCancel_Click();
}

void frmDirectory::closeEvent(QCloseEvent* event) {
    // The position is stored before the window goes, so the next window loaded takes it up again.
    if (g_Registry) g_Registry->StoreRegFormDimentions(this);
    event->accept();
    // Unloaded: whoever asks next gets a freshly loaded window. (Not WA_DeleteOnClose: a
    // modal showing would then delete the window when OK or Cancel merely hide it.)
    if (s_instance == this) s_instance = nullptr;
    deleteLater();
}

}  // namespace services
