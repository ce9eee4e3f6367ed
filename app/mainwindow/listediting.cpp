#include "listediting.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <limits>

#include "addfiles.h"
#include "commandsupport.h"
#include "coreseams.h"
#include "frmtempoprobe.h"
#include "frmtempoprobe_controls.h"
#include "listcommands.h"
#include "numberederror.h"
#include "numeric.h"
#include "numericinput.h"
#include "pathutils.h"
#include "seams.h"
#include "twips.h"

namespace mainwindow {

namespace {

const QString kMsgTitleErrorEditing = QStringLiteral("Error Editing BPM Value");
const QString kMsgTextErrorEditingBefore =
    QStringLiteral("An error occurred while manually changing the BPM value for '");
const QString kMsgTextErrorEditingAfter = QStringLiteral("': \nDescription: ");
const QString kMsgTitleDragAndDrop = QStringLiteral("Drag And Drop Instructions");
const QString kMsgTextDragAndDrop =
    QStringLiteral("You can only drag in Media files to import into the ") +
    QStringLiteral("Tarnwell") + QStringLiteral(" analysis list.   ");

const QString kEntered = QStringLiteral("Entered");

// Where the editor sits over the BPM cell, in twips from the row's top and the column's left.
constexpr int kEditorTopOffsetTwips = 20;
constexpr int kEditorLeftOffsetTwips = 30;

}  // namespace

QString ClipboardText(const AnalysisListModel& model, const QVector<int>& rows) {
    const QChar tab(QLatin1Char('\t'));
    const QLatin1String lineEnd("\r\n");
    qsizetype length = 0;
    for (int r : rows) {
        const ListRow& row = model.at(r);
        length +=
            row.path.size() + row.fileName.size() + row.bpm.size() + row.confidence.size() + 6;
    }
    QString text;
    text.reserve(length);
    for (int r : rows) {
        const ListRow& row = model.at(r);
        text.append(row.path).append(tab).append(row.fileName).append(tab).append(row.bpm);
        text.append(tab).append(row.confidence).append(tab).append(lineEnd);
    }
    return text;
}

QList<DroppedPath> DroppedPaths(const QMimeData& data) {
    QList<DroppedPath> paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        // The address keeps the name's bytes percent-encoded even where they are not valid text.
        paths.push_back({url.toLocalFile(),
                         QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())});
    }
    return paths;
}

ListEditing::ListEditing(frmTempoProbe& window, ListCommands& commands, AddFiles& adding)
    : QObject(&window), m_window(window), m_commands(commands), m_adding(adding) {
    setObjectName(QStringLiteral("ListEditing"));
    window.controls().lvFiles->installEventFilter(this);
    window.controls().lvFiles->viewport()->installEventFilter(this);
    window.controls().lvFiles->setAcceptDrops(true);
    window.controls().lvFiles->viewport()->setAcceptDrops(true);
    window.controls().lvFiles->setDropIndicatorShown(false);
    window.controls().txtEdit->installEventFilter(this);
    // The window's members go before its child widgets, whose destruction still sends focus
    // and visibility events: from then on nothing here may touch the window.
    connect(&window.listModel(), &QObject::destroyed, this, [this] { m_windowGone = true; });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FocusMovedOn(now); });
}

void ListEditing::FocusMovedOn(QWidget* now) {
    if (m_windowGone || !m_focusWithMenuBar || !now) return;
    QLineEdit* editor = m_window.controls().txtEdit;
    if (now == editor) {
        m_focusWithMenuBar = false;
        return;
    }
    // Still in the menus, or in another window (a message box a command shows).
    if (qobject_cast<QMenuBar*>(now) || qobject_cast<QMenu*>(now) ||
        now->window() != editor->window())
        return;
    // The focus went on from the menu bar to another control of the window without coming back:
    // the editor has lost it, as it would have with the menu opened by the mouse.
    m_focusWithMenuBar = false;
    txtEdit_LostFocus();
}

bool ListEditing::isEditorOpen() const {
    return !m_window.controls().txtEdit->isHidden();
}

