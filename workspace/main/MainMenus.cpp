// The main menu, built from one table: each row gives an item's object name,
// caption, shortcut, command and the rules asked when its menu opens.
// A new command is one row here; its work goes in a unit of its own.
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainPeers.h"

#include "workspace/remailers/HttpDlg.h"
#include "workspace/compose/ClipReply.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/mail/MailDlg.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/OpenDlg.h"
#include "workspace/main/MainMDIUi.h"
#include "workspace/options/PreferDlg.h"
#include "workspace/text/TextFileWin.h"
#include "workspace/text/TextWin.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/Mixmaster.h"
#include "core/PlugIns.h"
#include "platform/Cp1252.h"
#include "platform/Names.h"
#include "platform/PrivateFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>

namespace workspace {

using namespace mainunits;

// Turns one static table of rows into the menu bar and keeps the items up to date as the menus
// open. BuildMenus walks the table once, stores the created menus and actions in Ui, and lists
// every row with a rule under its top menu. When a top menu is about to show, MenuOpening gathers
// one MenuState and applies those rules to the live actions. UpdateFileMenu sets the File items
// between openings, and a rule without an answer leaves its setting in place. The Window and
// Mailbox menus also carry a variable tail, rebuilt below their fixed items. BuildMenus has to run
// first, since the other methods use the pointers it stores.
bool mainunits::FileExistsHere(std::string_view name) { return platform::FileExists(std::string(name)); }

// What the rules look at, gathered as a menu opens.
struct TMainForm::MenuState {
    // The pointers are borrowed for the length of one MenuOpening call. When the active child is
    // not a text window, window stays null and compose, file and lines keep their defaults, so a
    // rule that reads window belongs inside WithTextWindow.
    TMainForm* form = nullptr;
    QMdiSubWindow* child = nullptr;
    TTextWin* window = nullptr; // the active child as a text window
    bool compose = false;
    bool file = false; // a text-file window (never a compose window)
    int lines = 0;

    bool Queue() const
    {
        // The database is asked on the first call only, so the enabled rule and the label rule of
        // the same item work from one answer within an opening.
        if (!queue)
            queue = HasLines(core::kDbMailQueue);
        return *queue;
    }

private:
    // Mutable because rules receive a const state. Each opening makes a new MenuState, so the
    // cached answer never outlives that opening.
    mutable std::optional<bool> queue;
};

// A rule answers whether the item is enabled (checked, shown); no answer
// leaves the item as it is, for instance as UpdateFileMenu set it.
using TMenuRule = std::function<std::optional<bool>(const TMainForm::MenuState&)>;

// Rows form a nested sequence: Menu and Submenu open a level, End closes it, and Item and
// Separator land in the innermost open level. The setters return the row itself, so a whole item
// can be written as one chained expression inside the table.
struct TMainForm::MenuRow {
    enum Kind { Menu, Submenu, End, Item, Separator };
    Kind kind = Item;
    const char* name = "";
    const char* caption = "";
    const char* shortcut = nullptr;
    std::function<void(TMainForm&)> run; // none: an item without a command
    // A pointer to a member of Ui, not to an action: the table exists apart from any window, and
    // BuildMenus combines the member with its own Ui object to find where the new action is
    // stored.
    QAction* Ui::*keep = nullptr;        // a submenu's item, too
    QMenu* Ui::*keepMenu = nullptr;
    // An empty function means no rule of that sort. A rule is not run while the menus are built,
    // only when the top menu holding the item opens.
    TMenuRule enabled, checked, visible;
    // A caption that follows the state; null keeps the one shown.
    std::function<const char*(const MenuState&)> label;
    bool checkable = false;
    bool hidden = false;
    // A fixed starting state, applied once by BuildMenus; without an enabled rule no opening of
    // the menu changes it.
    bool disabled = false;
    QVariant data;
    void (TMainForm::*opening)() = nullptr; // a top menu's own work after the rules

