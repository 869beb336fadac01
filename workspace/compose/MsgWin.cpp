/*
 * Runs the compose window, where a message is edited as plain text with its headers on top, and
 * moves that text to and from the database. Kind, DbKey, MailboxName and ItemName together say
 * what the window stands for, and they change only after a store has succeeded or when an entry is
 * loaded or renamed. The PGP choice lives in two buttons while the text is open and as a first
 * "Pgp: " line when stored, so loads strip that line and stores put it back. The free functions at
 * the end read and change an entry's status and let callers holding a plain MDI child reach the
 * compose commands.
 */
#include "workspace/compose/MsgWin.h"

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FileManBlocks.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "core/PlugIns.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "workspace/face/MainFace.h"
#include "workspace/pickers/EntryRename.h"
#include "workspace/store/MailboxStore.h"
#include "workspace/pickers/PicBoxDlg.h"
#include "workspace/pickers/SaveDlg.h"
#include "workspace/compose/SendRoad.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

namespace workspace {

namespace {

const std::string& Db() { return core::MainDbFile(); }

// A mailbox entry's key has three fields, counted from 0 by KeyField: the mailboxes folder, the
// mailbox and the entry. Drafts and templates have just two, folder and name.
std::string MailboxKey(const std::string& mailbox, const std::string& entry)
{
    return std::string(core::kDbMailboxes) + core::KeySeparator + mailbox + core::KeySeparator + entry;
}

std::string KeyField(std::string_view key, int n) { return platform::NthField(n, key, "\xFF", ""); }

// The result may refer to the argument, so the caller's own manager has to outlive its use.
core::THeaderManager& NameBuilder(core::THeaderManager& own)
{
    core::THeaderManager* shared = core::SharedHeaderManager();
    return shared ? *shared : own;
}

} // namespace

// Picks the first place that wants typing. In "To: ", CR LF, "Subject: " the match is at 2 and the
// caret goes to 4, right after "To: ". Failing any empty header, "To: ;" also gives 4, just before
// the semicolon. A match below the headers does not count; then the caret goes to the start of the
// body, 4 past the end of the headers, or to the end of the text when no empty line exists.
int CaretOffset(std::string_view text)
{
    size_t headerEnd = text.find("\r\n\r\n");
    const bool blankLine = headerEnd != std::string_view::npos;
    if (!blankLine)
        headerEnd = text.size();
    const size_t empty = text.find(": \r\n");
    if (empty != std::string_view::npos) {
        if (empty < headerEnd)
            return int(empty + 2);
    } else {
        const size_t semi = text.find(": ;");
        if (semi != std::string_view::npos && semi < headerEnd)
            return int(semi + 2);
    }
    return blankLine ? int(headerEnd + 4) : int(text.size());
}

// ---------------------------------------------------------------- window

TMessageWin::TMessageWin(const TStringList& lines, QWidget* owner, const std::string& entryName,
                         const std::string& mailboxName)
    : TTextWin(owner)
{
    setObjectName("MessageWin");
    resize(525, 321);
    SetCaption("New Message");

    QPushButton* ok = OkBtn();
    ok->setText(" Send ");
    QFont okFont("MS Sans Serif", 8);
    okFont.setStyleHint(QFont::SansSerif);
    okFont.setItalic(true);
    ok->setFont(okFont);
    SetHint(ok, "Send mail|Send current message and any queued messages now.");
    // The button comes from the base window with its own click handler, which has to go or a click
    // would do that as well as send.
    disconnect(ok, &QPushButton::clicked, this, &TTextWin::OkBtnClick);
    connect(ok, &QPushButton::clicked, this, [this] { SendThisMessage(this); });

    saveBtn_ = AddSaveArrow();
    auto button = [this](const char* name, const char* text, const char* hint, bool checkable) {
        return AddPanelButton(name, text, hint, checkable);
    };
    queueBtn_ = button("QueueBtn", "Queue", "Queue message|Place message in mail queue for sending later.", false);
    saveMessageBtn_ = button("SaveMessageBtn", "Save", "Save message...|Save this message to drafts...", false);
    saveMessageBtn_->setEnabled(false);
    pgpEncBtn_ = button("PGPencBtn", "Encrypt", "", true);
    pgpSigBtn_ = button("PGPsigBtn", "Sign", "PGP sign|PGP sign this message on queueing/sending", true);

    // The Edit menu's word wrap stays with the other windows.
    const QList<QAction*> edit = EditMenu()->actions();
    const int wrapAt = int(edit.indexOf(EditItems().wordWrap));
    EditItems().wordWrap->setVisible(false);
    // The action just above word wrap is hidden along with it. The test covers both word wrap not
    // being found and its being the first action, where nothing stands above it.
    if (wrapAt > 0)
        edit[wrapAt - 1]->setVisible(false);
    PopupItems().wordWrap->setText("&Word Wrap This Message");
    PopupMenu()->addSeparator();
    QAction* finalFormat = PopupMenu()->addAction("Do Final Formatting, Now...");
    finalFormat->setObjectName("PopFinalFormatItem");
    QAction* pgpJob = PopupMenu()->addAction("Do &PGP Job Now...");
    pgpJob->setObjectName("PopDoPgpItem");
    connect(finalFormat, &QAction::triggered, this, [this] { PopFinalFormatItemClick(*this); });
    connect(pgpJob, &QAction::triggered, this, [this] { PopDoPgpItemClick(*this); });
    connect(PopupMenu(), &QMenu::aboutToShow, this, [this] { UpdatePopupItems(*this); });

    saveMenu_ = new QMenu(this);
    saveMenu_->setObjectName("PopupSaveMenu");
    auto item = [this](QMenu* menu, const char* name, const char* text, const char* hint, auto handler) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        SetHint(a, hint);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    item(saveMenu_, "PopupSaveItem", "&Save", "Save changes to this message", [this] {
        Save();
    })->setShortcut(QKeySequence("Alt+S"));
    item(saveMenu_, "PopupSaveasItem", "Save &as...", "Save this message as a 'draft'", [this] { SaveAs(); });
    item(saveMenu_, "PopupSaveasTemplateItem", "Save as T&emplate...", "Save this message as a template",
         [this] { SaveAsTemplate(); });
    QMenu* defaults = saveMenu_->addMenu("Save as &Default");
    defaults->setObjectName("PopupSaveDefaultMenu");
    item(defaults, "PopupSaveDefMessageItem", "&Message", "Save this message as the default 'new' message",
         [this] { SaveAsDefaultMessage(); });
    item(defaults, "PopupSaveDefArticleItem", "&Article", "Save this message as the default 'new' USENET article",
         [this] { SaveAsDefaultArticle(); });
    saveMenu_->addSeparator();
    item(saveMenu_, "PopupTransferItem", "&Transfer to...", "Transfer this message to another mailbox",
         [this] { PopupTransferItemClick(); });
    item(saveMenu_, "PopupCopyMessageItem", "&Copy to...", "Copy this message to another mailbox",
         [this] { PopupCopyMessageItemClick(); });
    saveMenu_->addSeparator();
    item(saveMenu_, "PopupDeleteItem", "&Delete...", "Delete this message", [this] {
        PopupDeleteItemClick();
    })->setShortcut(QKeySequence(Qt::Key_Delete));
    // In this context a shortcut does not fire from the editor, so pressing Delete there still
    // deletes text and not the message. The recursive search also reaches the actions of the
    // submenu.
    for (QAction* a : saveMenu_->findChildren<QAction*>())
        a->setShortcutContext(Qt::WidgetShortcut); // labels only
    connect(saveMenu_, &QMenu::aboutToShow, this, &TMessageWin::PopupSaveMenuPopup);
    connect(saveBtn_, &QToolButton::clicked, this, [this] { saveMenu_->popup(OkBtn()->mapToGlobal(QPoint(-1, 24))); });
    connect(queueBtn_, &QToolButton::clicked, this, [this] { QueueThisMessage(this, true); });
    connect(saveMessageBtn_, &QToolButton::clicked, this, &TMessageWin::SaveMessageBtnClick);

    MailboxName = mailboxName;
    ItemName = entryName;
    // Only a mailbox name gives the window a stored entry. For drafts and templates
    // OpenComposeWindow replaces the key and the kind after construction.
    if (!mailboxName.empty())
        DbKey = MailboxKey(mailboxName, entryName);
    Kind = DbKey.empty() ? KindNewMessage : KindStoredMessage;

    // A copy is needed because ReadPgpHeader removes the first line. It also sets the two PGP
    // buttons, so it can run only after they have been made.
    TStringList text = lines;
    ReadPgpHeader(text);
    SetEditorLines(text, false);

    if (core::PgpPluginLoaded())
        SetHint(pgpEncBtn_, "PGP encrypt|PGP encrypt this message on queueing/sending");
    else
        SetHint(pgpEncBtn_, "PGP conventional encrypt|PGP conventional encrypt this message on queueing/sending");
    pgpSigBtn_->setVisible(core::PgpPluginLoaded());
    pgpEncBtn_->setVisible(core::HaveMixmaster());

    // Connected after the text is loaded, so that loading does not enable the Save button.
    connect(Editor()->document(), &QTextDocument::modificationChanged, this, &TMessageWin::EnableSaveButton);
    connect(Editor(), &QPlainTextEdit::cursorPositionChanged, this, &TMessageWin::EnableSaveButton);

    UpdateCaption(true);
    Editor()->setFocus();

    TMainFace* main = MainFace();
    if (main && main->TestFlag()) {
        QPointer<TMessageWin> self(this);
        // In test mode the window sends itself with encryption on. The timer fires from the event
        // loop, after the constructor has returned and the caller has had the chance to show the
        // window.
        QTimer::singleShot(200, this, [self] {
            if (!self)
                return;
            self->pgpEncBtn_->setChecked(true);
            self->OkBtn()->click();
        });
    }
}

// The editor outlives this part of the object and can still signal while the base class tears it
// down. Without the disconnects EnableSaveButton could run on a window already half destroyed.
TMessageWin::~TMessageWin()
{
    disconnect(Editor()->document(), nullptr, this, nullptr);
    disconnect(Editor(), nullptr, this, nullptr);
}

// Each call takes a fresh copy of the editor's lines, so header changes made through an earlier
// call are lost unless WriteBackHeaders ran in between. The returned manager works on that copy
// and not on the editor.
core::THeaderManager& TMessageWin::Headers()
{
    headerLines_ = Editor()->Lines();
    headers_.SetLines(&headerLines_);
    return headers_;
}

void TMessageWin::WriteBackHeaders() { SetEditorLines(headerLines_, true); }

QAction* TMessageWin::SaveMenuItem(const char* name) const { return saveMenu_->findChild<QAction*>(name); }

// Replaces the text without the editor's signals. With keepModified a modified text stays modified
// and an unmodified one stays unmodified; without it the text always ends up unmodified. It never
// marks a text as changed by itself.
void TMessageWin::SetEditorLines(const TStringList& lines, bool keepModified)
{
    const bool modified = Modified();
    {
        const QSignalBlocker blocker(Editor());
        Editor()->SetLines(lines);
    }
    SetModified(keepModified && modified);
}

// This only ever enables the button; UpdateCaption and SaveMessageBtnClick turn it off again after
// a save.
void TMessageWin::EnableSaveButton()
{
    if (Modified() && !saveMessageBtn_->isEnabled())
        saveMessageBtn_->setEnabled(true);
}

// Only the first line counts, and the match is exact. "Pgp: encrypt,sign" checks both buttons,
// "Pgp: sign" checks one and clears the other. Without such a line the buttons keep their state.
bool TMessageWin::ReadPgpHeader(TStringList& lines)
{
    if (lines.IsEmpty() || !platform::BeginsWith(lines[0], "Pgp: "))
        return false;
    pgpEncBtn_->setChecked(lines[0].find("encrypt") != std::string::npos);
    pgpSigBtn_->setChecked(lines[0].find("sign") != std::string::npos);
    lines.Delete(0);
    return true;
}

// The reverse of ReadPgpHeader, for lines about to be stored. It reads the buttons even when they
// are hidden, so a message marked for signing keeps its mark when saved without the plug-in
// loaded. With neither button checked, or no lines at all, nothing is inserted.
bool TMessageWin::WritePgpHeader(TStringList& lines) const
{
    const bool enc = pgpEncBtn_->isChecked(), sig = pgpSigBtn_->isChecked();
    if (lines.IsEmpty() || (!enc && !sig))
        return false;
    lines.Insert(0, std::string("Pgp: ") + (enc && sig ? "encrypt,sign" : enc ? "encrypt" : "sign"));
    return true;
}

// Does more than its name says: it also clears the modified flag and disables the Save button, so
// it belongs after a load or a successful store. A draft or template with a mailbox or item name
// gets no caption here, and its callers set one themselves.
void TMessageWin::UpdateCaption(bool placeCaret)
{
    const QSignalBlocker blocker(Editor());
    if (MailboxName.empty() && core::TrimText(ItemName).empty()) {
        TStringList lines = Editor()->Lines();
        core::THeaderManager headers(&lines);
        SetCaption(headers.HeaderField("Newsgroups: ").empty() ? "New Message" : "New Usenet Article");
    } else if (Kind == KindStoredMessage || Kind == KindStoredArticle) {
        const std::string text = core::HoldsDirectionMark(ItemName)
            ? core::EntryCaptionText(ItemName, core::kEntrySentMark)
            : ItemName + " ";
        SetCaption(MailboxName + ": " + text);
    }
    if (placeCaret) {
        QTextCursor cursor = Editor()->textCursor();
        cursor.setPosition(0);
        Editor()->setTextCursor(cursor);
        // A text that starts with "#" keeps the caret at its very beginning.
        if (Editor()->LineCount() > 0 && !platform::BeginsWith(Editor()->Lines()[0], "#"))
            PlaceCaret();
    }
    saveMessageBtn_->setEnabled(false);
    SetModified(false);
    // The editor's signals were blocked above, so the new caret position has to be reported by
    // hand.
    if (TMainFace* main = MainFace(); main && main->ActiveChild() == this)
        ReportCaretPos(true);
}

void TMessageWin::PlaceCaret()
{
    std::string text = Editor()->Lines().Text();
    if (text.size() >= 2)
        text.resize(text.size() - 2); // joined, not ended, with CR LF
    const size_t offset = size_t(CaretOffset(text));
    int line = 0;
    size_t lineStart = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos && at < offset; at = text.find("\r\n", at + 2)) {
        ++line;
        lineStart = at + 2;
    }
    const QTextBlock block = Editor()->document()->findBlockByNumber(line);
    QTextCursor cursor = Editor()->textCursor();
    if (block.isValid())
        cursor.setPosition(block.position() + std::min(int(offset - lineStart), block.length() - 1));
    else
        cursor.movePosition(QTextCursor::End);
    Editor()->setTextCursor(cursor);
    Editor()->ensureCursorVisible();
}

