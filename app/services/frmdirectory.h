#pragma once

// The folder picker: a list of the mounted volumes ("drives") above a tree of folders, with OK
// and Cancel. ShowFolderPicker (seams.h) shows it through its default hook, so the program
// reaches it as
//
//     const QString folder = services::ShowFolderPicker(this, g_LastFolder);
//     if (folder != services::kUserCanceled) ...
//
// which amounts to Instance(owner)->ShowMe(start, true) followed by Instance()->GetPath().
//
// Life of the window, as the program expects it:
// - Loaded at its first use: it takes the selected skin, its stored position (settings store,
//   "frmDirectoryTop"/"frmDirectoryLeft") and the cancel marker as its result.
// - OK and Cancel only hide it; it stays loaded and keeps its result until the next OK or
//   Cancel. Escape is Cancel.
// - The close box unloads it (the object is deleted) after storing its position; asking for the
//   result afterwards loads it again, which gives the cancel marker.
// - The skin menu reaches it through Instance(); the program end unloads it with Unload().
// User-interface thread only.

#include <QDialog>
#include <QString>

class QComboBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace services {

class frmDirectory : public QDialog {
    Q_OBJECT

public:
    // The loaded window, loading it first when it is not. A given owner becomes its parent.
    static frmDirectory* Instance(QWidget* owner = nullptr);
    // The loaded window, or nullptr.
    static frmDirectory* Loaded();
    // Unloads the window (storing its position) if it is loaded.
    static void Unload();

    // Shows the window on `startFolder`; an empty or missing folder starts on the user's base
    // folder. With `modal` true the call returns when the window is hidden or closed. When the
    // lists cannot be set to the folder, the window is not shown and the result is the cancel
    // marker.
    void ShowMe(const QString& startFolder, bool modal);
    // The chosen folder, or "<_User_Canceled_>".
    QString GetPath() const { return m_sSelectedPath; }

    // The folder the directory list is on (its highlighted folder).
    QString DirectoryPath() const;

    QComboBox* driveAvailableDrives = nullptr;
    QTreeView* dirDirectory = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;  // Form_Unload
    void reject() override;                        // Escape
    void showEvent(QShowEvent* event) override;

private:
    explicit frmDirectory(QWidget* owner);
    void Form_Load();
    void driveAvailableDrives_Change(int index);
    void cmdOK_Click();
    void cmdCancel_Click();

    void FillDrives();
    // The drive-list entry of the volume that holds `path`; -1 when none does.
    int DriveIndexOf(const QString& path) const;
    void SelectDrive(int index);
    // Moves the directory list to `path`; false when the list cannot show it.
    bool SetDirectory(const QString& path);
    void ScrollToCurrent();

    QFileSystemModel* m_model = nullptr;
    QString m_sSelectedPath;
    QString m_directory;           // the folder the list was last moved to
    int m_driveIndex = -1;         // the drive the directory list is on
    bool m_followCurrent = false;  // keep the current folder in view while the tree fills
};

}  // namespace services
