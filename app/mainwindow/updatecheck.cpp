/*
 * Downloads the version file under a web address, parses it and tells the user whether a newer
 * version exists. CheckForProgramUpdates wraps RunCheck so that no std::exception leaves it.
 * RunCheck downloads the text, passes it to ParseVersionFile, compares the first line with the
 * running version and picks one of the messages below. With showResult false, only a newer version
 * produces a message. The Help menu handler runs the check with every outcome shown, using the
 * address held by UpdateCheckWebAddress.
 */
#include "updatecheck.h"

#include <QWidget>
#include <exception>

#include "commandsupport.h"
#include "download.h"
#include "frmtempoprobe.h"
#include "modtarnwell.h"
#include "pathutils.h"
#include "seams.h"
#include "shell.h"
#include "version.h"

namespace mainwindow {

namespace {

// Appended to the web address exactly as it stands; no slash is added or removed.
const QString kVersionFilePath = QStringLiteral("/Tarnwell/ProgVersion.txt");

const QString kMsgTitleNewVersion = QStringLiteral("New Version Of Tarnwell Available!");
const QString kMsgTextNewVersionHead = QStringLiteral(
    "A new version of Tarnwell is available!\n\nYou are running version %1\nThe latest version "
    "is %2\n\n");
const QString kMsgTextNewVersionVisit =
    QStringLiteral("Please visit %1 to download the latest Tarnwell update   ");
const QString kMsgTextNewVersionAsk =
    QStringLiteral("Would you like to download the latest version now?   ");

const QString kMsgTitleDeclined = QStringLiteral("Visit The Tarnwell Website For More Information");
const QString kMsgTextDeclined = QStringLiteral(
    "No Tarnwell update will be downloaded.   \nYou can always visit %1 for all Tarnwell "
    "program information.   ");

const QString kMsgTitleUpToDate = QStringLiteral("No Tarnwell Update Available");
const QString kMsgTextUpToDate = QStringLiteral(
    "You are currently running the latest version of Tarnwell!   \nPlease visit %1 for more "
    "information.    ");

const QString kMsgTitleUnreadable = QStringLiteral("Can't Access Tarnwell Website");
const QString kMsgTextUnreadable = QStringLiteral(
    "The latest Tarnwell program version could not be read from the Internet.  \nMake sure that "
    "you are connected to the Internet and try again.  \n\nAll information about the latest "
    "version of Tarnwell is available at: \n%1");

const QString kCrLf = QStringLiteral("\r\n");

bool IsWebDownloadAddress(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void RunCheck(QWidget* owner, bool showResult, const QString& webAddress) {
    const QString text = services::DownloadText(webAddress + kVersionFilePath);
    const VersionFileContent content = ParseVersionFile(text);
    if (!content.readable) {
        if (showResult) Inform(owner, kMsgTitleUnreadable, kMsgTextUnreadable.arg(webAddress));
        return;
    }
    // A readable file whose first line trims to nothing ends the check with no message, even when
    // showResult is true.
    if (content.latestVersion.isEmpty()) return;

    const QString current = start::FullVersionText();
    // A published version that is equal to or older than the running one counts as up to date.
    if (!services::IsNewerVersion(current, content.latestVersion)) {
        if (showResult) Inform(owner, kMsgTitleUpToDate, kMsgTextUpToDate.arg(webAddress));
        return;
    }

    const QString head = kMsgTextNewVersionHead.arg(current, content.latestVersion);
    // With no usable download address the user is only pointed to the web site, and this message
    // shows whatever showResult says.
    if (content.downloadAddress.isEmpty()) {
        Inform(owner, kMsgTitleNewVersion, head + kMsgTextNewVersionVisit.arg(webAddress));
        return;
    }
    const QMessageBox::StandardButton answer =
        services::MsgBox(QMessageBox::Information, kMsgTitleNewVersion,
                         head + kMsgTextNewVersionAsk, QMessageBox::Yes | QMessageBox::No, owner);
    // An answer other than Yes or No shows nothing further.
    if (answer == QMessageBox::Yes) {
        QString address = content.downloadAddress;
        services::OpenWebAddress(owner, address, 1);
    } else if (answer == QMessageBox::No) {
        Inform(owner, kMsgTitleDeclined, kMsgTextDeclined.arg(webAddress));
    }
}

}  // namespace

VersionFileContent ParseVersionFile(const QString& text) {
    VersionFileContent content;
    const qsizetype firstBreak = text.indexOf(kCrLf);
    // A text with no CR LF, an empty download included, leaves readable false and both strings
    // empty.
    if (firstBreak < 0) return content;
    content.readable = true;
    content.latestVersion = services::TrimBlanks(QString(text.left(firstBreak)).remove(kCrLf));
    // Every later CR LF is removed with no separator, so any further lines are joined onto the
    // address before it is trimmed.
    const QString address = services::TrimBlanks(text.mid(firstBreak + kCrLf.size()).remove(kCrLf));
    if (IsWebDownloadAddress(address)) content.downloadAddress = address;
    return content;
}

void CheckForProgramUpdates(QWidget* owner, bool showResult, const QString& webAddress) {
    // Only std::exception is caught; the caller sees no outcome either way.
    try {
        RunCheck(owner, showResult, webAddress);
    } catch (const std::exception&) {
        // A failed check ends quietly; the user can simply ask again.
    }
}

// A function-local static set on the first call; callers get a reference, so assigning through it
// changes the address used by every later check.
QString& UpdateCheckWebAddress() {
    static QString address = DefaultWebAddress();
    return address;
}

void mnuHelp_CheckProgUpdates_Click(frmTempoProbe& window) {
    // Held for the whole call, including the blocking download and any message box the check
    // raises.
    BusyPointer pointer(window, Qt::WaitCursor);
    CheckForProgramUpdates(&window, true, UpdateCheckWebAddress());
}

}  // namespace mainwindow