// The name proposed in the save dialog. An entry from a mailbox gets none, since its name there is
// built from its headers and not chosen by the user.
std::string TMessageWin::DefaultName()
{
    switch (Kind) {
    case KindDraft:
    case KindTemplate: return KeyField(DbKey, 1);
    case KindNewMessage: return "New Message";
    case KindNewArticle: return "New Usenet Article";
    default: return "";
    }
}

// Returns false so that a caller can report and leave in one statement.
bool TMessageWin::StoreFailed(const TStoreResult& result)
{
    ReportStoreFailure(result);
    return false;
}

// A window without an entry of its own goes through SaveAs, which asks for a name. When the store
// fails the modified flag stays, so the text still counts as unsaved.
bool TMessageWin::Save()
{
    if (Kind == KindNewMessage || Kind == KindNewArticle || DbKey.empty())
        return SaveAs();
    TStringList lines = CopyLinesForStore();
    WritePgpHeader(lines);
    const TStoreResult result = StoreDbLines(DbKey, &lines);
    if (!result.Ok())
        return StoreFailed(result);
    ShowStatus(Caption() + " ... saved");
    SetModified(false);
    return true;
}

// Called with the entry's new key once it has been renamed or moved. Only a key of three fields
// carries a mailbox and an entry name; for a draft or template just DbKey changes.
void TMessageWin::FollowKey(const std::string& newKey)
{
    DbKey = newKey;
    if ((Kind == KindStoredMessage || Kind == KindStoredArticle) && core::SplitKey(newKey).size() == 3) {
        MailboxName = KeyField(newKey, 1);
        ItemName = KeyField(newKey, 2);
    }
}

