#pragma once

// The about box: the program's name and version, build number, when the executable was built,
// the copyright notice and the maker's web address. The Help menu shows it modally:
//
//     services::frmAbout::Instance(this)->exec();
//
// Its OK button and its close box unload it (the object is deleted), so every showing loads it
// anew and fills its labels again: the copyright notice always ends with the current year.
// The skin menu reaches it through Instance() as well, which loads it when needed; the program
// end unloads it with Unload(). It keeps no geometry. User-interface thread only.

#include <QDialog>

class QLabel;
class QPushButton;

namespace services {

class SkinLabel;

class frmAbout : public QDialog {
    Q_OBJECT

public:
    // The loaded window, loading it first when it is not. A given owner becomes its parent
    // (it is centred on it and closes with it).
    static frmAbout* Instance(QWidget* owner = nullptr);
    // The loaded window, or nullptr.
    static frmAbout* Loaded();
    // Unloads the window if it is loaded.
    static void Unload();

    // Applies the selected skin and shows the window without waiting.
    void ShowMe();

    QLabel* picIcon = nullptr;
    SkinLabel* skinlblVersion = nullptr;
    SkinLabel* skinlblBuildNumber = nullptr;
    SkinLabel* sknlblCopyright = nullptr;
    SkinLabel* skinlblBuildDate = nullptr;
    SkinLabel* skinlblWebAddress = nullptr;
    SkinLabel* skinlblAllLables = nullptr;
    QPushButton* cmdOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit frmAbout(QWidget* owner);
    void Form_Load();
    void FitToContents();
    void cmdOK_Click();
};

}  // namespace services
