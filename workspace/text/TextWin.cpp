/*
 * Runs an MDI child around a plain-text editor that takes only characters an 8-bit table can hold.
 * Typed, pasted and input-method text is checked before it enters; the lines later go to the
 * database through CopyLinesForStore and SwapAndStore, which Save and SaveAs share. Selection and
 * caret changes are reported to the main window while this window is the active one. A store lets
 * pending events run, which can delete the window, so callers test a QPointer before they touch a
 * member again. Closing goes through FormCloseQuery, which asks about changes or uses up the
 * answer AskToClose got earlier.
 */
#include "workspace/text/TextWin.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "workspace/face/MainFace.h"
#include "workspace/text/PrintDlg.h"
#include "workspace/pickers/SaveDlg.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QClipboard>
#include <QCloseEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <exception>

namespace workspace {

namespace {

// Room for the 25 high buttons placed at y 4, with 4 left below: 4 + 25 + 4.
constexpr int kPanelHeight = 33;
constexpr int kWmMouseMove = 0x200;

// Blanks around the number are allowed; a missing or partly numeric value gives the fallback, so "
// 12 " is 12 but "12pt" is not.
int SettingNumber(std::string_view name, int fallback)
{
    const std::string text = core::GetSetting(name, "");
    bool ok = false;
    const int value = QString::fromStdString(text).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QString Widget(std::string_view bytes) { return platform::ToWidgetText(bytes); }

std::string Bytes(const QString& text)
{
    std::string out;
    if (platform::FromWidgetText(text, out))
        return out;
    // Only reachable for text that came in around the editor's checks.
    out.clear();
    // One byte goes out for each UTF-16 unit, so the length stays and only units without a byte
    // turn into '?'.
    for (QChar ch : text) {
        const auto byte = platform::UnicodeToCp1252(ch.unicode());
        out.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return out;
}

} // namespace

bool AcceptWidgetText(const QString& text, QWidget* owner) { return core::AcceptStorableText(text, owner); }

// An exception becomes code -1 with its text, which ReportStoreFailure tells from the database's
// own codes by the sign.
TStoreResult StoreDbLines(const std::string& key, const TStringList* lines)
{
    TStoreResult result;
    try {
        result.code = core::WriteDbStrings(key, lines, core::MainDbFile());
    } catch (const std::exception& error) {
        result.code = -1;
        result.reason = error.what();
    }
    return result;
}

// ---------------------------------------------------------------- editor

TTextEditor::TTextEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    // The Tab key types a tab instead of moving the focus to the next control.
    setTabChangesFocus(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The margins lie outside the viewport: they take the text's background.
    setBackgroundRole(QPalette::Base);
    // Without this the background role set above would not be painted.
    setAutoFillBackground(true);
}

void TTextEditor::SetWrapping(bool on)
{
    setLineWrapMode(on ? WidgetWidth : NoWrap);
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

void TTextEditor::SetTextMargins(int left, int top, int right)
{
    // The document's own margin is one number for all sides. Setting it
    // would mark the text modified.
    if (document()->documentMargin() != 0) {
        const bool modified = document()->isModified();
        document()->setDocumentMargin(0);
        document()->setModified(modified);
    }
    // This runs at each resize of the window, so margins that already fit are left alone.
    if (viewportMargins() != QMargins(left, top, right, 0))
        setViewportMargins(left, top, right, 0);
}

// The raw text is used because toPlainText would turn no-break spaces into plain ones, and a
// stored text would change. In return the separators Qt keeps between blocks and lines must be
// turned into line feeds here.
TStringList TTextEditor::Lines() const
{
    TStringList lines;
    QString raw = document()->toRawText();
    // Splitting an empty string would give one empty line instead of none.
    if (raw.isEmpty())
        return lines;
    raw.replace(QChar(0x2029), u'\n');
    raw.replace(QChar(0x2028), u'\n');
    for (const QString& line : raw.split(u'\n'))
        lines.Add(Bytes(line));
    return lines;
}

// Line feeds go between the lines, not after the last, so two lines make two blocks and Lines()
// returns the same two. The exception is a list with one empty line: it leaves the editor empty,
// and Lines() then returns none.
void TTextEditor::SetLines(const TStringList& lines)
{
    QString text;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i > 0)
            text += u'\n';
        text += Widget(lines[i]);
    }
    setPlainText(text);
}

// An empty document still has one block; the test keeps this count in step with Lines().
int TTextEditor::LineCount() const { return document()->isEmpty() ? 0 : document()->blockCount(); }

bool TTextEditor::InsertText(const QString& text)
{
    if (!AcceptWidgetText(text, window()))
        return false;
    textCursor().insertText(text);
    return true;
}

// The start is never past the end, whichever way the user dragged, so the length is not negative.
// A line break counts as one character.
int TTextEditor::SelectionLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

// A typed character the table cannot hold: a beep and the status line, so
// typing is not interrupted by a box.
bool RefusedTyping(const QString& text)
{
    const std::string refusal = core::UnstorableTextRefusal(text);
    if (refusal.empty())
        return false;
    core::SoundBeep(0);
    SendToMain(UM_STATUSTEXT, 0, TextParam(refusal.c_str()));
    return true;
}

void TTextEditor::keyPressEvent(QKeyEvent* event)
{
    // Keys without text, such as the arrows, pass unchecked, and so does everything in a read-only
    // editor, where typing changes nothing.
    if (!isReadOnly() && !event->text().isEmpty() && RefusedTyping(event->text())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Paste and drop both arrive here. One character without a byte refuses the whole text, so nothing
// is inserted in part.
void TTextEditor::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText() && !AcceptWidgetText(source->text(), window()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TTextEditor::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text is checked; text still being composed is not yet part of the document.
    if (!event->commitString().isEmpty() && RefusedTyping(event->commitString())) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

// ---------------------------------------------------------------- window

QFont EditorFontFromSettings()
{
    const std::string name = core::GetSetting(core::kSetFontName, "Courier New").substr(0, 31);
    int size = SettingNumber(core::kSetFontSize, 10);
    // Covers a stored 0 or negative number, which parses well but is no valid point size.
    if (size <= 0)
        size = 10;
    QFont font(Widget(name), size);
    // If the named font is not installed, Qt then looks for a fixed-pitch one in its place.
    font.setStyleHint(QFont::Monospace);
    return font;
}

TTextWin::TTextWin(QWidget* owner) : QMdiSubWindow(nullptr)
{
    (void)owner; // the main window adopts the child when it adds it
    setObjectName("TextWin");
    // An accepted close deletes the object, so a pointer kept across a close or a run of the event
    // queue needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);

    form_ = new QWidget;
    auto* layout = new QVBoxLayout(form_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panel_ = new QWidget(form_);
    panel_->setObjectName("Panel1");
    panel_->setFixedHeight(kPanelHeight);
    okBtn_ = new QPushButton("Ok", panel_);
    okBtn_->setObjectName("OkBtn");
    okBtn_->setGeometry(4, 4, 75, 25);
    editor_ = new TTextEditor(form_);
    editor_->setObjectName("Editor");
    layout->addWidget(panel_);
    layout->addWidget(editor_);
    setWidget(form_);
    resize(590, 300);
    SetCaption(kNewNoteName);

    editor_->setFont(EditorFontFromSettings());
    // Must come before ApplyWordWrap, which sets the check of a menu item created here.
    BuildMenus();
    const bool wrap = SettingNumber(core::kSetWordWrap, 1) != 0;
    ApplyWordWrap(wrap);
    Kind = KindNewNote;

    connect(okBtn_, &QPushButton::clicked, this, &TTextWin::OkBtnClick);
    connect(editor_, &QPlainTextEdit::selectionChanged, this, &TTextWin::EditorSelectionChange);
    // A caret move without a selection emits only this signal, so both lead to the same slot.
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, &TTextWin::EditorSelectionChange);
    connect(this, &QMdiSubWindow::windowStateChanged, this, &TTextWin::StateChanged);
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor_, &QWidget::customContextMenuRequested, this, &TTextWin::ShowPopup);
    // Without tracking, Qt delivers mouse moves only while a button is held. They go to the
    // viewport, not to the editor, so the filter is installed there.
    editor_->viewport()->setMouseTracking(true);
    editor_->viewport()->installEventFilter(this);
    SetEditMargins();

    if (TMainFace* main = MainFace())
        main->RegisterEditMenu(this, editMenu_, editItems_.cut, editItems_.copy, editItems_.paste);
}

TTextWin::~TTextWin()
{
    // The base and the editor still signal while they are taken apart.
    disconnect(this, nullptr, this, nullptr);
    disconnect(editor_, nullptr, this, nullptr);
}

void TTextWin::BuildMenus()
{
    editMenu_ = new QMenu("&Edit", this);
    editMenu_->setObjectName("EditMenu");
    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName("PopupMenu");

    // Builds the same items for both menus; the popup flag changes only the Undo label and the
    // word-wrap slot, as the Edit menu's choice is stored and the popup's is not.
    auto fill = [this](QMenu* menu, TEditItems& items, bool popup) {
        items.undo = menu->addAction("&Undo");
        items.undo->setShortcut(popup ? QKeySequence("Ctrl+D") : QKeySequence("Ctrl+Z"));
        menu->addSeparator();
        items.cut = menu->addAction("Cu&t");
        items.cut->setShortcut(QKeySequence("Ctrl+X"));
        items.copy = menu->addAction("&Copy");
        items.copy->setShortcut(QKeySequence("Ctrl+C"));
        items.paste = menu->addAction("&Paste");
        items.paste->setShortcut(QKeySequence("Ctrl+V"));
        items.pasteQuotation = menu->addAction("Paste as &Quotation");
        items.selectAll = menu->addAction("Select &All");
        menu->addSeparator();
        items.insertText = menu->addAction("Insert &Text From File...");
        // Nothing inserts a file's text yet, so the item stays out of sight.
        items.insertText->setVisible(false);
        items.insertFilename = menu->addAction("Insert &Filename...");
        menu->addSeparator();
        items.wordWrap = menu->addAction("&Word Wrap");
        items.wordWrap->setCheckable(true);
        for (QAction* action : menu->actions())
            // Shortcut labels only: the editor keeps its own keys, and the
            // frame's shortcuts never become ambiguous.
            action->setShortcutContext(Qt::WidgetShortcut);

        connect(items.undo, &QAction::triggered, editor_, &QPlainTextEdit::undo);
        connect(items.cut, &QAction::triggered, editor_, &QPlainTextEdit::cut);
        connect(items.copy, &QAction::triggered, editor_, &QPlainTextEdit::copy);
        connect(items.paste, &QAction::triggered, this, &TTextWin::PasteClipboard);
        connect(items.pasteQuotation, &QAction::triggered, this, &TTextWin::PasteAsQuotation);
        connect(items.selectAll, &QAction::triggered, editor_, &QPlainTextEdit::selectAll);
        connect(items.insertFilename, &QAction::triggered, this, &TTextWin::InsertFilenameClick);
        if (popup)
            connect(items.wordWrap, &QAction::triggered, this, &TTextWin::PopupWordWrapClick);
        else
            connect(items.wordWrap, &QAction::triggered, this, &TTextWin::EditMenuWordWrapClick);
    };
    fill(editMenu_, editItems_, false);
    fill(popupMenu_, popupItems_, true);

    // The enabled states are worked out each time a menu opens, so nothing has to follow the
    // clipboard or the selection in between. The popup's wrap check is also read afresh, because
    // the Edit menu may have changed the wrapping since.
    connect(editMenu_, &QMenu::aboutToShow, this, [this]() { EnableItems(editItems_); });
    connect(popupMenu_, &QMenu::aboutToShow, this, [this]() {
        EnableItems(popupItems_);
        popupItems_.wordWrap->setChecked(editor_->Wrapping());
    });
}

void TTextWin::EnableItems(const TEditItems& items)
{
    const bool clipboardText = QApplication::clipboard()->mimeData() &&
        QApplication::clipboard()->mimeData()->hasText();
    // Undo follows the modified flag, not the undo history, so it is grey right after a load or a
    // save.
    items.undo->setEnabled(Modified());
    items.cut->setEnabled(editor_->SelectionLength() != 0);
    items.copy->setEnabled(editor_->SelectionLength() != 0);
    items.paste->setEnabled(clipboardText);
    items.pasteQuotation->setEnabled(clipboardText);
    items.selectAll->setEnabled(editor_->LineCount() > 0);
}

std::string TTextWin::Caption() const { return Bytes(windowTitle()); }

void TTextWin::SetCaption(std::string_view caption) { setWindowTitle(Widget(caption)); }

bool TTextWin::Modified() const { return editor_->document()->isModified(); }

void TTextWin::SetModified(bool modified) { editor_->document()->setModified(modified); }

std::string TTextWin::DefaultName() { return Kind == KindNewNote ? std::string(kNewNoteName) : ItemName; }

// True means the caller may go on: nothing was changed, the user gave up the changes, or the save
// worked. Cancel and a failed save both give false.
bool TTextWin::QuerySave()
{
    if (!Modified())
        return true;
    const int answer = platform::ShowMessageBox("Your note is modified. Changes will be lost!\n\nSave it now?",
                                                "Save Note", platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION,
                                                this);
    if (answer == platform::IDCANCEL)
        return false;
    if (answer == platform::IDYES)
        return Save();
    return true;
}

TStringList TTextWin::CopyLinesForStore()
{
    // The editor's blocks are the typed lines, so the wrapping needs no
    // switching off while they are copied.
    setUpdatesEnabled(false);
    TStringList lines = editor_->Lines();
    setUpdatesEnabled(true);
    return lines;
}

TStoreResult TTextWin::SwapAndStore(const TStringList& lines)
{
    // Read before the editor is cleared, which resets both.
    const int caret = editor_->textCursor().position();
    const int scroll = editor_->verticalScrollBar()->value();
    setUpdatesEnabled(false);
    {
        // Blocked so that emptying the editor sends no selection or caret report; the refill below
        // does the same.
        const QSignalBlocker blocker(editor_);
        editor_->clear();
    }
    // The editor is empty from here until the refill, so the caller's list holds the text in the
    // meantime.
    const TStoreResult result = StoreDbLines(DbKey, &lines);
    setUpdatesEnabled(true);
    // The events run next can close and delete this window. In that case only the local result may
    // be used.
    QPointer<TTextWin> self(this);
    platform::ProcessPendingEvents();
    platform::Pause(100);
    if (!self)
        return result;
    {
        const QSignalBlocker blocker(editor_);
        editor_->SetLines(lines);
        QTextCursor cursor = editor_->textCursor();
        // The character count includes the closing paragraph mark, so the last valid position is
        // one less: "abc" counts 4 and allows 0 to 3. The limit matters when the refilled text is
        // shorter than the caret's old position.
        cursor.setPosition(std::min(caret, editor_->document()->characterCount() - 1));
        editor_->setTextCursor(cursor);
        editor_->verticalScrollBar()->setValue(scroll);
    }
    // SetLines has cleared the flag, so a failed store must set it again or the changes could be
    // closed without a question.
    SetModified(!result.Ok());
    return result;
}

// A negative code means an exception, so its text is shown; a read error gets the text for a
// damaged data file; other codes are shown as numbers.
void TTextWin::ReportStoreFailure(const TStoreResult& result)
{
    std::string text = "Unable to save \"" + Caption() + "\"!\n\n";
    if (result.code < 0)
        text += "The database could not be opened: " + result.reason;
    else if (result.code == core::DbReadError)
        text += core::DamagedDataFileText(core::MainDbFile());
    else
        text += "The database reported error " + std::to_string(result.code) + ".";
    text += "\n\nYour text is still in the window.";
    platform::ShowMessageBox(text, "Save Error", platform::MB_OK | platform::MB_ICONERROR, this);
    SetModified(true);
}

bool TTextWin::Save()
{
    if (Kind == KindNewNote || DbKey.empty())
        return SaveAs();
    const TStringList lines = CopyLinesForStore();
    QPointer<TTextWin> self(this);
    const TStoreResult result = SwapAndStore(lines);
    // With the window gone there is no caption to show and no box to own, so just the outcome is
    // returned.
    if (!self)
        return result.Ok();
    if (!result.Ok()) {
        ReportStoreFailure(result);
        return false;
    }
    ShowStatus(Caption() + " ... saved");
    SetModified(false);
    return true;
}

bool TTextWin::SaveAs()
{
    const std::string key = SaveStoredItem(std::string(kNotesFolder) + "only", DefaultName());
    // An empty key ends the call before anything has changed.
    if (key.empty())
        return false;
    const std::string previousKey = DbKey;
    // SwapAndStore writes to DbKey, so the new key must be in place before it runs; the old one is
    // kept for a failure.
    DbKey = key;
    const TStringList lines = CopyLinesForStore();
    QPointer<TTextWin> self(this);
    const TStoreResult result = SwapAndStore(lines);
    if (!self)
        return result.Ok();
    if (!result.Ok()) {
        // The window goes back to the item it stood for, instead of keeping a key under which
        // nothing was stored.
        DbKey = previousKey;
        ReportStoreFailure(result);
        return false;
    }
    // The item's name is the second part of the key. LoadText puts the folder in front again and
    // builds the caption from both, so a name "List" shows as "Notes: List".
    const std::vector<std::string> names = core::SplitKey(key);
    LoadText(names.size() > 1 ? names[1] : std::string(), lines);
    ShowStatus(Caption() + " ... saved");
    SetModified(false);
    return true;
}

void TTextWin::LoadText(std::string_view name, const TStringList& lines)
{
    ItemName = std::string(name);
    DbKey = std::string(kNotesFolder) + core::KeySeparator + ItemName;
    SetCaption(std::string(kNotesFolder) + ": " + ItemName);
    {
        const QSignalBlocker blocker(editor_);
        editor_->SetLines(lines);
        SetModified(false);
        QTextCursor cursor = editor_->textCursor();
        cursor.setPosition(0);
        editor_->setTextCursor(cursor);
    }
    ReportCaretPos(true);
}

void TTextWin::ShowStatus(std::string_view text)
{
    // A string_view need not end in a zero byte, so a terminated copy is sent.
    const std::string copy(text);
    SendToMain(UM_STATUSTEXT, 0, TextParam(copy.c_str()));
}

void TTextWin::ReportEditState(bool active) { SendToMain(UM_EDITSTATE, active ? 1 : 0, editor_->SelectionLength()); }

void TTextWin::ReportCaretPos(bool active)
{
    // The pair -1, -1 stands for no caret, since real places start at 1.
    if (!active) {
        SendToMain(UM_CARETPOS, -1, -1);
        return;
    }
    const QTextCursor cursor = editor_->textCursor();
    // Qt counts from 0, the report from 1: the third place in the second typed line is sent as 3,
    // 2. Wrapping does not change the numbers, because a block is a typed line.
    SendToMain(UM_CARETPOS, cursor.positionInBlock() + 1, cursor.blockNumber() + 1);
}

void TTextWin::SetEditMargins()
{
    // Left 4, top 0, and the right edge 8 short of the client width.
    editor_->SetTextMargins(4, 0, 8);
}

void TTextWin::PasteClipboard() { core::PastePlainText(editor_); }

void TTextWin::PasteAsQuotation()
{
    const QString clipText = QApplication::clipboard()->text();
    // Checked before the conversion, because Bytes would quietly turn characters without a byte
    // into '?'.
    if (!AcceptWidgetText(clipText, this))
        return;
    const TStringList clip(Bytes(clipText));
    QString quoted;
    // The marks come from the setting, or are "> " without one. Each quoted line ends in a line
    // feed, so the caret lands at the start of a new line after the quotation.
    for (int i = 0; i < clip.Count(); ++i)
        quoted += Widget(core::GetSetting(core::kSetQteMarks, "> ") + clip[i]) + u'\n';
    editor_->textCursor().insertText(quoted);
    SetEditMargins();
}

void TTextWin::PrintContents()
{
    const int answer = platform::ShowMessageBox("Print window contents now?", "Printer",
                                                platform::MB_OKCANCEL | platform::MB_ICONQUESTION, this);
    if (answer != platform::IDOK)
        return;
    // The lines come from the editor, not from the database, so unsaved changes are printed too.
    PrintLines(editor_->Lines(), editor_->font(), "Print Message", MainWidget());
}

void TTextWin::OkBtnClick()
{
    if (!Modified()) {
        close();
        return;
    }
    QPointer<TTextWin> self(this);
    // Save is virtual and may run events, so the window is tested again before it is closed. After
    // a failed or cancelled save it stays open.
    if (Save() && self)
        close();
}

void TTextWin::ApplyWordWrap(bool on)
{
    editItems_.wordWrap->setChecked(on);
    editor_->SetWrapping(on);
}

void TTextWin::EditMenuWordWrapClick()
{
    // The action has toggled its own check already.
    setUpdatesEnabled(false);
    editor_->SetWrapping(editItems_.wordWrap->isChecked());
    setUpdatesEnabled(true);
    // Windows created later start with this value; those already open keep their own wrapping.
    core::PutSetting(core::kSetWordWrap, editor_->Wrapping() ? "1" : "0");
}

void TTextWin::PopupWordWrapClick()
{
    setUpdatesEnabled(false);
    const bool on = popupItems_.wordWrap->isChecked();
    // Setting the check from code does not emit triggered, so EditMenuWordWrapClick does not run
    // and the stored setting stays as it was.
    editItems_.wordWrap->setChecked(on);
    editor_->SetWrapping(on);
    setUpdatesEnabled(true);
}

void TTextWin::InsertFilenameClick() { SendToMain(UM_INSERTFILENAME); }

void TTextWin::EditorSelectionChange()
{
    // A window in the background must stay silent, or its reports would replace those of the
    // active one.
    if (!reportedActive_)
        return;
    ReportEditState(true);
    ReportCaretPos(true);
}

// For a scroll area Qt gives this position in viewport coordinates, so it is the viewport that
// maps it to the screen.
void TTextWin::ShowPopup(const QPoint& pos) { popupMenu_->popup(editor_->viewport()->mapToGlobal(pos)); }

// The signal also comes for maximizing and minimizing. Only a change of the active flag counts:
// from active to active and maximized, neither branch runs.
void TTextWin::StateChanged(Qt::WindowStates oldState, Qt::WindowStates newState)
{
    const bool was = oldState.testFlag(Qt::WindowActive);
    const bool is = newState.testFlag(Qt::WindowActive);
    if (is && !was)
        FormActivate();
    else if (was && !is)
        FormDeactivate();
}

void TTextWin::FormActivate()
{
    reportedActive_ = true;
    ReportEditState(true);
    ReportCaretPos(true);
}

void TTextWin::FormDeactivate()
{
    reportedActive_ = false;
    ReportEditState(false);
    ReportCaretPos(false);
}

bool TTextWin::AskToClose()
{
    QPointer<TTextWin> self(this);
    // Save lets events run while the question is open; closeEvent ignores a close that arrives in
    // that time.
    holdClose_ = true;
    const bool may = !Modified() || QuerySave();
    // The window is already gone, so it cannot hold up the main window's close.
    if (!self)
        return true;
    holdClose_ = false;
    // Kept for the next close. After a No the text is still modified, and without this the user
    // would be asked twice.
    closeAnswered_ = may;
    return may;
}

bool TTextWin::FormCloseQuery()
{
    const bool answered = closeAnswered_;
    // The answer counts for one close only; a later one asks again if the text is modified.
    closeAnswered_ = false;
    if (!answered && Modified() && !QuerySave())
        return false;
    // Stops further reports from a window about to go and tells the main window that no selection
    // or caret is left.
    reportedActive_ = false;
    ReportEditState(false);
    ReportCaretPos(false);
    return true;
}

void TTextWin::closeEvent(QCloseEvent* event)
{
    if (holdClose_) {
        event->ignore();
        return;
    }
    QPointer<TTextWin> self(this);
    const bool mayClose = FormCloseQuery();
    // The question may have ended in the window's deletion, so neither the members nor the base
    // class are used after it.
    if (!self)
        return;
    if (!mayClose) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

void TTextWin::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    // The pointer is null until the constructor has built the editor.
    if (editor_)
        SetEditMargins();
}

bool TTextWin::eventFilter(QObject* watched, QEvent* event)
{
    if (editor_ && watched == editor_->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Packs y above the low 16 bits and x into them: x 300, y 5 gives 5 * 65536 + 300 =
        // 327980. The mask keeps a negative x from spilling into y.
        const intptr_t l = (static_cast<intptr_t>(p.y()) << 16) | (p.x() & 0xFFFF);
        core::MixRndMouse(kWmMouseMove, 0, l);
    }
    // The move is only observed, so the editor still gets it for selecting text.
    return QMdiSubWindow::eventFilter(watched, event);
}

TTextWin* AsTextWin(QMdiSubWindow* child) { return qobject_cast<TTextWin*>(child); }

void ShowTextChild(TTextWin* window)
{
    if (!window)
        return;
    // Without a main window the child is shown on its own.
    if (TMainFace* main = MainFace()) {
        main->AddChild(window);
        return;
    }
    window->show();
}

// Has to run before the first AddPanelButton, because it sets where that button starts. QRect's
// right edge is x + width - 1: OkBtn at 4 with width 75 ends at 78, the arrow covers 79 to 90, and
// the next control starts at 96.
QToolButton* TTextWin::AddSaveArrow()
{
    auto* arrow = new QToolButton(panel_);
    arrow->setObjectName("SaveBtn");
    arrow->setArrowType(Qt::DownArrow);
    arrow->setGeometry(okBtn_->geometry().right() + 1, 4, 12, 25);
    SetHint(arrow, "Options|Options for message disposition");
    panelX_ = arrow->geometry().right() + 6;
    return arrow;
}

QToolButton* TTextWin::AddPanelButton(const char* name, const char* text, const char* hint, bool checkable)
{
    auto* button = new QToolButton(panel_);
    button->setObjectName(name);
    button->setText(text);
    button->setCheckable(checkable);
    button->setGeometry(panelX_, 4, 60, 25);
    // Buttons are 60 wide, which leaves a gap of 2: after the arrow they start at 96, 158, 220.
    panelX_ += 62;
    SetHint(button, hint);
    return button;
}

void SetHint(QWidget* widget, const char* hint)
{
    const QString text = QString::fromLatin1(hint);
    // Only the first bar splits the hint; a hint without one serves as both tips.
    const int bar = text.indexOf('|');
    widget->setToolTip(bar < 0 ? text : text.left(bar));
    widget->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

void SetHint(QAction* action, const char* hint) { action->setStatusTip(QString::fromLatin1(hint)); }

} // namespace workspace