bool TMessageWin::SaveAs()
{
    const std::string key = SaveStoredItem(core::kDbDrafts, DefaultName());
    if (key.empty())
        return false;
    TStringList lines = CopyLinesForStore();
    WritePgpHeader(lines);
    const TStoreResult result = StoreDbLines(key, &lines);
    if (!result.Ok())
        return StoreFailed(result);
    // The window takes on the new key only now, so a cancelled dialog or a failed store leaves it
    // tied to its former entry.
    DbKey = key;
    UpdateCaption(false);
    // A draft now, whatever folder the dialog ended in.
    SetCaption(std::string(core::kDbDrafts) + ": " + KeyField(key, 1));
    ShowStatus(Caption() + " ... saved");
    Kind = KindDraft;
    return true;
}

// True means the window may close. Yes closes only if queueing worked, No drops the changes, and
// Cancel keeps the window open.
bool TMessageWin::QuerySave()
{
    if (!Modified())
        return true;
    const int answer = platform::ShowMessageBox("Your message is modified. Changes will be lost!\n\nQueue it now?",
                                                "Queue Message", platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION,
                                                MainWidget());
    if (answer == platform::IDCANCEL)
        return false;
    if (answer == platform::IDYES && !QueueThisMessage(this, true))
        return false;
    // The close under way goes on; nothing closes a second time.
    SetModified(false);
    return true;
}

