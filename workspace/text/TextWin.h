// The text-window family's base: an MDI child with a plain-text editor, its
// Edit menu and popup, the state reports to the main window, and the four
// virtual operations the main window's File commands call.
#pragma once

#include "platform/StringList.h"

#include <QMdiSubWindow>
#include <QPlainTextEdit>

#include <string>
#include <string_view>

class QAction;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace workspace {

using platform::TStringList;

// Kind byte of a text window.
enum : unsigned char {
    KindNewMessage = 0,
    KindStoredMessage = 1,
    KindNewArticle = 2,
    KindStoredArticle = 3,
    KindNewNote = 4, // also clipboard contents, text files and reports
    KindStoredNote = 5,
    KindDraft = 6,
    KindTemplate = 7,
    KindIncoming = 8,
};

inline constexpr std::string_view kNotesFolder = "Notes";
inline constexpr std::string_view kNewNoteName = "New Note";

// The editor: a plain-text edit that refuses characters the 8-bit texts
// cannot hold, and whose lines are the typed lines whatever the wrapping.
class TTextEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TTextEditor(QWidget* parent = nullptr);

    // The typed lines; an empty editor has none.
    TStringList Lines() const;
    // Replaces the text (clears the modified flag and the undo history).
    void SetLines(const TStringList& lines);
    int LineCount() const;
    bool Wrapping() const { return lineWrapMode() != NoWrap; }
    // Wrapped lines never need the horizontal scroll bar.
    void SetWrapping(bool on);
    // The text's distance from the client area's left, top and right edges.
    void SetTextMargins(int left, int top, int right);
    // Inserts text at the caret (replacing the selection) after the 8-bit check.
    bool InsertText(const QString& text);
    int SelectionLength() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

// True when every character has a byte; otherwise a box names the first one.
bool AcceptWidgetText(const QString& text, QWidget* owner);

// The outcome of one store into the main database.
struct TStoreResult {
    int code = 0;       // the database's code, or -1 for an open failure
    std::string reason; // the open exception's text
    bool Ok() const { return code == 0; }
};

// Stores lines at a key of the main database; never throws.
TStoreResult StoreDbLines(const std::string& key, const TStringList* lines);

class TTextWin : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit TTextWin(QWidget* owner = nullptr);
    ~TTextWin() override;

    // The four operations the main window calls without knowing the class.
    virtual std::string DefaultName();
    virtual bool QuerySave();
    virtual bool SaveAs();
    virtual bool Save();

    void LoadText(std::string_view name, const TStringList& lines);
    void ShowStatus(std::string_view text);
    void ReportEditState(bool active);
    void ReportCaretPos(bool active);
    void SetEditMargins();
    void PasteAsQuotation();
    void PasteClipboard();
    void PrintContents();

    unsigned char Kind = KindNewNote;
    std::string DbKey;
    std::string ItemName;
    // The stored item was renamed or moved behind the window (FollowStoredEntry).
    virtual void FollowKey(const std::string& newKey) { DbKey = newKey; }

    TTextEditor* Editor() const { return editor_; }
    QWidget* ButtonPanel() const { return panel_; }
    QPushButton* OkBtn() const { return okBtn_; }
    QMenu* EditMenu() const { return editMenu_; }
    QMenu* PopupMenu() const { return popupMenu_; }
    std::string Caption() const;
    void SetCaption(std::string_view caption);
    bool Modified() const;
    void SetModified(bool modified);

    // Edit menu and popup items, told apart by pointer.
    struct TEditItems {
        QAction* undo = nullptr;
        QAction* cut = nullptr;
        QAction* copy = nullptr;
        QAction* paste = nullptr;
        QAction* pasteQuotation = nullptr;
        QAction* selectAll = nullptr;
        QAction* insertText = nullptr;
        QAction* insertFilename = nullptr;
        QAction* wordWrap = nullptr;
    };
    const TEditItems& EditItems() const { return editItems_; }
    const TEditItems& PopupItems() const { return popupItems_; }

    void OkBtnClick();

    // The close question alone, asked by the main window of every child
    // before it closes any: true when the window may close; it then closes
    // without asking again. A close asked for while the question runs (the
    // queue's after Yes) waits for the main window's.
    bool AskToClose();
    // A refused main close: the next close asks again.
    void ForgetCloseAnswer() { closeAnswered_ = false; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Run when the window may close (the close query passed).
    bool FormCloseQuery();
    void FormActivate();
    void FormDeactivate();

    // Copies the typed lines for storing, with window updates locked.
    TStringList CopyLinesForStore();
    // The store of Save and Save as: empties the editor, stores, lets pending
    // messages run, pauses, and puts the lines back (modified on failure).
    TStoreResult SwapAndStore(const TStringList& lines);
    // The box for a failed store; the text stays modified.
    void ReportStoreFailure(const TStoreResult& result);

    // ButtonPanel's disposition arrow, right of OkBtn; the tool buttons that
    // AddPanelButton adds follow it left to right.
    QToolButton* AddSaveArrow();
    QToolButton* AddPanelButton(const char* name, const char* text, const char* hint, bool checkable);
    // Where the next panel control goes.
    int NextPanelX() const { return panelX_; }

    // Sets the wrapping of the editor and the Edit menu's check.
    void ApplyWordWrap(bool on);

    // The popup's word-wrap item ("&Word Wrap", or the compose window's
    // "&Word Wrap This Message"): this window only, nothing stored.
    virtual void PopupWordWrapClick();

private:
    void BuildMenus();
    void EnableItems(const TEditItems& items);
    void EditMenuWordWrapClick();
    void InsertFilenameClick();
    void EditorSelectionChange();
    void ShowPopup(const QPoint& pos);
    void StateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);

    QWidget* form_ = nullptr;
    QWidget* panel_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    TTextEditor* editor_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    TEditItems editItems_;
    TEditItems popupItems_;
    bool reportedActive_ = false;
    bool holdClose_ = false;
    bool closeAnswered_ = false;
    int panelX_ = 0;
};

// A hint "short|long": the tool tip and the status tip.
void SetHint(QWidget* widget, const char* hint);
// A menu item's hint is its status tip.
void SetHint(QAction* action, const char* hint);

// The text window an MDI child is, or null.
TTextWin* AsTextWin(QMdiSubWindow* child);

// Shows a new child: in the main window's MDI area when there is one.
void ShowTextChild(TTextWin* window);

// The editor font from "FontName" (at most 31 characters) and "FontSize".
QFont EditorFontFromSettings();

} // namespace workspace