    MenuRow& Key(const char* s)
    {
        shortcut = s;
        return *this;
    }
    MenuRow& Keep(QAction* Ui::*p)
    {
        keep = p;
        return *this;
    }
    MenuRow& Enabled(TMenuRule r)
    {
        enabled = std::move(r);
        return *this;
    }
    MenuRow& Checked(TMenuRule r)
    {
        checked = std::move(r);
        return *this;
    }
    MenuRow& Visible(TMenuRule r)
    {
        visible = std::move(r);
        return *this;
    }
    MenuRow& Label(std::function<const char*(const MenuState&)> l)
    {
        label = std::move(l);
        return *this;
    }
    MenuRow& Checkable()
    {
        checkable = true;
        return *this;
    }
    MenuRow& Hidden()
    {
        hidden = true;
        return *this;
    }
    MenuRow& Disabled()
    {
        disabled = true;
        return *this;
    }
    MenuRow& Data(QVariant v)
    {
        data = std::move(v);
        return *this;
    }
    MenuRow& Opening(void (TMainForm::*f)())
    {
        opening = f;
        return *this;
    }
};

namespace {

using Row = TMainForm::MenuRow;
using State = TMainForm::MenuState;

// Without a command, run stays empty and BuildMenus connects nothing to the action.
Row Item(const char* name, const char* caption, std::function<void(TMainForm&)> run = {})
{
    Row r;
    r.name = name;
    r.caption = caption;
    r.run = std::move(run);
    return r;
}

Row Separator()
{
    Row r;
    r.kind = Row::Separator;
    return r;
}

Row End()
{
    Row r;
    r.kind = Row::End;
    return r;
}

// Enabled while the folder holds an entry.
TMenuRule Stored(std::string_view folder)
{
    // The lambda keeps the view, not the text, so the argument must refer to storage that lasts as
    // long as the table. The folder is looked up afresh at each opening.
    return [folder](const State&) -> std::optional<bool> { return HasLines(folder); };
}

// With a text window active only; else left as it is.
TMenuRule WithTextWindow(std::function<bool(const State&)> rule)
{
    return [rule = std::move(rule)](const State& s) -> std::optional<bool> {
        // The test comes before the call, so the wrapped rule may use s.window without checking
        // it.
        if (!s.window)
            return std::nullopt;
        return rule(s);
    };
}

TMenuRule ClipboardHasText()
{
    return [](const State&) -> std::optional<bool> {
        // The clipboard can hand back no data object at all; that counts as no text and disables
        // the item.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasText();
    };
}

TMenuRule MixFileExists(std::string_view file)
{
    // The path is put together at each opening, so it follows the current Mixmaster directory. The
    // name is appended directly, which relies on GetMixDir ending in a separator.
    return
        [file](const State&) -> std::optional<bool> { return FileExistsHere(core::GetMixDir() + std::string(file)); };
}

TMenuRule HaveChildren()
{
    return [](const State& s) -> std::optional<bool> { return !s.form->MdiArea()->subWindowList().isEmpty(); };
}

// Runs a command of the active text window.
template <typename R>
std::function<void(TMainForm&)> OnTextWindow(R (TTextWin::*command)())
{
    // The window is looked up when the command runs, not when the menu opened, because a shortcut
    // can trigger the item without any opening. Without an active text window nothing happens. The
    // template takes commands of any return type and drops the result.
    return [command](TMainForm& f) {
        if (TTextWin* w = AsTextWin(f.ActiveChild()))
            (w->*command)();
    };
}

// Runs a command on the active compose window.
std::function<void(TMainForm&)> OnComposeWindow(std::function<void(QMdiSubWindow*)> command)
{
    // The active child is tested again at the moment of the command, so the wrapped function is
    // called with a compose window only.
    return [command](TMainForm& f) {
        if (IsComposeWindow(f.ActiveChild()))
            command(f.ActiveChild());
    };
}

std::function<void(TMainForm&)> OpenFolder(std::string_view folder)
{
    return [folder](TMainForm& f) { f.OpenFromSection(std::string(folder)); };
}

} // namespace

const std::vector<TMainForm::MenuRow>& TMainForm::MenuTable()
{
    // keepMenu may be null here, as it is for the Edit menu, which BuildMenus finds by object name
    // instead.
    auto menu = [](const char* name, const char* caption, QMenu* Ui::*keepMenu) {
        Row r;
        r.kind = Row::Menu;
        r.name = name;
        r.caption = caption;
        r.keepMenu = keepMenu;
        return r;
    };
    // A submenu's own item is named after it with "Item" added.
    auto submenu = [](const char* name, const char* caption, QMenu* Ui::*keepMenu, QAction* Ui::*keepItem) {
        // Both member pointers are required, since BuildMenus stores through them without a null
        // test.
        Row r;
        r.kind = Row::Submenu;
        r.name = name;
        r.caption = caption;
        r.keepMenu = keepMenu;
        r.keep = keepItem;
        return r;
    };
    // Keeping a separator lets later code show, hide or locate it; WindowMenuOpening finds the
    // start of its list that way.
    auto separator = [](QAction* Ui::*keep) { return Separator().Keep(keep); };
    auto view = [](const char* name, const char* caption, std::string_view file, QAction* Ui::*keep) {
        // The same file name serves twice: the command appends it to the Mixmaster directory, and
        // the action carries it as data.
        return Item(name, caption,
                    [file](TMainForm& f) { f.OpenTextFileWindow(core::GetMixDir() + std::string(file)); })
            .Keep(keep)
            .Data(QString::fromLatin1(file.data(), qsizetype(file.size())));
    };
    auto arrange = [](const char* name, const char* caption, int tag, QAction* Ui::*keep) {
        // The tag is passed to WindowArrangeClick and also stored as the action's data. With no
        // child open the item is disabled.
        return Item(name, caption, [tag](TMainForm& f) { f.WindowArrangeClick(tag); })
            .Keep(keep)
            .Data(tag)
            .Enabled(HaveChildren());
    };
    auto helpDoc = [](const char* name, const char* caption, std::string_view doc, QAction* Ui::*keep) {
        // The command and the rule build the same path, so the item is enabled just when the
        // document it would open was found as the menu opened.
        return Item(name, caption, [doc](TMainForm&) { ShowStartDocument(core::ProgramDir() + std::string(doc)); })
            .Keep(keep)
            .Enabled([doc](const State&) -> std::optional<bool> {
                return FileExistsHere(core::ProgramDir() + std::string(doc));
            });
    };

    // Built on the first call and constant afterwards, so the rows keep their addresses.
    // BuildMenus relies on this when it stores pointers to rows for MenuOpening.
    static const std::vector<Row> rows = {
        menu("FileMenu", "&File", &Ui::FileMenu),
        Item("FileSendMessageItem", "Send &Mail Now", [](TMainForm& f) { f.SendMailNowClick(); })
            .Key("Ctrl+S")
            .Keep(&Ui::FileSendMessageItem)
            .Enabled(WithTextWindow([](const State& s) { return s.Queue() || s.compose; }))
            .Label([](const State& s) -> const char* {
                // Null keeps the caption UpdateFileMenu chose for the case without a text window.
                if (!s.window)
                    return nullptr;
                // With a filled queue and a note active the caption names the queue; with an empty
                // queue and a compose window it names the message. If both or neither hold, the
                // general caption below is used.
                if (s.Queue() && !s.compose)
                    return "Send Queued &Mail Now";
                if (!s.Queue() && s.compose)
                    return "Send &Message Now";
                return "Send &Mail Now";
            }),
        Item("FileSendLaterItem", "Send Message &Later",
             OnComposeWindow([](QMdiSubWindow* c) { QueueThisMessage(c, true); }))
            .Keep(&Ui::FileSendLaterItem),
        Item("FileCheckMailItem", "&Check Mail...", [](TMainForm& f) { f.CheckMailClick(); })
            .Key("Ctrl+M")
            .Keep(&Ui::FileCheckMailItem),
        Separator(),
        submenu("FileNew", "&New", &Ui::FileNewMenu, &Ui::FileNewItem),
        Item("FileNewMessageItem", "&Message", [](TMainForm& f) { f.NewMessageClick(false); })
            .Keep(&Ui::FileNewMessageItem),
        Item("FileNewArticleItem", "&Usenet Article", [](TMainForm& f) { f.NewMessageClick(true); })
            .Keep(&Ui::FileNewArticleItem),
        Item("FileNewNoteItem", "&Note", [](TMainForm& f) { f.NewNoteClick(); }).Keep(&Ui::FileNewNoteItem),
        Item("FileNewBugReportItem", "&Bug Report...", [](TMainForm& f) { f.NewBugReportClick(); })
            .Keep(&Ui::FileNewBugReportItem),
        End(),
        submenu("FileOpen", "&Open", &Ui::FileOpenMenu, &Ui::FileOpenItem),
        Item("FileOpenTemplateItem", "&Template...", OpenFolder(core::kDbTemplates))
            .Keep(&Ui::FileOpenTemplateItem)
            .Enabled(Stored(core::kDbTemplates)),
        Item("FileOpenDraftItem", "&Draft...", OpenFolder(core::kDbDrafts))
            .Keep(&Ui::FileOpenDraftItem)
            .Enabled(Stored(core::kDbDrafts)),
        Item("FileOpenNoteItem", "N&ote...", OpenFolder(core::kDbNotes))
            .Keep(&Ui::FileOpenNoteItem)
            .Enabled(Stored(core::kDbNotes)),
        End(),
        Separator(),
        Item("FileSaveItem", "&Save", OnTextWindow(&TTextWin::Save))
            .Key("Alt+S")
            .Keep(&Ui::FileSaveItem)
            .Enabled(WithTextWindow([](const State& s) {
                // For a text file, a change is enough to allow saving. Any other text window also
                // needs a default name; without one only Save As can be offered, provided it has
                // lines.
                if (s.file)
                    return s.window->Modified();
                return !s.window->DefaultName().empty() && s.window->Modified();
            })),
        Item("FileSaveAsItem", "&Save &as...", OnTextWindow(&TTextWin::SaveAs))
            .Keep(&Ui::FileSaveAsItem)
            .Enabled(WithTextWindow([](const State& s) { return !s.file && s.lines > 0; })),
        Item("FileSaveAsTemplateItem", "Save as T&emplate...", OnComposeWindow(&SaveAsTemplate))
            .Keep(&Ui::FileSaveAsTemplateItem),
        submenu("FileSaveAsDefault", "Save as &Default", &Ui::FileSaveDefaultMenu, &Ui::FileSaveAsDefaultItem),
        Item("FileSaveDefMessageItem", "&Message", OnComposeWindow(&SaveAsDefaultMessage))
            .Keep(&Ui::FileSaveDefMessageItem),
        Item("FileSaveDefArticleItem", "&Article", OnComposeWindow(&SaveAsDefaultArticle))
            .Keep(&Ui::FileSaveDefArticleItem),
        End(),
        Separator(),
        Item("FileMessageQueueItem", "Message &Queue...", OpenFolder(core::kDbMailQueue))
            .Keep(&Ui::FileMessageQueueItem)
            .Enabled(Stored(core::kDbMailQueue)),
        Item("FileProblemQueueItem", "Pro&blem Queue...", OpenFolder(core::kDbProblemsQueue))
            .Keep(&Ui::FileProblemQueueItem)
            .Enabled(Stored(core::kDbProblemsQueue)),
        Separator(),
        // Shown only without the POP3 plug-in.
        Item("FileSmtpLogItem", "SMTP &Log...", [](TMainForm& f) { f.OpenLogClick(core::kDbSmtpLog); })
            .Keep(&Ui::FileSmtpLogItem)
            .Hidden()
            .Enabled(Stored(core::kDbSmtpLog)),
        submenu("FileSessionLogs", "Session &Logs...", &Ui::FileSessionLogsMenu, &Ui::FileSessionLogsItem),
        Item("FileSmtpLogsItem", "&SMTP...", [](TMainForm& f) { f.OpenLogClick(core::kDbSmtpLog); })
            .Keep(&Ui::FileSmtpLogsItem),
        Item("FilePop3LogsItem", "&POP3...", [](TMainForm& f) { f.OpenLogClick(core::kDbPop3Log); })
            .Keep(&Ui::FilePop3LogsItem)
            .Enabled(Stored(core::kDbPop3Log)),
        End(),
        Separator(),
        Item("FilePrintItem", "&Print...", OnTextWindow(&TTextWin::PrintContents))
            .Key("Ctrl+P")
            .Keep(&Ui::FilePrintItem)
            .Enabled(WithTextWindow([](const State& s) { return s.lines > 0; })),
        Separator(),
        Item("FilePackItem", "Pack Data&base", [](TMainForm& f) { f.PackClick(); }).Keep(&Ui::FilePackItem),
        Item("FileSecureModeItem", "S&ecure Mode...", [](TMainForm& f) { f.SecureModeClick(); })
            .Keep(&Ui::FileSecureModeItem)
            .Checkable()
            .Checked([](const State& s) -> std::optional<bool> { return s.form->InSecureMode(); }),
        Separator(),
        Item("FileExitItem", "E&xit", [](TMainForm& f) { f.close(); }).Keep(&Ui::FileExitItem),
        End(),

        // Placeholders until a text window's own Edit menu stands here.
        menu("EditMenu", "&Edit", nullptr),
        Item("EditUndoItem", "&Undo").Key("Ctrl+Z").Disabled(),
        Separator(),
        Item("EditCutItem", "Cu&t").Key("Ctrl+X").Disabled(),
        Item("EditCopyItem", "&Copy").Key("Ctrl+C").Disabled(),
        Item("EditPasteItem", "&Paste").Key("Ctrl+V").Disabled(),
        Separator(),
        Item("EditSelectAllItem", "Select &All").Disabled(),
        End(),

        // The Mixmaster files; the file name travels as the item's data.
        menu("ViewMenu", "&View", &Ui::ViewMenu),
        view("ViewErrlogItem", "mix &errlog", "errlog", &Ui::ViewErrlogItem).Enabled(MixFileExists("errlog")),
        view("ViewPubringMixItem", "&pubring.mix", core::kPubringMix, &Ui::ViewPubringMixItem),
        view("ViewMlistItem", "&mlist.txt", core::kMlistTxt, &Ui::ViewMlistItem),
        view("ViewType2Item", "type&2.list", core::kType2List, &Ui::ViewType2Item)
            .Visible(MixFileExists(core::kType2List)),
        view("ViewPubringAscItem", "pubring.&asc", core::kPubringAsc, &Ui::ViewPubringAscItem),
        view("ViewRlistItem", "&rlist.txt", core::kRlistTxt, &Ui::ViewRlistItem),
        End(),

        menu("ToolsMenu", "&Tools", &Ui::ToolsMenu),
        Item("ToolsAddressBookItem", "&Address Book...", [](TMainForm& f) { f.AddressBookClick(); })
            .Key("Ctrl+L")
            .Keep(&Ui::ToolsAddressBookItem),
        Item("ToolsPopAccountsItem", "&Pop Accounts...", [](TMainForm& f) { core::CallGetPop3Mail(&f, &f, 1); })
            .Keep(&Ui::ToolsPopAccountsItem),
        Item("ToolsRemailersItem", "&Remailers...", [](TMainForm& f) { RunHttpDocumentTool(&f, true, f.Peers().http); })
            .Keep(&Ui::ToolsRemailersItem),
        Separator(),
        // Qt has toggled the check already when the command runs.
        Item("ToolsUpdateOnSendItem", "&Update on Send", [](TMainForm& f) { f.UpdateOnSendFollow(); })
            .Keep(&Ui::ToolsUpdateOnSendItem)
            .Checkable(),
        Separator(),
        Item("ToolsOptionsItem", "Options...", [](TMainForm&) { ShowPreferences(); }).Keep(&Ui::ToolsOptionsItem),
        End(),

        // Four fixed items and a separator, then the list (RebuildMailboxMenu).
        menu("MailboxMenu", "&Mailbox", &Ui::MailboxMenu),
        Item("MailboxMailboxesItem", "&Mailboxes...", [](TMainForm&) { RunMailboxesDialog(); })
            .Keep(&Ui::MailboxMailboxesItem),
        Item("MailboxOutboxItem", "&outbox", [](TMainForm&) { OpenMailboxWindow("outbox"); })
            .Keep(&Ui::MailboxOutboxItem),
        Item("MailboxInboxItem", "&inbox", [](TMainForm&) { OpenMailboxWindow("inbox"); }).Keep(&Ui::MailboxInboxItem),
        separator(&Ui::MailboxSeparator),
        Item("MailboxNewItem", "&New...",
             [](TMainForm&) {
                 // An empty name means no mailbox came of it, so there is no window to open.
                 const std::string name = CreateMailbox("");
                 if (!name.empty())
                     OpenMailboxWindow(name);
             })
            .Keep(&Ui::MailboxNewItem),
        End(),

        menu("ClipboardMenu", "&Clipboard", &Ui::ClipboardMenu),
        Item("ClipReplyItem", "&Reply...", [](TMainForm&) { ClipboardReply(true); })
            .Keep(&Ui::ClipReplyItem)
            .Enabled(ClipboardHasText()),
        Item("ClipFollowupItem", "&Follow-Up...", [](TMainForm&) { ClipboardFollowup(true); })
            .Keep(&Ui::ClipFollowupItem)
            .Enabled(ClipboardHasText()),
        separator(&Ui::ClipReceiveSeparator),
        Item("ClipReceiveItem", "Re&ceive", [](TMainForm& f) { f.ClipboardReceiveClick(); })
            .Keep(&Ui::ClipReceiveItem)
            .Enabled(ClipboardHasText()),
        End(),

        // Shown while the PGP plug-in is loaded; its items have no commands.
        menu("PgpMenu", "&PGP", &Ui::PgpMenu),
        Item("PgpEncryptItem", "&Encrypt"),
        Item("PgpSignItem", "&Sign"),
        End(),

        // The list of open children follows the separator (WindowMenuOpening).
        menu("WindowMenu", "&Window", &Ui::WindowMenu).Opening(&TMainForm::WindowMenuOpening),
        arrange("WindowTileItem", "&Tile", 3, &Ui::WindowTileItem),
        arrange("WindowCascadeItem", "&Cascade", 2, &Ui::WindowCascadeItem),
        arrange("WindowArrangeItem", "&Arrange Icons", 1, &Ui::WindowArrangeItem),
        separator(&Ui::WindowListSeparator),
        End(),

        menu("HelpMenu", "&Help", &Ui::HelpMenu),
        helpDoc("HelpStartItem", "&Getting Started...", core::kStartwiseDoc, &Ui::HelpStartItem),
        helpDoc("HelpStartPop3Item", "Getting Started with &POP3...", core::kStartwisePop3Doc, &Ui::HelpStartPop3Item),
        separator(&Ui::HelpPop3Separator),
        Item("HelpUpdateItem", "&Update...", [](TMainForm& f) { f.HelpUpdateClick(); }).Keep(&Ui::HelpUpdateItem),
        Item("HelpAboutItem", "&About...", [](TMainForm& f) { f.AboutClick(); }).Keep(&Ui::HelpAboutItem),
        End(),
    };
    return rows;
}

// One pass over the table creates everything in row order, which is also the order on screen. The
// Edit placeholders are looked up at the end, once their actions exist.
void TMainForm::BuildMenus()
{
    Ui& u = *ui_;
    // Used as a stack: at FileNewMessageItem it holds the File menu and the New menu, and the End
    // row after the bug report item takes it back to the File menu alone. The back receives new
    // items; the front is the top menu that rules are filed under.
    std::vector<QMenu*> open; // the top menu, then the open submenus
    for (const MenuRow& row : MenuTable()) {
        const QString name = QString::fromLatin1(row.name);
        switch (row.kind) {
        case MenuRow::Menu: {
            QMenu* m = menuBar()->addMenu(QString::fromLatin1(row.caption));
            m->setObjectName(name);
            if (row.keepMenu)
                u.*row.keepMenu = m;
            // Assigned rather than pushed, so the front is the current top menu whatever came
            // before.
            open = {m};
            // Only top menus are connected. A submenu's items are brought up to date when the top
            // menu above it opens, which is before the submenu can be shown.
            connect(m, &QMenu::aboutToShow, this, [this, m] { MenuOpening(m); });
            // Qt calls slots in the order they were connected, so this must stay below the
            // MenuOpening connection for the row's own work to come after the rules.
            if (row.opening)
                connect(m, &QMenu::aboutToShow, this, row.opening);
            break;
        }
        case MenuRow::Submenu: {
            QMenu* sub = open.back()->addMenu(QString::fromLatin1(row.caption));
            sub->setObjectName(name);
            sub->menuAction()->setObjectName(name + QStringLiteral("Item"));
            // Stored without a null test, unlike the pointers of the other rows: a Submenu row has
            // to give both keepMenu and keep.
            u.*row.keepMenu = sub;
            u.*row.keep = sub->menuAction();
            open.push_back(sub);
            break;
        }
        // Each Menu or Submenu row needs exactly one End. One too many would pop an empty vector,
        // which is undefined behaviour; a missing one would put the following items in the wrong
        // menu.
        case MenuRow::End: open.pop_back(); break;
        case MenuRow::Separator: {
            QAction* s = open.back()->addSeparator();
            if (row.keep)
                u.*row.keep = s;
            break;
        }
        case MenuRow::Item: {
            QAction* a = open.back()->addAction(QString::fromLatin1(row.caption));
            a->setObjectName(name);
            if (row.shortcut)
                a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
            a->setCheckable(row.checkable);
            if (row.hidden)
                a->setVisible(false);
            if (row.disabled)
                a->setEnabled(false);
            if (row.data.isValid())
                a->setData(row.data);
            // The command is copied into the connection. The bar is told of the leave first, since
            // the command may open a dialog and not return until it closes.
            if (row.run)
                connect(a, &QAction::triggered, this, [this, run = row.run] {
                    LeaveMenuBar();
                    run(*this);
                });
            if (row.keep)
                u.*row.keep = a;
            // Filed under the top menu even when the item sits in a submenu, because MenuOpening
            // is called with top menus only. The stored row pointer stays valid because the table
            // is static and is not changed.
            if (row.enabled || row.checked || row.visible || row.label)
                u.ruled.push_back({open.front(), {a, &row}});
            break;
        }
        }
    }

    // The result is used at once without a null test, so the table must keep a menu of exactly
    // this object name. The compiler cannot catch a renamed row here.
    editMenu_ = findChild<QMenu*>(QStringLiteral("EditMenu"));
    editMenuAction_ = editMenu_->menuAction();
    // A name that matches no action gives a null pointer in editActions_, so these strings must
    // stay in step with the Edit rows of the table.
    auto edit = [this](const char* name) { return editMenu_->findChild<QAction*>(QString::fromLatin1(name)); };
    editActions_.undo = edit("EditUndoItem");
    editActions_.cut = edit("EditCutItem");
    editActions_.copy = edit("EditCopyItem");
    editActions_.paste = edit("EditPasteItem");
    editActions_.selectAll = edit("EditSelectAllItem");
}

void TMainForm::LeaveMenuBar()
{
    // A box the command opens takes the pointer away from the bar before it
    // sees it leave: the title would stay highlighted and take the next click.
    QEvent leave(QEvent::Leave);
    // sendEvent delivers at once, so the bar has dealt with the leave before the command starts,
    // and the event may live on the stack.
    QCoreApplication::sendEvent(menuBar(), &leave);
}

// The state is gathered once and shared by all rules of the opening menu. Every item is handled in
// a fixed order: enabled, checked, visible, caption.
void TMainForm::MenuOpening(QMenu* top)
{
    MenuState state;
    state.form = this;
    state.child = ActiveChild();
    state.window = AsTextWin(state.child);
    if (state.window) {
        state.compose = IsComposeWindow(state.child);
        // The compose test wins over the cast, so compose and file are never both true.
        state.file = qobject_cast<TTextFileWin*>(state.window) != nullptr && !state.compose;
        state.lines = state.window->Editor()->LineCount();
    }
    for (const auto& [menu, ruled] : ui_->ruled) {
        // The list holds the ruled items of all menus; those of other top menus wait until their
        // own menu opens, so their rules cost nothing now.
        if (menu != top)
            continue;
        auto [action, row] = ruled;
        // The condition asks whether there is an answer, not what it is: a rule returning false
        // gets past it and disables the item, while no answer leaves the item untouched.
        if (row->enabled)
            if (const std::optional<bool> on = row->enabled(state))
                action->setEnabled(*on);
        // setChecked emits toggled but not triggered, so showing the state does not run the item's
        // command.
        if (row->checked)
            if (const std::optional<bool> on = row->checked(state))
                action->setChecked(*on);
        if (row->visible)
            if (const std::optional<bool> on = row->visible(state))
                action->setVisible(*on);
        if (row->label)
            if (const char* caption = row->label(state))
                action->setText(QString::fromLatin1(caption));
    }
}

// Sets the File items as text windows come and go, called from UMEditState. Shortcuts work from
// these settings while the menu stays closed, and the rules refine them at the next opening.
void TMainForm::UpdateFileMenu(bool textWindowActive)
{
    Ui& u = *ui_;
    // A missing MDI area or an empty child list is treated like the case without a text window,
    // even if the caller says otherwise.
    if (textWindowActive && mdiArea_ && !mdiArea_->subWindowList().isEmpty()) {
        QMdiSubWindow* child = ActiveChild();
        // If the active child is some other kind of window, all items stay as they are.
        if (!AsTextWin(child))
            return;
        const bool compose = IsComposeWindow(child);
        // Coarser than the rule for Send Mail: that one also enables the item for a filled queue,
        // but only once the menu opens.
        for (QAction* a :
             {u.FileSendMessageItem, u.FileSendLaterItem, u.FileSaveAsTemplateItem, u.FileSaveAsDefaultItem})
            a->setEnabled(compose);
        // Enabled without a look at the contents. On opening, the rules may still disable them,
        // for instance Print for a window without lines.
        for (QAction* a : {u.FileSaveItem, u.FileSaveAsItem, u.FilePrintItem})
            a->setEnabled(true);
        return;
    }
    // Without a text window the WithTextWindow rules give no answer, so what is set from here on
    // is what the opened menu shows. Sending then concerns the queue alone.
    const bool queue = HasLines(core::kDbMailQueue);
    u.FileSendMessageItem->setText(queue ? QStringLiteral("Send Queued &Messages") : QStringLiteral("Send &Mail Now"));
    u.FileSendMessageItem->setEnabled(queue);
    for (QAction* a : {u.FileSendLaterItem, u.FileSaveItem, u.FileSaveAsItem, u.FileSaveAsTemplateItem,
                       u.FileSaveAsDefaultItem, u.FilePrintItem})
        a->setEnabled(false);
}

// Rebuilds the list at each opening, so titles, order and the check mark reflect that moment.
void TMainForm::WindowMenuOpening()
{
    Ui& u = *ui_;
    const QList<QMdiSubWindow*> children = mdiArea_->subWindowList();
    // The list of open children below the separator.
    const QList<QAction*> actions = u.WindowMenu->actions();
    // With Tile, Cascade and Arrange at 0 to 2 and the separator at 3, the list starts at 4. The
    // loop below walks a list fetched beforehand, so removing actions from the menu does not shift
    // its indexes.
    const int first = int(actions.indexOf(u.WindowListSeparator)) + 1;
    for (int i = first; i < actions.size(); ++i) {
        // removeAction only detaches the action, so it has to be deleted separately or the old
        // entries would pile up as children of the menu.
        u.WindowMenu->removeAction(actions[i]);
        delete actions[i];
    }
    u.WindowListSeparator->setVisible(!children.isEmpty());
    int n = 1;
    for (QMdiSubWindow* child : children) {
        // The number gives the mnemonic: the first child reads "&1" and its title. The tenth reads
        // "&10", so its mnemonic is 1 again. The title is filled in last, so a percent sign with a
        // digit in it is not taken for a placeholder.
        QAction* a = u.WindowMenu->addAction(QStringLiteral("&%1 %2").arg(n++).arg(child->windowTitle()));
        a->setCheckable(true);
        a->setChecked(child == mdiArea_->activeSubWindow());
        // The action stays in the menu until the next opening and can outlive its window. QPointer
        // turns null when the window is destroyed, and the command then does nothing.
        QPointer<QMdiSubWindow> target(child);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target)
                mdiArea_->setActiveSubWindow(target);
        });
    }
}