bool TMessageWin::SaveAsTemplate()
{
    // The "only" suffix makes the dialog offer the templates folder alone.
    const std::string key = SaveStoredItem(std::string(core::kDbTemplates) + "only", DefaultName());
    if (key.empty())
        return false;
    setUpdatesEnabled(false);
    TStringList lines = Editor()->Lines();
    const bool modified = Modified();
    {
        const QSignalBlocker blocker(Editor());
        // The text is blanked for a moment as a visible sign of the save. From here until
        // SetEditorLines below, lines holds the only copy of it.
        Editor()->clear();
    }
    const bool inserted = WritePgpHeader(lines);
    setUpdatesEnabled(true);
    // Handling pending events can close and delete this window, so it has to be checked before any
    // member is touched again.
    QPointer<TMessageWin> self(this);
    platform::ProcessPendingEvents();
    platform::Pause(100);
    if (!self)
        return false;
    setUpdatesEnabled(false);
    const TStoreResult result = StoreDbLines(key, &lines);
    // The "Pgp: " line was meant for the database and must not show up in the editor.
    if (inserted)
        lines.Delete(0);
    SetEditorLines(lines, false);
    if (!result.Ok()) {
        // SetEditorLines has just cleared the flag; after a failed store the former state comes
        // back.
        SetModified(modified);
        setUpdatesEnabled(true);
        return StoreFailed(result);
    }
    DbKey = key;
    Kind = KindTemplate;
    UpdateCaption(true);
    SetCaption(KeyField(key, 0) + ": " + KeyField(key, 1));
    setUpdatesEnabled(true);
    ShowStatus(Caption() + " ... saved");
    return true;
}

