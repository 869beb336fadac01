/*
 * Shows one stored message in a text window, where it can be read with few or all headers, edited,
 * decrypted, answered, copied, moved, deleted or saved. DbKey names the stored entry, and the
 * views are built from what is read under it and put in place by SetView. The Headers and Edit
 * buttons are also state: Save writes only while Headers is pressed, so edit mode and a decrypted
 * view both press it. Message boxes and pauses let other events run, so several handlers hold a
 * QPointer to the window and stop when it is gone.
 */
#include "workspace/mail/MsgInWin.h"

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FileManBlocks.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "core/MixmastDlg.h"
#include "core/PGPpassEx.h"
#include "core/Version.h"
#include "platform/Events.h"
#include "platform/Secrets.h"
#include "platform/ByteText.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "workspace/compose/ClipReply.h"
#include "workspace/face/MainFace.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/OpenDlg.h"
#include "workspace/pickers/PicBoxDlg.h"
#include "workspace/pickers/SaveDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <array>

namespace workspace {

namespace {

constexpr std::array<std::string_view, 6> kMinimumHeaders = {
    "Date: ", "From: ", "Comments: ", "To: ", "Cc: ", "Subject: "};
constexpr std::string_view kBeginMarker = "-----BEGIN PGP MESSAGE-----";
constexpr std::string_view kEndMarker = "-----END PGP MESSAGE-----";

std::string MailboxKey(const std::string& mailbox, const std::string& entry)
{
    return core::JoinKey({std::string(core::kDbMailboxes), mailbox, entry});
}

// Fields count from 0: in a mailbox entry's key, 0 is the mailboxes folder, 1 the mailbox and 2
// the entry.
std::string KeyField(std::string_view key, int n) { return platform::NthField(n, key, "\xFF", ""); }

bool MinimumHeader(std::string_view field)
{
    // The first ": " ends the name, and it is kept because the wanted names carry it too.
    // "Subject: Re: x" has it at 7, so the first 9 characters, "Subject: ", are compared. A field
    // without a colon and space is never a minimum header.
    const size_t colon = field.find(": ");
    if (colon == std::string_view::npos)
        return false;
    const std::string_view name = field.substr(0, colon + 2);
    for (std::string_view wanted : kMinimumHeaders)
        if (platform::SameName(name, wanted))
            return true;
    return false;
}

// Window updates off for a scope; only the guard that turned them off turns
// them on again.
class TUpdatesLock {
public:
    // Locks may nest: OpenIncomingMessage holds one on the main window while the constructor's
    // PrepareView takes another. The inner one finds updates already off, so took_ is false and
    // its end does not switch painting on too early. A null widget also gives false.
    explicit TUpdatesLock(QWidget* w) : w_(w), took_(w && w->updatesEnabled())
    {
        if (took_)
            w->setUpdatesEnabled(false);
    }
    ~TUpdatesLock()
    {
        if (took_ && w_)
            w_->setUpdatesEnabled(true);
    }
    TUpdatesLock(const TUpdatesLock&) = delete;
    TUpdatesLock& operator=(const TUpdatesLock&) = delete;

private:
    // The widget can be destroyed inside the scope; the QPointer then reads null and the
    // destructor leaves it alone.
    QPointer<QWidget> w_;
    bool took_;
};

void OpenFailureBox(const std::exception& error)
{
    platform::ShowMessageBox(std::string("The database could not be opened: ") + error.what(), core::kProductName,
                             platform::MB_OK | platform::MB_ICONERROR, MainWidget());
}

int FindLine(const TStringList& lines, std::string_view wanted)
{
    for (int i = 0; i < lines.Count(); ++i)
        if (platform::SameName(lines[i], wanted))
            return i;
    return -1;
}

} // namespace

// Works on a copy. The headers are popped off its front until PopHeader gives an empty string,
// which leaves the body in work. For example "From: a", "X-Foo: b", "", "Hi" becomes "From: a",
// "", "Hi".
TStringList FilterHeaderLines(const TStringList& stored, bool showAll)
{
    if (showAll)
        return stored;
    TStringList work = stored;
    core::THeaderManager headers(&work);
    TStringList kept;
    for (std::string field = headers.PopHeader(); !field.empty(); field = headers.PopHeader()) {
        if (!MinimumHeader(field))
            continue;
        // Continuation lines were joined with LF: they become lines again.
        size_t start = 0;
        // For "To: a,\n b" the LF is at 6: "To: a," is added, start becomes 7, and the next search
        // finds nothing, so " b" is added and the loop ends.
        for (size_t lf = field.find('\n');; lf = field.find('\n', start)) {
            kept.Add(field.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
            if (lf == std::string::npos)
                break;
            start = lf + 1;
        }
    }
    // A blank line left at the front of the body is dropped and one is added below, so a separator
    // stands there whether or not the message had one.
    if (!work.IsEmpty() && work[0].empty())
        work.Delete(0);
    kept.Add("");
    for (int i = 0; i < work.Count(); ++i)
        kept.Add(work[i]);
    return kept;
}

std::string PgpErrorText(int code)
{
    switch (code) {
    case -3: return "Bad signature";
    case -2: return "Bad passphrase";
    case -1: return "The message can't be read!";
    case 2: return "Message is not an OpenPGP message";
    case 3: return "Message does not contain user data.";
    case 4: return "Can't verify signature";
    // Codes without a text, such as 0 or 1, give an empty string, and Decrypt's box then shows
    // only its own opening words.
    default: return "";
    }
}

std::string IncomingCaption(const std::string& mailbox, const std::string& entryName)
{
    return mailbox + ": " + core::EntryCaptionText(entryName, core::kEntryReceivedMark);
}

// ---------------------------------------------------------------- window

TMessageInWin::TMessageInWin(const std::string& mailbox, QWidget* owner, const std::string& entryName) : TTextWin(owner)
{
    setObjectName("MessageInWin");
    SetCaption("Incoming Message");

    QPushButton* ok = OkBtn();
    SetHint(ok, "Close|Close message and exit");
    // Only closing: the close path asks before a modified text is stored,
    // so a decrypted view never silently replaces the stored message.
    disconnect(ok, &QPushButton::clicked, this, &TTextWin::OkBtnClick);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);

    QWidget* panel = ButtonPanel();
    saveBtn_ = AddSaveArrow();
    auto button = [this](const char* name, const char* text, const char* hint, bool checkable) {
        return AddPanelButton(name, text, hint, checkable);
    };
    replyBtn_ = button("ReplyBtn", "Reply", "Reply|Reply to this message", false);
    editBtn_ = button("EditBtn", "Edit", "Edit|Edit message text", true);
    headersBtn_ = button("HeadersBtn", "Headers", "", true);
    decBtn_ = button("PGPcdecBtn", "Decrypt", "Decrypt|Decrypt conventionaly encrypted PGP message", false);
    wrapPanel_ = new QFrame(panel);
    wrapPanel_->setObjectName("WrapPanel");
    static_cast<QFrame*>(wrapPanel_)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* wrapLayout = new QHBoxLayout(wrapPanel_);
    wrapLayout->setContentsMargins(4, 0, 4, 0);
    wordWrap_ = new QCheckBox("&Word wrap", wrapPanel_);
    wordWrap_->setObjectName("WordWrap");
    SetHint(wordWrap_, "Word wrap|Set word wrap on this message");
    wrapLayout->addWidget(wordWrap_);
    // This place is provisional: PrepareView moves the panel, depending on whether Decrypt is
    // shown.
    wrapPanel_->setGeometry(NextPanelX(), 4, 100, 25);

    saveMenu_ = new QMenu(this);
    saveMenu_->setObjectName("PopupMenu1");
    auto item = [this](const char* name, const char* text, const char* hint, auto handler) {
        QAction* a = saveMenu_->addAction(text);
        a->setObjectName(name);
        if (hint)
            a->setStatusTip(QString::fromLatin1(hint));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QAction* saveItem = item("PopupSaveItem", "&Save", nullptr, [this] { Save(); });
    item("PopSaveAsItem", "Save &as...", nullptr, [this] { SaveAs(); });
    saveMenu_->addSeparator();
    item("PopupTransferItem", "&Transfer to...", "Transfer this message to another mailbox",
         [this] { TransferClick(); });
    item("PopupCopyItem", "&Copy to...", "Copy this message to another mailbox", [this] { CopyClick(); });
    saveMenu_->addSeparator();
    item("PopupDeleteItem", "&Delete...", "Delete this message", [this] {
        DeleteClick();
    })->setShortcut(QKeySequence(Qt::Key_Delete));
    // With the widget context the Delete key does not trigger the menu item while the editor has
    // the focus, where the key belongs to the text.
    for (QAction* a : saveMenu_->actions())
        a->setShortcutContext(Qt::WidgetShortcut); // labels only
    connect(saveMenu_, &QMenu::aboutToShow, this, [this, saveItem] { saveItem->setEnabled(Modified()); });
    connect(saveBtn_, &QToolButton::clicked, this, [this] { saveMenu_->popup(OkBtn()->mapToGlobal(QPoint(-1, 24))); });
    // These handlers hang on clicked, which setChecked in code does not emit. Code that changes a
    // button therefore calls the handler itself when it wants the effect. On a click the checkable
    // buttons already have their new state when the handler runs.
    connect(replyBtn_, &QToolButton::clicked, this, &TMessageInWin::ReplyToMessage);
    connect(editBtn_, &QToolButton::clicked, this, &TMessageInWin::EditBtnClick);
    connect(headersBtn_, &QToolButton::clicked, this, &TMessageInWin::HeadersBtnClick);
    connect(decBtn_, &QToolButton::clicked, this, &TMessageInWin::Decrypt);
    connect(wordWrap_, &QCheckBox::clicked, this, &TMessageInWin::WordWrapClick);
    GuardEditItems(EditItems());
    GuardEditItems(PopupItems());

    Kind = KindIncoming;
    // The names and the key must be set before PrepareView, which builds the caption from them and
    // reads the entry under DbKey.
    MailboxName = mailbox;
    EntryName = entryName;
    ItemName = entryName;
    DbKey = MailboxKey(mailbox, entryName);
    Headers.SetLines(&headerLines_);
    PrepareView();
}

// Headers points at headerLines_, a member that dies with this window, so it is detached first.
TMessageInWin::~TMessageInWin() { Headers.SetLines(nullptr); }

void TMessageInWin::GuardEditItems(const TEditItems& items)
{
    // Qt's inserts in code ignore read-only: without these guards a pasted
    // minimum view could later be stored over the whole message.
    auto writable = [this] { return !Editor()->isReadOnly(); };
    // Null receiver and slot remove every handler of the signal. Without that the earlier
    // unguarded handler would still run beside the guarded one.
    disconnect(items.cut, &QAction::triggered, nullptr, nullptr);
    disconnect(items.paste, &QAction::triggered, nullptr, nullptr);
    disconnect(items.pasteQuotation, &QAction::triggered, nullptr, nullptr);
    disconnect(items.insertFilename, &QAction::triggered, nullptr, nullptr);
    // The read-only state is asked at each click, as the Edit button changes it during the
    // window's life.
    connect(items.cut, &QAction::triggered, this, [this, writable] {
        if (writable())
            Editor()->cut();
    });
    connect(items.paste, &QAction::triggered, this, [this, writable] {
        if (writable())
            PasteClipboard();
    });
    connect(items.pasteQuotation, &QAction::triggered, this, [this, writable] {
        if (writable())
            PasteAsQuotation();
    });
    connect(items.insertFilename, &QAction::triggered, this, [this, writable] {
        if (writable())
            SendToMain(UM_INSERTFILENAME);
    });
}

// Answers the store's code, or -1 when the read threw. In the -1 and DbReadError cases the user
// has already been told, so callers stay silent about those two.
int TMessageInWin::ReadStored(TStringList& lines) const
{
    int code = 0;
    try {
        code = core::ReadDbStrings(lines, DbKey, core::MainDbFile());
    } catch (const std::exception& error) {
        OpenFailureBox(error);
        return -1;
    }
    if (code == core::DbReadError)
        core::ReportDamagedDataFile(core::MainDbFile(), MainWidget());
    return code;
}

TStringList TMessageInWin::StoredLines() const
{
    TStringList lines;
    // The code is dropped here: after a failed read the caller gets whatever the list holds,
    // perhaps nothing.
    ReadStored(lines);
    return lines;
}

void TMessageInWin::SetView(const TStringList& lines)
{
    // Filling the editor must not count as typing, so the editor's own signals are held back.
    // Callers set the modified flag afterwards: false in PrepareView and HeadersBtnClick, true in
    // Decrypt.
    const QSignalBlocker blocker(Editor());
    Editor()->SetLines(lines);
    // Headers reads this list, so it has to change together with the editor's text.
    headerLines_ = lines;
}

// Puts the window into its starting state for the current DbKey. It runs from the constructor and
// again after SaveAs, a copy or a transfer has changed the key, so everything an earlier mode left
// behind is reset here.
void TMessageInWin::PrepareView()
{
    TUpdatesLock lock(MainWidget());
    SetCaption(IncomingCaption(MailboxName, EntryName));
    ShowAll = 0;
    Editor()->setReadOnly(true);
    wordWrap_->setChecked(false);
    Editor()->SetWrapping(false);
    // A consistent read-only view: no edit mode survives the rebuild.
    editBtn_->setChecked(false);
    headersBtn_->setChecked(false);
    replyBtn_->setEnabled(true);
    wordWrap_->setEnabled(true);
    editPushedHeaders_ = false;
    editHadWrap_ = false;
    // Showing a new entry turns its 'N' into ' '. ReplyToMessage relies on this, since it marks
    // only entries that stand at ' '.
    if (GetEntryStatus(DbKey) == 'N')
        SetEntryStatus(DbKey, ' ');
    const TStringList stored = StoredLines();
    SetView(FilterHeaderLines(stored, false));
    SetHint(headersBtn_, "Show all message headers");
    SetModified(false);
    Editor()->moveCursor(QTextCursor::Start);
    // Beside the Decrypt button, or 32 pixels further left in its place.
    const int besideDecrypt = decBtn_->geometry().right() + 3;
    if (core::MixmasterAvailable()) {
        decBtn_->setVisible(true);
        wrapPanel_->move(besideDecrypt, wrapPanel_->y());
        // What Decrypt reads: a marker on the first line is no header here.
        decBtn_->setEnabled(stored.Text().find(kBeginMarker) != std::string::npos);
    } else {
        decBtn_->setVisible(false);
        wrapPanel_->move(besideDecrypt - 32, wrapPanel_->y());
    }
    headersBtn_->setEnabled(true);
}

void TMessageInWin::FilterHeaders(bool showAll) { SetView(FilterHeaderLines(StoredLines(), showAll)); }

void TMessageInWin::HeadersBtnClick()
{
    // Switching headers reads the stored text again and would drop unsaved edits. In edit mode the
    // click is therefore undone, with Headers pressed again and a beep.
    if (editBtn_->isChecked()) {
        headersBtn_->setChecked(true);
        core::SoundBeep(0x10);
        return;
    }
    TUpdatesLock lock(MainWidget());
    ShowAll = headersBtn_->isChecked() ? 1 : 0;
    SetHint(headersBtn_,
            ShowAll ? "Fewer headers|Show minimum message headers" : "More headers|Show all message headers");
    FilterHeaders(ShowAll != 0);
    SetModified(false);
    Editor()->moveCursor(QTextCursor::Start);
}

void TMessageInWin::WordWrapClick()
{
    TUpdatesLock lock(this);
    // Display only: the modified flag stays as it was.
    Editor()->SetWrapping(wordWrap_->isChecked());
    Editor()->moveCursor(QTextCursor::Start);
    SetEditMargins();
    platform::ProcessPendingEvents();
}

void TMessageInWin::EditBtnClick()
{
    if (editBtn_->isChecked()) {
        // Edit is released for a moment because HeadersBtnClick refuses to work while it is
        // pressed. That call then loads the message with all its headers, the only view that Save
        // writes.
        editBtn_->setChecked(false);
        // Remembers whether Headers was pressed here or by the user, so that leaving edit mode
        // releases it only in the first case.
        editPushedHeaders_ = !headersBtn_->isChecked();
        headersBtn_->setChecked(true);
        HeadersBtnClick();
        editBtn_->setChecked(true);
        replyBtn_->setEnabled(false);
        editHadWrap_ = wordWrap_->isChecked();
        if (editHadWrap_) {
            wordWrap_->setChecked(false);
            WordWrapClick();
        }
        wordWrap_->setEnabled(false);
        // Typing is allowed only now, after the whole message has been loaded; text typed before
        // that would be replaced.
        Editor()->setReadOnly(false);
        ShowAll = 1;
        return;
    }
    // Leaving edit mode asks about changes, and the window may be gone when the box returns. On
    // Cancel or a failed save Edit is pressed again and the editor stays writable.
    QPointer<TMessageInWin> self(this);
    if (!QuerySave()) {
        if (self)
            editBtn_->setChecked(true);
        return;
    }
    if (!self)
        return;
    if (editPushedHeaders_) {
        headersBtn_->setChecked(false);
        HeadersBtnClick();
    }
    if (editHadWrap_) {
        wordWrap_->setChecked(true);
        WordWrapClick();
    }
    editPushedHeaders_ = false;
    editHadWrap_ = false;
    wordWrap_->setEnabled(true);
    replyBtn_->setEnabled(true);
    Editor()->setReadOnly(true);
}

void TMessageInWin::ReplyToMessage()
{
    const std::string templateKey = ChooseTemplate("Reply using...", 0);
    if (templateKey.empty())
        return;
    std::string answered;
    // Only an entry at ' ' is marked as answered. With any other status the mark is left as it is
    // and BuildReply gets an empty answered key.
    if (GetEntryStatus(DbKey) == ' ') {
        SetEntryStatus(DbKey, 'R');
        answered = DbKey;
    }
    // The minimum view lacks Reply-To and Author-Address, which choose the
    // recipient: it is a filtered copy of what is stored, so that is used.
    const TStringList lines = headersBtn_->isChecked() ? Editor()->Lines() : StoredLines();
    BuildReply(lines, templateKey, answered);
}

// Takes the first PGP block out of the stored message, decrypts it and shows the message with the
// plain text in its place. Everything happens in a copy, so a failure leaves the view and the
// store as they were.
void TMessageInWin::Decrypt()
{
    std::string phrase;
    if (!core::AskDecryptPassphrase(phrase)) {
        platform::BurnString(phrase);
        return;
    }
    TStringList work = StoredLines();
    // A blank line is added so that something follows the block even when the end marker is the
    // last stored line. It is taken off again once the plain text is in.
    work.Add("");
    const int b = FindLine(work, kBeginMarker);
    // Both searches give the first match from the top, so an end marker that stands before the
    // begin marker also counts as a marker problem.
    const int e = b < 0 ? -1 : FindLine(work, kEndMarker);
    if (b < 0 || e <= b) {
        platform::BurnString(phrase);
        platform::ShowMessageBox("Unable to decrypt message!\n\n"
                                 "This message has some appearances of being\n"
                                 "PGP encrypted, but I have found a problem in\n"
                                 "the beginning and/or ending PGP markers.",
                                 "PGP Error", platform::MB_OK | platform::MB_ICONERROR, this);
        return;
    }
    TStringList block;
    for (int i = b; i <= e; ++i)
        block.Add(work[i]);
    for (int i = e; i >= b; --i)
        work.Delete(i);
    int code = 0;
    QPointer<TMessageInWin> self(this);
    // block goes in encrypted and, when the result is 1, holds the plain text.
    const int result = core::MixDecryptText(block, phrase, code);
    platform::BurnString(phrase);
    if (!self)
        return;
    if (result != 1) {
        platform::ShowMessageBox("Unable to decrypt! " + PgpErrorText(code), "PGP Error",
                                 platform::MB_OK | platform::MB_ICONERROR, this);
        return;
    }
    // With b 5 and three plain lines, the begin line goes to 5, the text to 6 to 8 and the end
    // line to 9.
    int at = b;
    work.Insert(at++, "-----BEGIN PGP DECRYPTED MESSAGE-----");
    for (int i = 0; i < block.Count(); ++i)
        work.Insert(at++, block[i]);
    work.Insert(at, "-----END PGP DECRYPTED MESSAGE-----");
    work.Delete(work.Count() - 1);

    TUpdatesLock lock(this);
    SetView(work);
    QTextCursor cursor(Editor()->document()->findBlockByNumber(b));
    Editor()->setTextCursor(cursor);
    Editor()->verticalScrollBar()->setValue(b);
    // The handlers are not run here, as they would load the stored text again. Headers pressed
    // lets Save write this view. Edit pressed makes HeadersBtnClick refuse a reload, and the next
    // click on Edit asks about saving.
    headersBtn_->setChecked(true);
    editBtn_->setChecked(true);
    decBtn_->setEnabled(false);
    // Counts as modified: only the user's save stores the plain text.
    SetModified(true);
}

// True lets the caller go on: nothing was modified, the text was saved, or the answer was No,
// which leaves the modified flag set. False means Cancel or a save that failed.
bool TMessageInWin::QuerySave()
{
    if (!Modified())
        return true;
    const int answer = platform::ShowMessageBox("Save changes to message?", "Save Message",
                                                platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION, this);
    if (answer == platform::IDCANCEL)
        return false;
    if (answer == platform::IDYES)
        return Save();
    return true;
}

void TMessageInWin::FollowKey(const std::string& newKey)
{
    DbKey = newKey;
    // The mailbox changes only when the key has three parts below the mailboxes folder; for any
    // other key MailboxName stays as it was.
    if (core::SplitKey(newKey).size() == 3 && platform::SameName(KeyField(newKey, 0), core::kDbMailboxes))
        MailboxName = KeyField(newKey, 1);
}

// On false the user has already been told why, so callers simply stop.
bool TMessageInWin::StoredEntryPresent()
{
    try {
        if (core::EntryPresent(DbKey, core::MainDbFile()))
            return true;
    } catch (const std::exception& error) {
        OpenFailureBox(error);
        return false;
    }
    const std::vector<std::string> names = core::SplitKey(DbKey);
    // The part before the last is what the box names: the mailbox for a three-part key, the top
    // folder for a two-part one.
    const std::string folder = names.size() >= 2 ? names[names.size() - 2] : std::string();
    platform::ShowMessageBox("This message is no longer stored in \"" + folder +
                                 "\": it was deleted or moved.\n\nNothing was written.",
                             core::kProductName, platform::MB_OK | platform::MB_ICONERROR, this);
    return false;
}

bool TMessageInWin::Save()
{
    if (!headersBtn_->isChecked()) {
        // The minimum view is a filtered copy of what is stored; storing it
        // would lose every other header.
        SetModified(false);
        return true;
    }
    // Storing under a name that is gone would make a second entry.
    if (!StoredEntryPresent())
        return false;
    const TStringList lines = CopyLinesForStore();
    const TStoreResult result = StoreDbLines(DbKey, &lines);
    // After a failure the modified flag stays set, so closing the window asks about the text
    // again.
    if (!result.Ok()) {
        ReportStoreFailure(result);
        return false;
    }
    SetModified(false);
    ShowStatus(Caption() + " ... saved!");
    return true;
}

bool TMessageInWin::SaveAs()
{
    TStringList folders;
    folders.Add(std::string(core::kDbDrafts));
    folders.Add(std::string(core::kDbNotes));
    // An entry name is proposed as the open dialog shows it, without its
    // internal bytes.
    std::string proposed = DefaultName();
    if (core::HoldsDirectionMark(proposed))
        proposed = core::TrimText(ShortQueueName(proposed));
    const std::string key = SaveStoredItemIn(folders, proposed);
    if (key.empty())
        return false;
    const TStringList lines = CopyLinesForStore();
    const TStoreResult result = StoreDbLines(key, &lines);
    if (!result.Ok()) {
        ReportStoreFailure(result);
        return false;
    }
    // From here on the window belongs to the new entry, and PrepareView reads it back from the
    // store under this key.
    DbKey = key;
    Kind = KindStoredMessage;
    PrepareView();
    // This has to follow PrepareView, which sets the mailbox caption. The text is cut at its first
    // comma, so "Folder: Plan, 2" becomes "Folder: Plan"; without a comma it stays whole.
    std::string caption = KeyField(key, 0) + ": " + KeyField(key, 1);
    caption = caption.substr(0, caption.find(','));
    SetCaption(caption);
    return true;
}

// Copies or moves the message and then shows it at its new place. The order protects the source:
// edits are settled first, the new entry is written and checked, and only then is the old one
// removed.
void TMessageInWin::StoreInMailbox(bool move)
{
    QPointer<TMessageInWin> self(this);
    if (Modified() && !QuerySave())
        return;
    // A source that is gone would be written as an empty message.
    if (!self || !StoredEntryPresent())
        return;
    const std::string dest = SelectMailbox(MailboxName);
    if (dest.empty() || !self)
        return;
    const std::string destBox = core::JoinKey({std::string(core::kDbMailboxes), dest});
    // The name in the target can differ from EntryName, so the new key is built from this result.
    // Empty means that no name could be had.
    const std::string free = core::FreeEntryNameIn(destBox, EntryName, core::MainDbFile());
    if (free.empty()) {
        platform::ShowMessageBox("The mailbox \"" + dest +
                                     "\" already holds a message under this name.\n\n"
                                     "It is still where it was.",
                                 move ? "Transfer Problem" : "Copy Problem", platform::MB_OK | platform::MB_ICONERROR,
                                 this);
        return;
    }
    const std::string newKey = MailboxKey(dest, free);
    TStringList lines;
    // The stored lines travel, not the editor's text. All headers go along even from the minimum
    // view, and changes refused with No stay behind.
    const int read = ReadStored(lines);
    if (read == -1 || read == core::DbReadError)
        return; // said so already
    // A read code that is neither 0 nor reported yet is wrapped as a store failure with no reason,
    // so the box below ends its sentence with a full stop.
    const TStoreResult written = read == 0 ? StoreDbLines(newKey, &lines) : TStoreResult{read, {}};
    if (!written.Ok()) {
        std::string text = "This message could not be stored in the mailbox \"" + dest + "\"";
        text += written.reason.empty() ? std::string(".") : ": " + written.reason;
        text += "\n\nIt is still where it was.";
        platform::ShowMessageBox(text, move ? "Transfer Problem" : "Copy Problem",
                                 platform::MB_OK | platform::MB_ICONERROR, this);
        return;
    }
    // Kept because MailboxName changes below, while the mailbox that was left must still be told.
    const std::string old = MailboxName;
    if (move) {
        // Null lines remove the entry, as in DeleteClick.
        StoreDbLines(DbKey, nullptr);
        // Other windows on the moved entry follow it too.
        TellStoredEntryMoved(DbKey, newKey);
    }
    // After a copy, too, the window goes on with the new entry, so later edits and saves no longer
    // reach the source.
    DbKey = newKey;
    MailboxName = dest;
    PrepareView();
    if (move)
        TellMailboxChanged(old);
    TellMailboxChanged(dest);
}

void TMessageInWin::TransferClick() { StoreInMailbox(true); }
void TMessageInWin::CopyClick() { StoreInMailbox(false); }

void TMessageInWin::DeleteClick()
{
    if (platform::ShowMessageBox("Delete this message from the LW database?", "Confirm", platform::MB_OKCANCEL,
                                 MainWidget()) != platform::IDOK)
        return;
    if (!StoredEntryPresent())
        return;
    {
        const QSignalBlocker blocker(Editor());
        Editor()->clear();
    }
    SetCaption(" deleting message...");
    // The pause and the event processing can close and free this window, hence the check before
    // any member is used again.
    QPointer<TMessageInWin> self(this);
    platform::Pause(500);
    platform::ProcessPendingEvents();
    if (!self)
        return;
    StoreDbLines(DbKey, nullptr);
    TellMailboxChanged(MailboxName);
    // The flag is cleared before closing, or the close path would ask whether to save a message
    // that has just been deleted.
    SetModified(false);
    close();
}

// False for an empty name or when building the window threw. True says only that a window was
// shown: a failed read of the entry is reported inside ReadStored and still leaves a window.
bool OpenIncomingMessage(const std::string& mailbox, const std::string& entryName)
{
    if (mailbox.empty() || entryName.empty())
        return false;
    TUpdatesLock lock(MainWidget());
    try {
        ShowTextChild(new TMessageInWin(mailbox, MainWidget(), entryName));
    } catch (const std::exception& error) {
        OpenFailureBox(error);
        return false;
    }
    return true;
}

} // namespace workspace