void ListEditing::lvFiles_DblClick() {
    frmTempoProbe& w = m_window;
    if (w.isListEmpty()) return;
    if (isEditorOpen()) {
        CommitBPMEdit();
        return;
    }
    m_focusWithMenuBar = false;
    const QModelIndex current = w.controls().lvFiles->currentIndex();
    if (!current.isValid()) return;  // no current row: nothing to edit

    AnalysisListModel& model = w.listModel();
    const int row = current.row();
    m_EditRowItem = model.idAt(row);
    QLineEdit* editor = w.controls().txtEdit;
    const QString bpm = model.at(row).bpm;
    const std::optional<qint16> whole =
        services::IsNumeric(bpm) ? services::ToInt16(bpm) : std::nullopt;
    if (whole) {
        editor->setText(QString::number(*whole));
        editor->setSelection(0, int(editor->text().size()));
    } else {
        editor->clear();
    }

    const double dpi = services::LogicalDpi(w.controls().lvFiles);
    const QRect rowRect =
        w.controls().lvFiles->visualRect(model.index(row, AnalysisListModel::ColBPM));
    const QPoint topLeft(w.controls().lvFiles->columnViewportPosition(AnalysisListModel::ColBPM) +
                             services::TwipsToPixels(kEditorLeftOffsetTwips, dpi),
                         rowRect.top() + services::TwipsToPixels(kEditorTopOffsetTwips, dpi));
    const QPoint inParent = editor->parentWidget() ? w.controls().lvFiles->viewport()->mapTo(
                                                         editor->parentWidget(), topLeft)
                                                   : topLeft;
    editor->setGeometry(inParent.x(), inParent.y(),
                        w.controls().lvFiles->columnWidth(AnalysisListModel::ColBPM),
                        editor->sizeHint().height());
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
}

bool ListEditing::CommitBPMEdit(bool keepRefused) {
    if (!isEditorOpen() || m_committing) return true;
    m_committing = true;
    frmTempoProbe& w = m_window;
    AnalysisListModel& model = w.listModel();
    QLineEdit* editor = w.controls().txtEdit;
    const QString text = editor->text();
    const ListRow* row = model.rowData(m_EditRowItem);
    bool close = true;
    if (row && services::IsTypedNumber(text)) {
        // The typed digits after a decimal separator round the BPM (halves to even). More
        // digits than any whole number holds are above the range as well.
        const std::optional<qint64> typed = services::TypedWholeNumber(text);
        if (!typed || *typed > std::numeric_limits<qint16>::max()) {
            Report(&w, kMsgTitleErrorEditing,
                   kMsgTextErrorEditingBefore + row->fileName + kMsgTextErrorEditingAfter +
                       services::OverflowError().description);
        } else if (!services::TypedTempo(text)) {
            // A tempo of 0 is no tempo: refused as the filter refuses what is not a number.
            services::ShowNumbersOnlyMessage(editor, true);
            close = !keepRefused;
        } else {
            ListRow changed = *row;
            changed.bpm = QString::number(*typed);
            changed.confidence = kEntered;
            changed.statusKey = StatusKey::CompletedFile;
            model.setRow(m_EditRowItem, changed);
        }
    }
    if (close) editor->hide();
    m_committing = false;
    return close;
}

void ListEditing::CloseEditor(bool focusList) {
    const bool hadFocus = m_window.controls().txtEdit->hasFocus();
    m_window.controls().txtEdit->hide();
    if (focusList && hadFocus) m_window.controls().lvFiles->setFocus(Qt::OtherFocusReason);
}

void ListEditing::txtEdit_LostFocus() {
    CommitBPMEdit();
}

void ListEditing::txtEdit_KeyUp(int key, Qt::KeyboardModifiers shift) {
    Q_UNUSED(shift);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const bool hadFocus = m_window.controls().txtEdit->hasFocus();
        // A refused value stays in the editor for the user to correct.
        if (CommitBPMEdit(true) && hadFocus)
            m_window.controls().lvFiles->setFocus(Qt::OtherFocusReason);
    } else if (key == Qt::Key_Escape) {
        CloseEditor(true);
    } else {
        // The separator stays, so the digits typed after it round the BPM at the commit
        // instead of becoming more whole digits.
        services::FilterTypedNumber(m_window.controls().txtEdit, true);
    }
}

void ListEditing::lvFiles_MouseUp() {
    m_window.UpdateSelectedRowsStatus();
}