// Lines that hold nothing but blanks would hide where the headers end. The first line that is not
// empty is emptied if it is all blanks, and blank lines at the end are removed: "", "  ", "Hi", ""
// becomes "", "", "Hi".
void TMessageWin::TidyForDefault()
{
    TStringList lines = Editor()->Lines();
    int i = 0;
    while (i < lines.Count() && lines[i].empty())
        ++i;
    if (i < lines.Count() && lines[i].find_first_not_of(' ') == std::string::npos)
        lines.SetString(i, "");
    while (!lines.IsEmpty() && core::TrimText(lines[lines.Count() - 1]).empty())
        lines.Delete(lines.Count() - 1);
    SetEditorLines(lines, true);
}

// Stores the text as the default and then loads it back from the database, so the window ends as a
// fresh message made from the new default. If the store fails, the tidied text stays in the
// editor.
bool TMessageWin::SaveAsDefault(std::string_view key, bool article)
{
    TidyForDefault();
    TStringList lines = Editor()->Lines();
    WritePgpHeader(lines);
    const TStoreResult result = StoreDbLines(std::string(key), &lines);
    if (!result.Ok())
        return StoreFailed(result);
    {
        const QSignalBlocker blocker(Editor());
        Editor()->clear();
    }
    platform::Pause(100);
    LoadDefault(key, article);
    return true;
}