// Reads the stored menu list, drops names that do not belong, writes the shorter list back if
// needed and replaces the actions below the fixed items.
void TMainForm::RebuildMailboxMenu()
{
    Ui& u = *ui_;
    platform::TStringList list;
    core::ReadDbStrings(list, core::kDbMailboxMenu, Db());
    // A sorted list takes each name once.
    list.Sort();
    // Sorting puts equal names side by side, so comparing neighbours is enough. Going from the end
    // down keeps the remaining indexes right after a deletion: with a, b, b the last b goes at
    // index 2, then b is compared with a.
    for (int i = list.Count() - 1; i > 0; --i)
        if (platform::SameName(list[i], list[i - 1]))
            list.Delete(i);
    // Set only by the two filters below; dropping duplicates alone does not cause the list to be
    // written.
    bool removed = false;
    for (int i = list.Count() - 1; i >= 0; --i) {
        const std::string& s = list[i];
        // Mailboxes and outbox already have fixed items. A stored inbox is dropped only while the
        // POP3 plug-in is present; without it the name stays in the list.
        if (s.empty() || s == "Mailboxes" || s == "outbox" || (s == "inbox" && core::Pop3PluginPresent())) {
            list.Delete(i);
            removed = true;
        }
    }
    platform::TStringList boxes;
    core::ReadDbStrings(boxes, core::kDbMailboxes, Db());
    for (int i = list.Count() - 1; i >= 0; --i) {
        // A name without an entry among the stored mailboxes is dropped, so the menu does not
        // offer a mailbox that is gone.
        if (boxes.IndexOf(list[i]) < 0) {
            list.Delete(i);
            removed = true;
        }
    }
    if (removed)
        core::WriteDbStrings(core::kDbMailboxMenu, &list, Db());

    const QList<QAction*> actions = u.MailboxMenu->actions();
    // The five actions at indexes 0 to 4 are Mailboxes, outbox, inbox, the separator and New.
    // Adding or removing a fixed row in the table means changing this number as well.
    for (int i = 5; i < actions.size(); ++i) {
        u.MailboxMenu->removeAction(actions[i]);
        delete actions[i];
    }
    for (int i = 0; i < list.Count(); ++i) {
        const QString caption = platform::ToWidgetText(list[i]);
        QAction* a = u.MailboxMenu->addAction(caption);
        // The command needs its own copy, since the list is gone when this method returns. It uses
        // the stored name rather than the caption, which was converted for display.
        const std::string name = list[i];
        connect(a, &QAction::triggered, this, [this, name] { MailboxMenuItemClick(name); });
    }
}

void TMainForm::MailboxMenuItemClick(const std::string& name)
{
    OpenMailboxWindow(name);
    // Done after the window has been opened, so the menu takes up whatever the stored lists hold
    // by then.
    RebuildMailboxMenu();
}

} // namespace workspace