void ListEditing::lvFiles_KeyUp(int key, Qt::KeyboardModifiers shift) {
    frmTempoProbe& w = m_window;
    shift &= ~Qt::KeypadModifier;
    if (shift == Qt::ControlModifier && key == Qt::Key_A) {
        m_commands.cmdSelectAll_Click();
    } else if (shift == Qt::ControlModifier && key == Qt::Key_C) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(ClipboardText(w.listModel(), w.selectionModel()->selectedPositions()));
    } else if (shift == Qt::ShiftModifier || key == Qt::Key_End || key == Qt::Key_Home) {
        w.UpdateSelectedRowsStatus();
    }
}

void ListEditing::lvFiles_OLEDragDrop(const QMimeData& data) {
    const QList<DroppedPath> paths = DroppedPaths(data);
    if (paths.isEmpty()) {
        Inform(&m_window, kMsgTitleDragAndDrop, kMsgTextDragAndDrop);
        return;
    }
    // The files are added once the drop has returned, so the application they were dragged
    // from is not held up for the length of the addition.
    QPointer<ListEditing> self(this);
    QTimer::singleShot(0, this, [self, paths] {
        if (self) self->AddDroppedPaths(paths);
    });
}

void ListEditing::AddDroppedPaths(const QList<DroppedPath>& paths) {
    frmTempoProbe& w = m_window;
    BusyPointer pointer(w, Qt::BusyCursor);
    if (w.isListEmpty()) w.listModel().clearRows();
    qint32 undecodable = 0;
    for (const DroppedPath& dropped : paths) {
        const bool subfolders = w.controls().chkAddSubDirs->checkState() != Qt::Unchecked;
        if (services::FileExists(dropped.path))
            m_adding.AddFileToList(dropped.path);
        else if (QFileInfo(dropped.path).isDir())
            m_adding.AddMusicFolder(subfolders, dropped.path, &undecodable);
        else
            undecodable += CountUndecodableMusicFiles(dropped.bytes, subfolders);
        services::YieldToEvents();
    }
    pointer.Restore();
    m_adding.ReportUndecodableNames(undecodable);
}

bool ListEditing::eventFilter(QObject* watched, QEvent* event) {
    if (m_windowGone) return false;
    frmTempoProbe& w = m_window;
    if (watched == w.controls().txtEdit) {
        // A release whose press went elsewhere (the Enter that closed the filter's message)
        // neither commits nor filters.
        if (m_editorKeys.IsPairedRelease(event)) {
            auto* key = static_cast<QKeyEvent*>(event);
            txtEdit_KeyUp(key->key(), key->modifiers());
        } else if (event->type() == QEvent::FocusOut) {
            // A menu opening or another window becoming active leaves the edit open. A menu
            // opened from the keyboard (Alt, or a menu's Alt+letter) first gives the focus to
            // the menu bar, which hands it back once its menus close.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::MenuBarFocusReason)
                m_focusWithMenuBar = true;
            else if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                txtEdit_LostFocus();
        } else if (event->type() == QEvent::FocusIn) {
            m_focusWithMenuBar = false;
        }
        return false;
    }
    if (watched == w.controls().lvFiles) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            // Both act on the key's release; the list's own Ctrl+A and Ctrl+C would select
            // rows without the empty-list test and copy only one cell.
            if (mods == Qt::ControlModifier && key->key() == Qt::Key_A) {
                m_selectAllKeyDown = true;
                return true;
            }
            if (mods == Qt::ControlModifier && key->key() == Qt::Key_C) return true;
        } else if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->isAutoRepeat()) return false;
            // A Ctrl+A press taken by the menu shortcut has selected all already.
            const bool selectAllPressHere = std::exchange(m_selectAllKeyDown, false);
            if (key->key() == Qt::Key_A && !selectAllPressHere) return false;
            lvFiles_KeyUp(key->key(), key->modifiers());
        }
        return false;
    }
    if (watched == w.controls().lvFiles->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonDblClick:
                lvFiles_DblClick();
                return true;
            case QEvent::MouseButtonRelease: {
                // After the list has applied the release to its selection.
                QPointer<ListEditing> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self) self->lvFiles_MouseUp();
                });
                return false;
            }
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // Every drop is taken: what is not a file list gets its explanation.
                auto* drag = static_cast<QDropEvent*>(event);
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                if (const QMimeData* data = drop->mimeData()) lvFiles_OLEDragDrop(*data);
                return true;
            }
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace mainwindow