void TMessageWin::LoadDefault(std::string_view key, bool article)
{
    setUpdatesEnabled(false);
    TStringList lines;
    core::ReadDbStrings(lines, key, Db());
    ReadPgpHeader(lines);
    SetEditorLines(lines, false);
    PlaceCaret();
    SetModified(false);
    SetCaption(article ? "New Usenet Article" : "New Message");
    PlaceCaret();
    // Being new again, the window asks for a name at its next Save and does not write over the
    // default.
    Kind = article ? KindNewArticle : KindNewMessage;
    setUpdatesEnabled(true);
}

bool TMessageWin::SaveAsDefaultMessage() { return SaveAsDefault(core::kDbDefaultMessage, false); }
bool TMessageWin::SaveAsDefaultArticle() { return SaveAsDefault(core::kDbDefaultArticle, true); }
void TMessageWin::LoadDefaultMessage() { LoadDefault(core::kDbDefaultMessage, false); }
void TMessageWin::LoadDefaultArticle() { LoadDefault(core::kDbDefaultArticle, true); }

// Shared by transfer and copy. Either way the window stands for the new entry afterwards; a
// transfer also deletes the old one.
bool TMessageWin::StoreInMailbox(const std::string& mailbox, bool move)
{
    if (mailbox.empty())
        return false;
    std::string item = ItemName;
    // A message that already lies in a mailbox keeps its entry name; anything else gets one built
    // from its headers.
    if (Kind != KindStoredMessage && Kind != KindStoredArticle) {
        TStringList lines = Editor()->Lines();
        core::THeaderManager own;
        item = NameBuilder(own).SentEntryName(&lines);
    }
    // Into the mailbox it lies in: the delete below would remove the message.
    if (move && SameStoredKey(MailboxKey(mailbox, item), DbKey))
        return false;
    item = core::FreeEntryNameIn(std::string(core::kDbMailboxes) + core::KeySeparator + mailbox, item, Db());
    if (item.empty()) {
        platform::ShowMessageBox("The mailbox \"" + mailbox + "\" already holds a message under this name.",
                                 move ? "Transfer Problem" : "Copy Problem", platform::MB_OK | platform::MB_ICONERROR,
                                 this);
        return false;
    }
    const std::string key = MailboxKey(mailbox, item);
    TStringList lines = CopyLinesForStore();
    WritePgpHeader(lines);
    const TStoreResult result = StoreDbLines(key, &lines);
    if (!result.Ok())
        return StoreFailed(result);
    // The old entry goes only after the new one is stored, so a failure cannot lose the message.
    // Passing no lines deletes the entry.
    if (move && !DbKey.empty()) {
        core::WriteDbStrings(DbKey, nullptr, Db());
        TellStoredEntryMoved(DbKey, key); // other windows on the moved entry
    }
    ItemName = item;
    DbKey = key;
    MailboxName = mailbox;
    Kind = KindStoredMessage;
    UpdateCaption(true);
    return true;
}

bool TMessageWin::TransferTo(const std::string& mailbox) { return StoreInMailbox(mailbox, true); }
bool TMessageWin::CopyTo(const std::string& mailbox) { return StoreInMailbox(mailbox, false); }

void TMessageWin::PopupSaveMenuPopup()
{
    // Delete and transfer need an entry that exists, which a new message or article does not have.
    // Copy works for any window.
    const bool stored = Kind != KindNewMessage && Kind != KindNewArticle;
    SaveMenuItem("PopupSaveItem")->setEnabled(Modified());
    SaveMenuItem("PopupDeleteItem")->setEnabled(stored);
    SaveMenuItem("PopupTransferItem")->setEnabled(stored);
    SaveMenuItem("PopupCopyMessageItem")->setEnabled(true);
}

void TMessageWin::PopupTransferItemClick()
{
    // Kept because a successful transfer overwrites MailboxName, and both mailboxes have to be
    // told.
    const std::string old = MailboxName;
    const std::string chosen = SelectMailbox(MailboxName);
    if (chosen.empty())
        return;
    TransferTo(chosen);
    TellMailboxChanged(old);
    TellMailboxChanged(chosen);
}

void TMessageWin::PopupCopyMessageItemClick()
{
    const std::string chosen = SelectMailbox(MailboxName);
    if (chosen.empty())
        return;
    CopyTo(chosen);
    TellMailboxChanged(chosen);
}

void TMessageWin::PopupDeleteItemClick()
{
    if (Kind == KindNewMessage || Kind == KindNewArticle || DbKey.empty())
        return;
    const char* noun = Kind == KindStoredMessage ? "message"
        : Kind == KindStoredArticle              ? "article"
        : Kind == KindDraft                      ? "draft"
        : Kind == KindTemplate                   ? "template"
                                                 : "";
    if (platform::ShowMessageBox(std::string("Delete this ") + noun + " from the LW database?", "Confirm",
                                 platform::MB_OKCANCEL, MainWidget()) != platform::IDOK)
        return;
    {
        const QSignalBlocker blocker(Editor());
        Editor()->clear();
    }
    SetCaption(std::string(" deleting ") + noun + "...");
    // The pause and the pending events give the user time to close this window, and its members
    // may then be gone.
    QPointer<TMessageWin> self(this);
    platform::Pause(500);
    platform::ProcessPendingEvents();
    if (!self)
        return;
    core::WriteDbStrings(DbKey, nullptr, Db());
    if (Kind == KindStoredMessage || Kind == KindStoredArticle)
        TellMailboxChanged(MailboxName);
    // With the flag cleared, the close does not ask about changes to a message that no longer
    // exists.
    SetModified(false);
    close();
}

void TMessageWin::SaveMessageBtnClick()
{
    if (Save())
        saveMessageBtn_->setEnabled(false);
}

// The base class decides whether the window closes, and the window may be deleted while it does
// so, hence the check before any member is used. A refused close leaves the answered message's
// status alone.
void TMessageWin::closeEvent(QCloseEvent* event)
{
    closing_ = true;
    QPointer<TMessageWin> self(this);
    TTextWin::closeEvent(event);
    if (!self)
        return;
    closing_ = false;
    if (!event->isAccepted())
        return;
    if (SentFlag == 0 && !RepliedKey.empty()) {
        // An answer not sent puts the answered message back to read.
        QPointer<QWidget> box = MainFace() ? MainFace()->MailboxWindow(MailboxName) : nullptr;
        // Updates are switched back on only if they were switched off here, so a window already
        // frozen by other code stays frozen. The pointer is checked again because changing the
        // status may have closed that window.
        const bool lock = box && box->updatesEnabled();
        if (lock)
            box->setUpdatesEnabled(false);
        SetEntryStatus(RepliedKey, ' ');
        if (lock && box)
            box->setUpdatesEnabled(true);
    }
}

// ---------------------------------------------------------------- helpers

bool OpenStoredMessage(const std::string& mailbox, const std::string& entryName)
{
    if (mailbox.empty() || entryName.empty())
        return false;
    TStringList lines;
    core::ReadDbStrings(lines, MailboxKey(mailbox, entryName), Db());
    ShowTextChild(new TMessageWin(lines, MainWidget(), entryName, mailbox));
    return true;
}

bool HasDirectionMark(std::string_view key) { return core::HasDirectionMark(KeyField(key, 2)); }

bool IsIncomingEntry(std::string_view key) { return core::IsIncomingName(KeyField(key, 2)); }

// Gives 0 for a key outside the mailboxes. The mailbox's title entry is a special case, whose
// letter is the first character of its field 3, counted from 0 and split at blanks. A name without
// a direction mark, or too short to hold a status, counts as 'S'. In the others, 'i' reads as a
// blank and 'o' as 'S'.
char GetEntryStatus(std::string_view key)
{
    if (!platform::BeginsWith(key, core::kDbMailboxes))
        return 0;
    const std::string entry = KeyField(key, 2);
    if (entry == core::kMailboxTitle)
        return platform::NthField(3, entry, " ", "")[0];
    if (!core::HasDirectionMark(entry) || entry.size() <= size_t(core::kEntryStatusIndex))
        return 'S';
    const char c = entry[core::kEntryStatusIndex];
    return c == 'i' ? ' ' : c == 'o' ? 'S' : c;
}

// The status is one character inside the entry's name, so changing it means renaming the entry.
// The caller's key follows only if the rename worked, and the mailbox is told in either case. A
// name too short to hold a status is left alone and still returns true.
bool SetEntryStatus(std::string& key, char letter)
{
    if (!platform::BeginsWith(key, core::kDbMailboxes))
        return false;
    const std::string mailbox = KeyField(key, 1);
    std::string entry = KeyField(key, 2);
    if (entry.size() > size_t(core::kEntryStatusIndex)) {
        entry[core::kEntryStatusIndex] = letter;
        // The open windows of the entry follow the new name.
        std::string renamed = MailboxKey(mailbox, KeyField(key, 2));
        if (RenameStoredEntry(renamed, entry) == core::DbOk)
            key = renamed;
        TellMailboxChanged(mailbox);
    }
    return true;
}

// ---------------------------------------------------------------- commands

TMessageWin* AsComposeWindow(QMdiSubWindow* child) { return qobject_cast<TMessageWin*>(child); }

bool IsComposeWindow(const QMdiSubWindow* child) { return qobject_cast<const TMessageWin*>(child) != nullptr; }

// The constructor takes a mailbox name as a sign of a stored message, so for a draft or template,
// where it is the folder, the key, caption and kind are put right before the window is shown.
QMdiSubWindow* OpenComposeWindow(const TStringList& lines, const std::string& entryName, const std::string& mailbox,
                                 const std::string& dbKey, int kind, bool modified)
{
    auto* window = new TMessageWin(lines, MainWidget(), entryName, mailbox);
    if (kind == KindDraft || kind == KindTemplate) {
        window->DbKey = dbKey;
        window->SetCaption(mailbox + ": " + entryName);
        window->Kind = static_cast<unsigned char>(kind);
    } else if (kind == KindNewArticle) {
        window->Kind = KindNewArticle;
    }
    // Set last because the constructor ends with the text unmodified.
    if (modified)
        window->SetModified(true);
    ShowTextChild(window);
    return window;
}

// As with the two functions below, a child that is not a compose window gives false and nothing is
// stored.
bool SaveAsTemplate(QMdiSubWindow* compose)
{
    TMessageWin* w = AsComposeWindow(compose);
    return w && w->SaveAsTemplate();
}

bool SaveAsDefaultMessage(QMdiSubWindow* compose)
{
    TMessageWin* w = AsComposeWindow(compose);
    return w && w->SaveAsDefaultMessage();
}

bool SaveAsDefaultArticle(QMdiSubWindow* compose)
{
    TMessageWin* w = AsComposeWindow(compose);
    return w && w->SaveAsDefaultArticle();
}

void PlaceCaret(QMdiSubWindow* compose)
{
    if (TMessageWin* w = AsComposeWindow(compose))
        w->PlaceCaret();
}

} // namespace workspace
