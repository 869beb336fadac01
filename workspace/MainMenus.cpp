// The main window's controls and commands: tool panel, status bar, timers,
// the main menu with its enabling rules, and the commands whose work is done
// here.
#include "workspace/MainMDI.h"

#include "workspace/AboutDlg.h"
#include "workspace/AddrsDlg.h"
#include "workspace/LaterEntries.h"
#include "workspace/MainMDIUi.h"
#include "workspace/NoteWin.h"
#include "workspace/PreferDlg.h"
#include "workspace/ReportWin.h"
#include "workspace/TextFileWin.h"
#include "workspace/TextWin.h"

#include "core/FileMan.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "core/PGPpassEx.h"
#include "core/PackDlg.h"
#include "core/PlugIns.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"


#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <algorithm>

namespace workspace {

namespace {

constexpr unsigned kWmMouseMove = 512;

// Shorthand for the main database path, which every read and write of settings lists, queues and
// stored texts in this code passes along.
const std::string& Db() { return core::MainDbFile(); }

// Builds the key of one entry inside a section, from the section name and then the entry name.
// Reading, opening and deleting an entry must all go through the same key, so the order of the two
// arguments matters.
std::string Key(std::string_view a, std::string_view b)
{
    return core::JoinKey({std::string(a), std::string(b)});
}

// Passes a null list because no lines are wanted here, only the yes or no result. Menu items and
// tool buttons use it to decide whether a section has anything to open.
bool HasLines(std::string_view key) { return core::ReadDbList(key, nullptr, Db()); }

// True for an existing regular file only; a directory or a missing name gives false. A relative
// name is resolved against the current directory. The length is passed explicitly because a
// string_view need not end in a zero byte.
bool FileExistsHere(std::string_view name)
{
    return QFileInfo(QString::fromLocal8Bit(name.data(), qsizetype(name.size()))).isFile();
}

std::string Lower(std::string s)
{
    // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
    // values, which bytes above 127 become where char is signed.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// compare() clips its range to the length of s, so a string shorter than the prefix compares
// unequal instead of throwing. The test is case-sensitive; callers that want otherwise pass the
// text through Lower first.
bool BeginsWith(const std::string& s, std::string_view prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// ------------------------------------------------------------------ layout

void TMainForm::BuildMenus()
{
    // Called to create the actions, the client area and the timers. Most enabled states are not
    // set here: FileMenuOpening and its siblings work them out when a menu opens, and
    // UpdateFileMenu does so between openings.
    Ui& u = *ui_;
    QMenuBar* bar = menuBar();
    // Adds one command to a menu. The object name lets the action be found by name, and a null
    // slot creates an item without a command, which the caller may connect later.
    auto item = [this](QMenu* menu, const char* name, const char* caption, auto slot,
                       const char* shortcut = nullptr) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        // The choice has to be made at compile time: with a null slot the connect call below would
        // not compile, so an ordinary if could not guard it.
        if constexpr (!std::is_same_v<decltype(slot), std::nullptr_t>)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Creates a nested menu and hands back both the menu, for adding items, and its action, for
    // enabling or hiding the whole branch. The action's name is the menu's name plus "Item", so
    // "FileNew" gives "FileNewItem".
    auto submenu = [](QMenu* menu, const char* name, const char* caption, QAction** action) {
        QMenu* sub = menu->addMenu(QString::fromLatin1(caption));
        sub->setObjectName(QString::fromLatin1(name));
        *action = sub->menuAction();
        (*action)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
        return sub;
    };
    auto menu = [bar](const char* name, const char* caption) {
        QMenu* m = bar->addMenu(QString::fromLatin1(caption));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    // File
    u.FileMenu = menu("FileMenu", "&File");
    QMenu* f = u.FileMenu;
    u.FileSendMessageItem = item(f, "FileSendMessageItem", "Send &Mail Now", [this] { SendMailNowClick(); }, "Ctrl+S");
    u.FileSendLaterItem = item(f, "FileSendLaterItem", "Send Message &Later", [this] {
        if (IsComposeWindow(ActiveChild()))
            QueueThisMessage(ActiveChild());
    });
    u.FileCheckMailItem = item(f, "FileCheckMailItem", "&Check Mail...", [this] { CheckMailClick(); }, "Ctrl+M");
    f->addSeparator();
    u.FileNewMenu = submenu(f, "FileNew", "&New", &u.FileNewItem);
    u.FileNewMessageItem = item(u.FileNewMenu, "FileNewMessageItem", "&Message", [this] { NewMessageClick(false); });
    u.FileNewArticleItem = item(u.FileNewMenu, "FileNewArticleItem", "&Usenet Article", [this] { NewMessageClick(true); });
    u.FileNewNoteItem = item(u.FileNewMenu, "FileNewNoteItem", "&Note", [this] { NewNoteClick(); });
    u.FileNewBugReportItem = item(u.FileNewMenu, "FileNewBugReportItem", "&Bug Report...", [this] { NewBugReportClick(); });
    u.FileOpenMenu = submenu(f, "FileOpen", "&Open", &u.FileOpenItem);
    u.FileOpenTemplateItem = item(u.FileOpenMenu, "FileOpenTemplateItem", "&Template...",
                                  [this] { OpenFromSection(std::string(core::kDbTemplates)); });
    u.FileOpenDraftItem = item(u.FileOpenMenu, "FileOpenDraftItem", "&Draft...",
                               [this] { OpenFromSection(std::string(core::kDbDrafts)); });
    u.FileOpenNoteItem = item(u.FileOpenMenu, "FileOpenNoteItem", "N&ote...",
                              [this] { OpenFromSection(std::string(core::kDbNotes)); });
    f->addSeparator();
    // The active child is looked up when the command runs, not when the menu is built. The null
    // test is needed because a shortcut can trigger the action without the menu opening first, and
    // the active child may not be a text window.
    u.FileSaveItem = item(f, "FileSaveItem", "&Save", [this] {
        if (TTextWin* w = AsTextWin(ActiveChild()))
            w->Save();
    }, "Alt+S");
    u.FileSaveAsItem = item(f, "FileSaveAsItem", "&Save &as...", [this] {
        if (TTextWin* w = AsTextWin(ActiveChild()))
            w->SaveAs();
    });
    u.FileSaveAsTemplateItem = item(f, "FileSaveAsTemplateItem", "Save as T&emplate...", [this] {
        if (IsComposeWindow(ActiveChild()))
            SaveAsTemplate(ActiveChild());
    });
    u.FileSaveDefaultMenu = submenu(f, "FileSaveAsDefault", "Save as &Default", &u.FileSaveAsDefaultItem);
    u.FileSaveDefMessageItem = item(u.FileSaveDefaultMenu, "FileSaveDefMessageItem", "&Message", [this] {
        if (IsComposeWindow(ActiveChild()))
            SaveAsDefaultMessage(ActiveChild());
    });
    u.FileSaveDefArticleItem = item(u.FileSaveDefaultMenu, "FileSaveDefArticleItem", "&Article", [this] {
        if (IsComposeWindow(ActiveChild()))
            SaveAsDefaultArticle(ActiveChild());
    });
    f->addSeparator();
    u.FileMessageQueueItem = item(f, "FileMessageQueueItem", "Message &Queue...",
                                  [this] { OpenFromSection(std::string(core::kDbMailQueue)); });
    u.FileProblemQueueItem = item(f, "FileProblemQueueItem", "Pro&blem Queue...",
                                  [this] { OpenFromSection(std::string(core::kDbProblemsQueue)); });
    f->addSeparator();
    u.FileSmtpLogItem = item(f, "FileSmtpLogItem", "SMTP &Log...", [this] { OpenLogClick(core::kDbSmtpLog); });
    u.FileSmtpLogItem->setVisible(false); // shown only without the POP3 plug-in
    u.FileSessionLogsMenu = submenu(f, "FileSessionLogs", "Session &Logs...", &u.FileSessionLogsItem);
    u.FileSmtpLogsItem = item(u.FileSessionLogsMenu, "FileSmtpLogsItem", "&SMTP...",
                              [this] { OpenLogClick(core::kDbSmtpLog); });
    u.FilePop3LogsItem = item(u.FileSessionLogsMenu, "FilePop3LogsItem", "&POP3...",
                              [this] { OpenLogClick(core::kDbPop3Log); });
    f->addSeparator();
    u.FilePrintItem = item(f, "FilePrintItem", "&Print...", [this] {
        if (TTextWin* w = AsTextWin(ActiveChild()))
            w->PrintContents();
    }, "Ctrl+P");
    f->addSeparator();
    u.FilePackItem = item(f, "FilePackItem", "Pack Data&base", [this] { PackClick(); });
    u.FileSecureModeItem = item(f, "FileSecureModeItem", "S&ecure Mode...", [this] { SecureModeClick(); });
    u.FileSecureModeItem->setCheckable(true);
    f->addSeparator();
    u.FileExitItem = item(f, "FileExitItem", "E&xit", [this] { close(); });
    // aboutToShow fires before the menu is drawn, so the handler's changes to states and captions
    // are visible in that same opening. Shortcuts do not pass through it.
    connect(f, &QMenu::aboutToShow, this, &TMainForm::FileMenuOpening);

    // Edit: placeholders until a text window's own Edit menu stands here.
    editMenu_ = menu("EditMenu", "&Edit");
    editMenuAction_ = editMenu_->menuAction();
    editActions_.undo = item(editMenu_, "EditUndoItem", "&Undo", nullptr, "Ctrl+Z");
    editMenu_->addSeparator();
    editActions_.cut = item(editMenu_, "EditCutItem", "Cu&t", nullptr, "Ctrl+X");
    editActions_.copy = item(editMenu_, "EditCopyItem", "&Copy", nullptr, "Ctrl+C");
    editActions_.paste = item(editMenu_, "EditPasteItem", "&Paste", nullptr, "Ctrl+V");
    editMenu_->addSeparator();
    editActions_.selectAll = item(editMenu_, "EditSelectAllItem", "Select &All", nullptr);
    for (QAction* a : {editActions_.undo, editActions_.cut, editActions_.copy, editActions_.paste,
                       editActions_.selectAll})
        a->setEnabled(false);

    // View: the Mixmaster files; the file name travels as the item's data.
    u.ViewMenu = menu("ViewMenu", "&View");
    // The item is made without a slot because the handler needs the finished action itself to read
    // the file name from its data. The name is appended directly to GetMixDir(), which therefore
    // has to end in a separator.
    auto view = [&](const char* name, const char* caption, std::string_view file) {
        QAction* a = item(u.ViewMenu, name, caption, nullptr);
        a->setData(QString::fromLatin1(file.data(), qsizetype(file.size())));
        connect(a, &QAction::triggered, this, [this, a] {
            OpenTextFileWindow(core::GetMixDir() + a->data().toString().toStdString());
        });
        return a;
    };
    u.ViewErrlogItem = view("ViewErrlogItem", "mix &errlog", "errlog");
    u.ViewPubringMixItem = view("ViewPubringMixItem", "&pubring.mix", core::kPubringMix);
    u.ViewMlistItem = view("ViewMlistItem", "&mlist.txt", core::kMlistTxt);
    u.ViewType2Item = view("ViewType2Item", "type&2.list", core::kType2List);
    u.ViewPubringAscItem = view("ViewPubringAscItem", "pubring.&asc", core::kPubringAsc);
    u.ViewRlistItem = view("ViewRlistItem", "&rlist.txt", core::kRlistTxt);
    connect(u.ViewMenu, &QMenu::aboutToShow, this, &TMainForm::ViewMenuOpening);

    // Tools
    u.ToolsMenu = menu("ToolsMenu", "&Tools");
    u.ToolsAddressBookItem = item(u.ToolsMenu, "ToolsAddressBookItem", "&Address Book...",
                                  [this] { AddressBookClick(); }, "Ctrl+L");
    u.ToolsPopAccountsItem = item(u.ToolsMenu, "ToolsPopAccountsItem", "&Pop Accounts...", [this] {
        core::CallGetPop3Mail(this, this, 1);
    });
    u.ToolsRemailersItem = item(u.ToolsMenu, "ToolsRemailersItem", "&Remailers...",
                                [this] { RunHttpDocumentTool(this, 1); });
    u.ToolsMenu->addSeparator();
    u.ToolsUpdateOnSendItem = item(u.ToolsMenu, "ToolsUpdateOnSendItem", "&Update on Send", nullptr);
    u.ToolsUpdateOnSendItem->setCheckable(true);
    // Qt has toggled the check already when triggered arrives.
    connect(u.ToolsUpdateOnSendItem, &QAction::triggered, this, [this] { UpdateOnSendFollow(); });
    u.ToolsMenu->addSeparator();
    u.ToolsOptionsItem = item(u.ToolsMenu, "ToolsOptionsItem", "Options...", [] { ShowPreferences(); });

    // Mailbox: four fixed items and a separator, then the list.
    u.MailboxMenu = menu("MailboxMenu", "&Mailbox");
    // RebuildMailboxMenu relies on the number of actions added here: indexes 0 to 4, the separator
    // included, are fixed, and everything from 5 on is deleted at each rebuild. Adding or removing
    // an item here means changing that start index too.
    u.MailboxMailboxesItem = item(u.MailboxMenu, "MailboxMailboxesItem", "&Mailboxes...", [] { RunMailboxesDialog(); });
    u.MailboxOutboxItem = item(u.MailboxMenu, "MailboxOutboxItem", "&outbox", [] { OpenMailboxWindow("outbox"); });
    u.MailboxInboxItem = item(u.MailboxMenu, "MailboxInboxItem", "&inbox", [] { OpenMailboxWindow("inbox"); });
    u.MailboxSeparator = u.MailboxMenu->addSeparator();
    // An empty name from CreateMailbox means there is no mailbox to open.
    u.MailboxNewItem = item(u.MailboxMenu, "MailboxNewItem", "&New...", [] {
        const std::string name = CreateMailbox("");
        if (!name.empty())
            OpenMailboxWindow(name);
    });

    // Clipboard
    u.ClipboardMenu = menu("ClipboardMenu", "&Clipboard");
    u.ClipReplyItem = item(u.ClipboardMenu, "ClipReplyItem", "&Reply...", [] { ClipboardReply(true); });
    u.ClipFollowupItem = item(u.ClipboardMenu, "ClipFollowupItem", "&Follow-Up...", [] { ClipboardFollowup(true); });
    u.ClipReceiveSeparator = u.ClipboardMenu->addSeparator();
    u.ClipReceiveItem = item(u.ClipboardMenu, "ClipReceiveItem", "Re&ceive", [this] { ClipboardReceiveClick(); });
    connect(u.ClipboardMenu, &QMenu::aboutToShow, this, &TMainForm::ClipboardMenuOpening);

    // PGP: shown while the plug-in is loaded; its items have no commands.
    u.PgpMenu = menu("PgpMenu", "&PGP");
    item(u.PgpMenu, "PgpEncryptItem", "&Encrypt", nullptr);
    item(u.PgpMenu, "PgpSignItem", "&Sign", nullptr);

    // Window
    u.WindowMenu = menu("WindowMenu", "&Window");
    u.WindowTileItem = item(u.WindowMenu, "WindowTileItem", "&Tile", [this] { WindowArrangeClick(3); });
    u.WindowTileItem->setData(3);
    u.WindowCascadeItem = item(u.WindowMenu, "WindowCascadeItem", "&Cascade", [this] { WindowArrangeClick(2); });
    u.WindowCascadeItem->setData(2);
    u.WindowArrangeItem = item(u.WindowMenu, "WindowArrangeItem", "&Arrange Icons", [this] { WindowArrangeClick(1); });
    u.WindowArrangeItem->setData(1);
    // Marks where the list of open windows starts. WindowMenuOpening deletes every action after
    // it, so a fixed item must be added above this line.
    u.WindowListSeparator = u.WindowMenu->addSeparator();
    connect(u.WindowMenu, &QMenu::aboutToShow, this, &TMainForm::WindowMenuOpening);

    // Help
    u.HelpMenu = menu("HelpMenu", "&Help");
    u.HelpStartItem = item(u.HelpMenu, "HelpStartItem", "&Getting Started...", [] {
        ShowStartDocument(core::ProgramDir() + std::string(core::kStartwiseDoc));
    });
    u.HelpStartPop3Item = item(u.HelpMenu, "HelpStartPop3Item", "Getting Started with &POP3...", [] {
        ShowStartDocument(core::ProgramDir() + std::string(core::kStartwisePop3Doc));
    });
    u.HelpPop3Separator = u.HelpMenu->addSeparator();
    u.HelpUpdateItem = item(u.HelpMenu, "HelpUpdateItem", "&Update...", [this] { HelpUpdateClick(); });
    u.HelpAboutItem = item(u.HelpMenu, "HelpAboutItem", "&About...", [this] { AboutClick(); });
    connect(u.HelpMenu, &QMenu::aboutToShow, this, &TMainForm::HelpMenuOpening);

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("ClientArea"));
    mdiArea_->setBackground(QColor(0, 128, 128));
    // Without tracking, Qt reports mouse moves only while a button is held. The client area's
    // surface is the viewport, not the QMdiArea, so both the tracking and the event filter go
    // there.
    mdiArea_->viewport()->setMouseTracking(true);
    mdiArea_->viewport()->installEventFilter(this);
    setMouseTracking(true);
    setCentralWidget(mdiArea_);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::ChildActivated);

    // Both timers are single-shot and are only prepared here, not started: each start leads to one
    // timeout, 300 ms later for this one and 200 ms later for Timer1.
    u.SendTimer = new QTimer(this);
    u.SendTimer->setObjectName(QStringLiteral("SendTimer"));
    u.SendTimer->setSingleShot(true);
    u.SendTimer->setInterval(300);
    connect(u.SendTimer, &QTimer::timeout, this, &TMainForm::SendTimerTimer);
    u.Timer1 = new QTimer(this);
    u.Timer1->setObjectName(QStringLiteral("Timer1"));
    u.Timer1->setSingleShot(true);
    u.Timer1->setInterval(200);
    connect(u.Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
}

void TMainForm::BuildToolPanel()
{
    Ui& u = *ui_;
    u.ToolPanel = addToolBar(QStringLiteral("Tools"));
    u.ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    u.ToolPanel->setMovable(false);
    // Makes one tool button. The short hint serves as text and tooltip; the long one is the status
    // tip, which event() writes into the first status panel when the pointer enters the button.
    auto button = [&](const char* name, const char* shortHint, const char* longHint, auto slot,
                      QAction** slotAction = nullptr) {
        auto* b = new QToolButton(u.ToolPanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(shortHint));
        b->setToolTip(QString::fromLatin1(shortHint));
        b->setStatusTip(QString::fromLatin1(longHint));
        // A toolbar controls the visibility of its widgets through the action that addWidget
        // returns, so a button that must be hidden later needs that action kept. CheckBtn asks for
        // it through slotAction.
        QAction* placed = u.ToolPanel->addWidget(b);
        if (slotAction)
            *slotAction = placed;
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    u.NewMessageBtn = button("NewMessageBtn", "New Message", "Create a new message", [this] { NewMessageClick(false); });
    u.NewArticleBtn = button("NewArticleBtn", "New Article", "Create a new Usenet article", [this] { NewMessageClick(true); });
    u.NewNoteBtn = button("NewNoteBtn", "New Note", "Create a new note", [this] { NewNoteClick(); });
    u.OpenTemplateBtn = button("OpenTemplateBtn", "Templates...", "Open a message template",
                               [this] { OpenFromSection(std::string(core::kDbTemplates)); });
    u.OpenMessageBtn = button("OpenMessageBtn", "Drafts...", "Open a message draft",
                              [this] { OpenFromSection(std::string(core::kDbDrafts)); });
    u.NotesBtn = button("NotesBtn", "Notes...", "Open a note", [this] { OpenFromSection(std::string(core::kDbNotes)); });
    u.OpenQueueBtn = button("OpenQueueBtn", "Message queue...", "Open a message in the mail queue",
                            [this] { OpenFromSection(std::string(core::kDbMailQueue)); });
    u.OpenProbsBtn = button("OpenProbsBtn", "Problem queue...", "Open a message in the problem queue",
                            [this] { OpenFromSection(std::string(core::kDbProblemsQueue)); });
    u.CheckBtn = button("CheckBtn", "Check mail", "Check for new mail", [this] { CheckMailClick(); }, &u.CheckBtnSlot);
    u.MailboxBtn = button("MailboxBtn", "Mailboxes...", "Open the mailboxes", [] { RunMailboxesDialog(); });
    u.ToolPanel->addSeparator();
    // The numbers are the tags RunEditButton understands: 1 cuts, 2 copies, 3 pastes.
    u.CutBtn = button("CutBtn", "Cut", "Cut the selection", [this] { RunEditButton(1); });
    u.CopyBtn = button("CopyBtn", "Copy", "Copy the selection", [this] { RunEditButton(2); });
    u.PasteBtn = button("PasteBtn", "Paste", "Paste the clipboard", [this] { RunEditButton(3); });
    for (QToolButton* b : {u.CutBtn, u.CopyBtn, u.PasteBtn})
        b->setEnabled(false);
    u.ToolPanel->addSeparator();
    u.AddressBtn = button("AddressBtn", "Addresses", "Open the address book", [this] { AddressBookClick(); });
    u.RemailerBtn = button("RemailerBtn", "Remailers Documents", "Get the remailer documents",
                           [this] { RunHttpDocumentTool(this, 1); });
    u.UpdateStatsBox = new QCheckBox(QStringLiteral("Update"), u.ToolPanel);
    u.UpdateStatsBox->setObjectName(QStringLiteral("UpdateStatsBox"));
    u.UpdateStatsBox->setToolTip(QStringLiteral("Update statistics on send"));
    u.UpdateStatsBox->setStatusTip(QStringLiteral("Update statistics on send"));
    u.ToolPanel->addWidget(u.UpdateStatsBox);
    // clicked, not toggled: the item's command sets the box itself.
    connect(u.UpdateStatsBox, &QCheckBox::clicked, this, [this] { UpdateBoxClick(); });
    u.ToolPanel->addSeparator();
    // Decorative buttons without commands.
    u.ExplorerButton1 = new QToolButton(u.ToolPanel);
    u.ExplorerButton1->setObjectName(QStringLiteral("ExplorerButton1"));
    u.ToolPanel->addWidget(u.ExplorerButton1);
    u.OfficeButton1 = new QToolButton(u.ToolPanel);
    u.OfficeButton1->setObjectName(QStringLiteral("OfficeButton1"));
    u.OfficeButton1->setEnabled(false);
    u.ToolPanel->addWidget(u.OfficeButton1);
}

void TMainForm::BuildStatusBar()
{
    Ui& u = *ui_;
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    u.Panel0 = new QLabel(QStringLiteral("General"), bar);
    u.Panel0->setObjectName(QStringLiteral("StatusPanel0"));
    u.Panel0->setFixedWidth(300);
    u.Panel1 = new QLabel(QStringLiteral("Other"), bar);
    u.Panel1->setObjectName(QStringLiteral("StatusPanel1"));
    u.Panel1->setFixedWidth(50);
    bar->addWidget(u.Panel0);
    bar->addWidget(u.Panel1);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The first panel follows the window and leaves 150 pixels for the rest: a width of 640 gives
    // 490. Below 150 the result would be negative, which is no valid widget width, so it stops at
    // 0.
    ui_->Panel0->setFixedWidth(std::max(0, width() - 150));
}

bool TMainForm::event(QEvent* event)
{
    // The hint handler: every status tip goes to panel 0.
    if (event->type() == QEvent::StatusTip) {
        // Returning true keeps the tip from QMainWindow, which would show it as a temporary status
        // bar message and so hide the two panels. An empty tip, sent when the pointer leaves an
        // item, clears the panel, and with it a text put there by SetStatusText.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        ui_->Panel0->setText(tip);
        return true;
    }
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only listens: it falls through to the base class, so the client area still gets
    // the move.
    if (mdiArea_ && watched == mdiArea_->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Packs the viewport position into one number with y above the low 16 bits and x below: x
        // 10 and y 3 give 3 * 65536 + 10 = 196618.
        core::MixRndMouse(kWmMouseMove, 0, intptr_t(p.y()) * 65536 + p.x());
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SetStatusText(std::string_view text)
{
    ui_->Panel0->setText(platform::ToWidgetText(text));
}

// Only indexes 0 and 1 exist; any other gives null, which the caller has to expect.
QLabel* TMainForm::StatusPanel(int index) const
{
    return index == 0 ? ui_->Panel0 : index == 1 ? ui_->Panel1 : nullptr;
}

bool TMainForm::Pop3Loaded() const { return core::Pop3PluginLoaded(); }
bool TMainForm::PgpLoaded() const { return core::PgpPluginLoaded(); }

// --------------------------------------------------------------- children

QMdiSubWindow* TMainForm::AddChild(QMdiSubWindow* child)
{
    // Accepts null, so the result of a window factory can be passed straight in. The MDI area
    // becomes the child's parent and with that its owner.
    if (!child)
        return nullptr;
    mdiArea_->addSubWindow(child);
    child->show();
    return child;
}

// Needs an exact, case-sensitive match of the whole title. With several equal titles, the first in
// the area's window list is returned.
QMdiSubWindow* TMainForm::FindChildByCaption(const QString& caption) const
{
    for (QMdiSubWindow* child : mdiArea_->subWindowList())
        if (child->windowTitle() == caption)
            return child;
    return nullptr;
}

QMdiSubWindow* TMainForm::ActiveChild() const
{
    return mdiArea_ ? mdiArea_->activeSubWindow() : nullptr;
}

// Ties a child to its own Edit menu and its three clipboard actions. ChildActivated uses the menu
// to swap the one in the bar, and RunEditButton uses the actions for the tool buttons. Registering
// the same child again replaces the earlier record.
void TMainForm::RegisterEditMenu(QMdiSubWindow* child, QMenu* editMenu, QAction* cut, QAction* copy,
                                 QAction* paste)
{
    if (!child)
        return;
    childMenus_.insert(child, ChildMenu{editMenu, cut, copy, paste});
    // By the time destroyed is emitted, the child is no longer a working window, so the pointer
    // serves only as the key to remove. If no window is active then, the placeholder Edit menu
    // must be brought back here, since the closed child's menu is gone from the bar.
    connect(child, &QObject::destroyed, this, [this, child] {
        childMenus_.remove(child);
        if (mdiArea_ && !mdiArea_->activeSubWindow())
            ChildActivated(nullptr);
    });
}

void TMainForm::ChildActivated(QMdiSubWindow* child)
{
    // One Edit menu in the bar at a time: two live actions with the same
    // shortcut would leave both dead.
    QMenu* wanted = editMenu_;
    // A null child, an unregistered one or one whose menu is gone all fall back to the placeholder
    // menu.
    auto found = childMenus_.find(child);
    if (child && found != childMenus_.end() && found->menu)
        wanted = found->menu;
    // Activating a second window with the same menu, or none, needs no work beyond this
    // comparison.
    QAction* current = editMenuAction_; // null once a closed child took its menu along
    if (current == wanted->menuAction())
        return;
    // The new menu goes in before the old one comes out, because the old one marks the position.
    // If the old one has vanished, the View menu marks it instead, so Edit keeps its place right
    // after File.
    menuBar()->insertMenu(current ? current : ui_->ViewMenu->menuAction(), wanted);
    if (current)
        menuBar()->removeAction(current);
    editMenuAction_ = wanted->menuAction();
}

void TMainForm::RunEditButton(int tag)
{
    // No active child means a lookup of null, which finds nothing because RegisterEditMenu refuses
    // a null child.
    auto found = childMenus_.find(ActiveChild());
    if (found == childMenus_.end())
        return;
    // Any tag other than 1 or 2 counts as paste. The stored action may be null, either from the
    // start or because its owner has been deleted, hence the test before triggering.
    QAction* a = tag == 1 ? found->cut.data() : tag == 2 ? found->copy.data() : found->paste.data();
    if (a)
        a->trigger();
}

// Takes the tags given to the Window menu items: 3 tiles, 2 cascades, and every other value
// arranges the minimised windows.
void TMainForm::WindowArrangeClick(int tag)
{
    if (tag == 3)
        mdiArea_->tileSubWindows();
    else if (tag == 2)
        mdiArea_->cascadeSubWindows();
    else
        ArrangeIcons();
}

// Lines up the minimised children along the bottom of the client area.
void TMainForm::ArrangeIcons()
{
    int x = 0;
    const int bottom = mdiArea_->viewport()->height();
    for (QMdiSubWindow* child : mdiArea_->subWindowList()) {
        if (!child->isMinimized())
            continue;
        // Each window is placed on the bottom edge, right of the previous one. In a viewport 600
        // high, two minimised windows of 160 by 30 land at (0, 570) and (160, 570). There is no
        // wrapping to a second row.
        const QSize size = child->size();
        child->move(x, bottom - size.height());
        x += size.width();
    }
}

void TMainForm::OpenTextFileWindow(const std::string& path)
{
    ShowTextChild(new TTextFileWin(this, path));
}

// ------------------------------------------------------------ menu opening

void TMainForm::FileMenuOpening()
{
    Ui& u = *ui_;
    // These items depend only on the database, so they are refreshed whatever window is active.
    // The database is asked anew at each opening, because sending, receiving or deleting can fill
    // or empty a section in between.
    u.FileSmtpLogItem->setEnabled(HasLines(core::kDbSmtpLog));
    u.FilePop3LogsItem->setEnabled(HasLines(core::kDbPop3Log));
    u.FileMessageQueueItem->setEnabled(HasLines(core::kDbMailQueue));
    u.FileProblemQueueItem->setEnabled(HasLines(core::kDbProblemsQueue));
    u.FileOpenTemplateItem->setEnabled(HasLines(core::kDbTemplates));
    u.FileOpenDraftItem->setEnabled(HasLines(core::kDbDrafts));
    u.FileOpenNoteItem->setEnabled(HasLines(core::kDbNotes));
    u.FileSecureModeItem->setChecked(InSecureMode());

    QMdiSubWindow* child = ActiveChild();
    // Without an active text window, the send, save and print items keep the states UpdateFileMenu
    // gave them.
    TTextWin* window = AsTextWin(child);
    if (!window)
        return;
    const bool compose = IsComposeWindow(child);
    // True for a window on a disk file. It decides which save rule applies below; compose windows
    // are ruled out explicitly.
    const bool file = qobject_cast<TTextFileWin*>(window) != nullptr && !compose;
    const int lines = window->Editor()->LineCount();
    u.FilePrintItem->setEnabled(lines > 0);
    // A file window has its path already, so only unsaved changes matter, and Save As is not
    // offered. Other text windows also need a default name before Save is possible, and any
    // content at all before Save As is.
    if (file) {
        u.FileSaveItem->setEnabled(window->Modified());
        u.FileSaveAsItem->setEnabled(false);
    } else {
        u.FileSaveItem->setEnabled(!window->DefaultName().empty() && window->Modified());
        u.FileSaveAsItem->setEnabled(lines > 0);
    }
    // The caption tells what SendMailNowClick will do. Only a queue: the queued mail. Only a
    // compose window: this message. With both, or neither, the neutral text stays, and with
    // neither the item is disabled as well.
    const bool queue = HasLines(core::kDbMailQueue);
    const char* caption = "Send &Mail Now";
    if (queue && !compose)
        caption = "Send Queued &Mail Now";
    else if (!queue && compose)
        caption = "Send &Message Now";
    u.FileSendMessageItem->setText(QString::fromLatin1(caption));
    u.FileSendMessageItem->setEnabled(queue || compose);
}

void TMainForm::ViewMenuOpening()
{
    const std::string mixDir = core::GetMixDir();
    // A missing errlog greys its item, while a missing type2.list hides its item altogether. The
    // other files of this menu are not checked.
    ui_->ViewErrlogItem->setEnabled(FileExistsHere(mixDir + "errlog"));
    ui_->ViewType2Item->setVisible(FileExistsHere(mixDir + std::string(core::kType2List)));
}

void TMainForm::ClipboardMenuOpening()
{
    // mimeData() can be null, for instance when the clipboard is not available, so it is tested
    // before hasText().
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const bool text = data && data->hasText();
    ui_->ClipReplyItem->setEnabled(text);
    ui_->ClipFollowupItem->setEnabled(text);
    ui_->ClipReceiveItem->setEnabled(text);
}

void TMainForm::WindowMenuOpening()
{
    Ui& u = *ui_;
    const QList<QMdiSubWindow*> children = mdiArea_->subWindowList();
    for (QAction* a : {u.WindowTileItem, u.WindowCascadeItem, u.WindowArrangeItem})
        a->setEnabled(!children.isEmpty());
    // The list of open children below the separator.
    const QList<QAction*> actions = u.WindowMenu->actions();
    // The first index of the old window list. With three fixed items and the separator at index 3,
    // this is 4.
    const int first = int(actions.indexOf(u.WindowListSeparator)) + 1;
    // The list is rebuilt from nothing at each opening, so titles, order and the check mark are
    // current. The loop runs over a copy of the action list, so removing actions does not shift
    // the indexes.
    for (int i = first; i < actions.size(); ++i) {
        u.WindowMenu->removeAction(actions[i]);
        delete actions[i];
    }
    u.WindowListSeparator->setVisible(!children.isEmpty());
    int n = 1;
    for (QMdiSubWindow* child : children) {
        // The number comes first with a mnemonic, as in "&1 Title". It is filled in before the
        // title, so a percent sign in a title cannot be taken for a place marker.
        QAction* a = u.WindowMenu->addAction(QStringLiteral("&%1 %2").arg(n++).arg(child->windowTitle()));
        a->setCheckable(true);
        a->setChecked(child == mdiArea_->activeSubWindow());
        // The child can be closed while its item still exists. The guarded pointer then turns null
        // and the click does nothing, where a plain pointer would dangle.
        QPointer<QMdiSubWindow> target(child);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target)
                mdiArea_->setActiveSubWindow(target);
        });
    }
}

void TMainForm::HelpMenuOpening()
{
    ui_->HelpStartItem->setEnabled(FileExistsHere(core::kStartwiseDoc));
    ui_->HelpStartPop3Item->setEnabled(FileExistsHere(core::kStartwisePop3Doc));
}

// Sets the coarse states that hold between menu openings. The shortcuts depend on them, since
// Ctrl+S, Alt+S and Ctrl+P work only while their action is enabled; FileMenuOpening refines them
// once the menu is opened.
void TMainForm::UpdateFileMenu(bool textWindowActive)
{
    Ui& u = *ui_;
    if (textWindowActive && mdiArea_ && !mdiArea_->subWindowList().isEmpty()) {
        QMdiSubWindow* child = ActiveChild();
        // If the active child is no text window, everything stays as it was.
        if (!AsTextWin(child))
            return;
        // Sending, queueing and saving as template or default make sense only for a compose
        // window; Save, Save As and Print are opened to every text window.
        const bool compose = IsComposeWindow(child);
        for (QAction* a : {u.FileSendMessageItem, u.FileSendLaterItem, u.FileSaveAsTemplateItem,
                           u.FileSaveAsDefaultItem})
            a->setEnabled(compose);
        for (QAction* a : {u.FileSaveItem, u.FileSaveAsItem, u.FilePrintItem})
            a->setEnabled(true);
        return;
    }
    // With no text window, the only thing left to send is the queue, so its content decides both
    // the caption and the state. All items that act on a window's text are switched off.
    const bool queue = HasLines(core::kDbMailQueue);
    u.FileSendMessageItem->setText(queue ? QStringLiteral("Send Queued &Messages") : QStringLiteral("Send &Mail Now"));
    u.FileSendMessageItem->setEnabled(queue);
    for (QAction* a : {u.FileSendLaterItem, u.FileSaveItem, u.FileSaveAsItem, u.FileSaveAsTemplateItem,
                       u.FileSaveAsDefaultItem, u.FilePrintItem})
        a->setEnabled(false);
}

// Needs a call whenever one of the two queues may have been filled or emptied, because the
// buttons, unlike the menu items, have no opening event that would refresh them.
void TMainForm::SetQueueButtons()
{
    ui_->OpenQueueBtn->setEnabled(HasLines(core::kDbMailQueue));
    ui_->OpenProbsBtn->setEnabled(HasLines(core::kDbProblemsQueue));
}

// --------------------------------------------------------------- commands

void TMainForm::NewMessageClick(bool article)
{
    // The message or article starts from the stored default text, which SaveAsDefaultMessage or
    // SaveAsDefaultArticle is there to set. The name and key stay empty because the new window
    // belongs to no stored entry.
    platform::TStringList lines;
    core::ReadDbStrings(lines, article ? core::kDbDefaultArticle : core::kDbDefaultMessage, Db());
    OpenComposeWindow(lines, "", "", "", article ? KindNewArticle : KindNewMessage, false);
}

void TMainForm::NewNoteClick()
{
    auto* note = new TNoteWin(this);
    note->SetCaption(core::kNewNote);
    ShowTextChild(note);
}

void TMainForm::CheckMailClick() { core::CallGetPop3Mail(this, this, 0); }

void TMainForm::OpenLogClick(std::string_view folder)
{
    std::string used(folder), name;
    platform::TStringList lines;
    // Both tests are needed to go on: the call has to succeed and an entry has to be chosen.
    // Otherwise no window is opened.
    if (!OpenStoredItem(used, name, lines) || name.empty())
        return;
    ShowTextChild(new TReportWin(lines, this, name));
}

void TMainForm::PackClick() { core::PackDatabase(this); }

void TMainForm::AboutClick() { ShowAboutBox(this); }

void TMainForm::ShowStartDocument(const std::string& path) { ShowDocument(path); }

void TMainForm::OpenFromSection(const std::string& folder)
{
    // OpenStoredItem works on this local copy of the section name, and the copy, not the
    // parameter, is what goes on to OpenStoredEntry.
    std::string used = folder, name;
    platform::TStringList lines;
    if (!OpenStoredItem(used, name, lines) || name.empty())
        return;
    OpenStoredEntry(used, name, lines);
}

void TMainForm::OpenStoredEntry(const std::string& folder, const std::string& name, platform::TStringList lines)
{
    if (folder == core::kDbProblemsQueue || folder == core::kDbMailQueue) {
        // Queued texts can start with word-wrap marker lines, which are not part of the message
        // and must not show up in the editor. The emptiness test comes first, because lines[0]
        // needs a line to exist.
        while (!lines.IsEmpty() && BeginsWith(lines[0], core::kWordWrapLine))
            lines.Delete(0);
        // The entry is deleted only once a window holds the text.
        QMdiSubWindow* compose = OpenComposeWindow(lines, "", "", "", KindNewMessage, true);
        // With no window, the entry stays in its queue and nothing is lost.
        if (!compose)
            return;
        // A null list removes the entry. The compose window was therefore opened without name or
        // key, as a new message, since the entry it came from no longer exists after this.
        core::WriteDbStrings(Key(folder, name), nullptr, Db());
        // Only the button of the queue that just lost an entry is refreshed; taking out the last
        // message disables it.
        QToolButton* button = folder == core::kDbMailQueue ? ui_->OpenQueueBtn : ui_->OpenProbsBtn;
        button->setEnabled(HasLines(folder));
        SetStatusText("Message removed from queue!");
        core::SoundBeep(0);
    } else if (folder == core::kDbTemplates) {
        // Templates and drafts stay in the database. The window gets the section, the name and the
        // key, so it keeps its link to the stored entry. The kind tells the two apart.
        OpenComposeWindow(lines, name, folder, Key(folder, name), KindTemplate, false);
    } else if (folder == core::kDbDrafts) {
        OpenComposeWindow(lines, name, folder, Key(folder, name), KindDraft, false);
    } else if (folder == core::kDbNotes) {
        // A stored note gets its key and the stored-note kind, in contrast to the one made by
        // NewNoteClick. A folder that matches none of the branches opens nothing.
        auto* note = new TNoteWin(this);
        note->DbKey = Key(folder, name);
        note->LoadText(name, lines);
        note->Kind = KindStoredNote;
        ShowTextChild(note);
    }
}

void TMainForm::RebuildMailboxMenu()
{
    Ui& u = *ui_;
    // The stored list is cleaned up in three passes, written back if names were thrown out, and
    // only then turned into menu items. The passes run backwards because deleting an entry moves
    // the later ones down.
    platform::TStringList list;
    core::ReadDbStrings(list, core::kDbMailboxMenu, Db());
    // A sorted list takes each name once.
    list.Sort();
    for (int i = list.Count() - 1; i > 0; --i)
        if (platform::SameName(list[i], list[i - 1]))
            list.Delete(i);
    bool removed = false;
    for (int i = list.Count() - 1; i >= 0; --i) {
        const std::string& s = list[i];
        // Names that already have a fixed item are dropped, as are empty ones. "inbox" is dropped
        // only while the POP3 plug-in is loaded; without it, the name may stand in the list.
        if (s.empty() || s == "Mailboxes" || s == "outbox" || (s == "inbox" && core::Pop3PluginLoaded())) {
            list.Delete(i);
            removed = true;
        }
    }
    platform::TStringList boxes;
    core::ReadDbStrings(boxes, core::kDbMailboxes, Db());
    for (int i = list.Count() - 1; i >= 0; --i) {
        // A name with no mailbox behind it, for instance one deleted or renamed since, leaves the
        // menu.
        if (boxes.IndexOf(list[i]) < 0) {
            list.Delete(i);
            removed = true;
        }
    }
    // Saves the database write when neither of the two passes above threw out a name.
    if (removed)
        core::WriteDbStrings(core::kDbMailboxMenu, &list, Db());

    const QList<QAction*> actions = u.MailboxMenu->actions();
    // Index 5 is the first action after the fixed part that BuildMenus sets up. removeAction only
    // takes an action out of the menu, so it is deleted separately.
    for (int i = 5; i < actions.size(); ++i) {
        u.MailboxMenu->removeAction(actions[i]);
        delete actions[i];
    }
    for (int i = 0; i < list.Count(); ++i) {
        const QString caption = platform::ToWidgetText(list[i]);
        QAction* a = u.MailboxMenu->addAction(caption);
        // The handler keeps the name as stored, not the caption, because the caption has been
        // converted for display and the mailbox is opened by its stored name.
        const std::string name = list[i];
        connect(a, &QAction::triggered, this, [this, name] { MailboxMenuItemClick(name); });
    }
}

void TMainForm::MailboxMenuItemClick(const std::string& name)
{
    // The mailbox opens first; the menu is then rebuilt from the database, so it reflects whatever
    // the lists hold by that time.
    OpenMailboxWindow(name);
    RebuildMailboxMenu();
}

// Flips the setting from code. setChecked does not emit triggered, so the item's own handler will
// not run and the follow-up has to be called by hand.
void TMainForm::UpdateOnSendClick()
{
    ui_->ToolsUpdateOnSendItem->setChecked(!ui_->ToolsUpdateOnSendItem->isChecked());
    UpdateOnSendFollow();
}

// The menu item is the master: the check box and the stored setting are both copied from it. This
// is the one place that stores the setting, as "1" or "0", so both ways of changing it end here.
void TMainForm::UpdateOnSendFollow()
{
    const bool on = ui_->ToolsUpdateOnSendItem->isChecked();
    ui_->UpdateStatsBox->setChecked(on);
    core::PutSetting(core::kSetUpdateOnSend, on ? "1" : "0");
}

void TMainForm::UpdateBoxClick()
{
    // The box has already changed when clicked arrives, so after a user's click the two differ and
    // the item must be flipped to match. If they agree, flipping would undo the state.
    if (ui_->UpdateStatsBox->isChecked() != ui_->ToolsUpdateOnSendItem->isChecked())
        UpdateOnSendClick();
}

// The active compose window takes precedence: with one open, a waiting queue is left alone. The
// queue is sent only when no compose window is active, and with neither the command does nothing.
void TMainForm::SendMailNowClick()
{
    QMdiSubWindow* child = ActiveChild();
    if (IsComposeWindow(child))
        SendThisMessage(child);
    else if (HasLines(core::kDbMailQueue))
        SendQueuedMail();
}

void TMainForm::SendTimerTimer()
{
    ui_->SendTimer->stop();
    SendQueuedMail();
    // Comes after the queue has been handled, and tells the main window through its message
    // whether Mixmaster is there: 1 if it is, 0 if not.
    SendToMain(UM_ENABLEUPDATEONSEND, core::HaveMixmaster() ? 1 : 0);
}

void TMainForm::Timer1Timer()
{
    // Runs once after the timer is started. If the hook file exists, its lines open as a new
    // message; without it nothing happens.
    ui_->Timer1->stop();
    const std::string file(core::kTestHookFile);
    if (!FileExistsHere(file))
        return;
    platform::TStringList lines;
    lines.LoadFromFile(file);
    OpenComposeWindow(lines, "", "", "", KindNewMessage, false);
}

void TMainForm::SecureModeClick()
{
    // The menu's own toggle is not the state: the buffer is.
    ui_->FileSecureModeItem->setChecked(InSecureMode());
    // Goes in as the current state and is looked at again when the dialog is not confirmed, so a
    // cancel reports something and clears the buffer only when the flag reads 1 afterwards.
    unsigned char flag = InSecureMode() ? 1 : 0;
    std::string phrase;
    const bool ok = core::AskSecureModePassphrase(flag, phrase);
    if (ok) {
        // The buffer is created at the first use and kept from then on, so a null pointer means
        // that Secure Mode has not been entered yet.
        if (!passphrase_)
            passphrase_ = std::make_unique<core::TDataBuf>();
        passphrase_->SetData(phrase.data(), int32_t(phrase.size()));
        // clear() only resets the length and would leave the characters in memory, so they are
        // overwritten first. SetData has to come before this, as it takes its bytes from the
        // phrase.
        std::fill(phrase.begin(), phrase.end(), ' ');
        phrase.clear();
        // An empty phrase is accepted by the dialog path but does not count as Secure Mode: no
        // message appears and dataDate_ keeps its value.
        if (!passphrase_->IsEmpty()) {
            platform::ShowMessageBox("Ok, you're in Secure Mode!", core::kProductName, platform::MB_OK, this);
            dataDate_ = 0;
        }
    } else if (flag == 1) {
        platform::ShowMessageBox("Secure Mode cancelled!", core::kProductName, platform::MB_OK, this);
        if (passphrase_)
            passphrase_->Clear();
    }
    // Repeated at the end because the state may have changed either way above, and the check mark
    // has to follow it.
    ui_->FileSecureModeItem->setChecked(InSecureMode());
}

void TMainForm::ClipboardReceiveClick()
{
    const QString clip = QGuiApplication::clipboard()->text();
    // Text that is not accepted ends the command before anything is converted or stored. The
    // conversion to bytes must come after this test.
    if (!AcceptWidgetText(clip, this))
        return;
    std::string bytes;
    platform::FromWidgetText(clip, bytes);
    platform::TStringList lines(bytes);
    core::THeaderManager headers(&lines);
    // The text counts as an email when it has a recipient header and at least one of the two
    // sender headers. Only then is it stored and opened from the inbox.
    if ((headers.HasHeader("From: ") || headers.HasHeader("Reply-To:")) && headers.HasHeader("To: ")) {
        const std::string name = StoreReceived(lines);
        OpenIncomingMessage("inbox", name);
        return;
    }
    platform::ShowMessageBox("Clipboard does not appear to contain\nan email message!",
                             "Can't Receive Clipboard", platform::MB_OK, this);
    // Text that is no email is not thrown away: after the notice it is shown in a plain text
    // window.
    auto* window = new TTextWin(this);
    window->LoadText("Clipboard Contents...", lines);
    ShowTextChild(window);
}

void TMainForm::NewBugReportClick()
{
    // An empty choice means no template was picked, and no report is started. Otherwise the
    // template's lines supply the headers, and BugReportLines fills them in.
    const std::string chosen = ChooseTemplate("Create Bug Report using...", 0);
    if (chosen.empty())
        return;
    platform::TStringList lines;
    core::ReadDbStrings(lines, Key(core::kDbTemplates, chosen), Db());
    OpenComposeWindow(BugReportLines(lines), "", "", "", KindNewMessage, false);
}

platform::TStringList BugReportLines(platform::TStringList lines)
{
    // Matches in any letter case, so "TO: x" is replaced as well. Headers are only rewritten, not
    // added: a template without one of them yields a report without it.
    for (int i = 0; i < lines.Count(); ++i)
        if (BeginsWith(Lower(lines[i]), "to:"))
            lines.SetString(i, "To: " + std::string(core::kBugReportRecipients));
    for (int i = 0; i < lines.Count(); ++i)
        if (BeginsWith(Lower(lines[i]), "subject:"))
            lines.SetString(i, "Subject: Bug Report");
    // Two empty lines at the end guarantee that the search below finds one, and that the position
    // after it still lies inside the list.
    lines.Add("");
    lines.Add("");
    int at = 0;
    while (at < lines.Count() && !lines[at].empty())
        ++at;
    // For a template of "To: a" and "Subject: b", the added empty lines are at 2 and 3. The search
    // stops at 2, so the block goes in at 3, between the two. In a template with a body, it lands
    // ahead of the body.
    ++at; // right after the first empty line
    std::vector<std::string> block = {"It happened when I...", "", "I got an error message that said...", "",
                                      "Version Info------------",
                                      std::string(core::kProductName) + " " + std::string(core::kVersionText)};
    if (core::Pop3PluginLoaded()) {
        // A plug-in that gives no version, or an empty one, is listed with the fixed text instead,
        // so the line is never left without a value.
        const std::string version = core::CallGetPop3Version().value_or("");
        block.push_back("LWpop3      " + (version.empty() ? std::string(".9b1") : version));
    }
    if (core::PgpPluginLoaded())
        block.push_back("LWpgp       " + core::CallGetPgpLibVersion());
    block.push_back("");
    // The position moves on with each line, which keeps the block in its written order; inserting
    // at a fixed index would reverse it.
    for (const std::string& line : block)
        lines.Insert(at++, line);
    return lines;
}

void TMainForm::AddressBookClick()
{
    QMdiSubWindow* child = ActiveChild();
    const bool compose = IsComposeWindow(child);
    platform::TStringList picked;
    // The address book opens in either case, in mode 2 over a compose window and mode 3 otherwise.
    // The compose test stands last so that it does not keep the dialog from opening; without such
    // a window the picked lines are simply not used.
    if (!PickAddresses(compose ? 2 : 3, picked) || !compose)
        return;
    TTextWin* window = AsTextWin(child);
    if (!window)
        return;
    // Painting is held back while the whole text is replaced, so the window does not flicker.
    // Every path after this line has to turn it on again.
    setUpdatesEnabled(false);
    InsertAddressLines(*window->Editor(), picked);
    setUpdatesEnabled(true);
    PlaceCaret(child);
}

// Puts the picked header lines into the editor's text, replacing a header of the same kind if
// there is one. The work is done on a copy of the lines, and the editor is touched only when a
// place has been found.
void InsertAddressLines(TTextEditor& editor, const platform::TStringList& picked)
{
    if (picked.IsEmpty())
        return;
    platform::TStringList lines = editor.Lines();
    // The first four characters of the picked text identify the header: "Cc: x" gives "cc: ".
    std::string name = Lower(picked.Text().substr(0, 4));
    core::THeaderManager headers(&lines);
    int at = headers.RemoveHeader(name, &lines);
    // Without an old header to replace, the lines go before the first newsgroups line, subject
    // line or empty line, whichever comes first. With "From: me", "Subject: hi" and "", a picked
    // "Cc: x" lands at index 1, between the two headers. Stopping at the empty line keeps the
    // addresses out of the body.
    if (at < 0) {
        for (int i = 0; i < lines.Count(); ++i) {
            const std::string l = Lower(lines[i]);
            if (BeginsWith(l, "newsgroups: ") || BeginsWith(l, "subject: ") || l.empty()) {
                at = i;
                break;
            }
        }
    }
    if (at < 0)
        return; // no place for them: the picked addresses are dropped
    // Adding i to the position keeps several picked lines in their order.
    for (int i = 0; i < picked.Count(); ++i)
        lines.Insert(at + i, picked[i]);
    editor.SetLines(lines);
    // Set explicitly, so the inserted addresses count as a change no matter what SetLines does to
    // the flag.
    editor.document()->setModified(true);
}

void TMainForm::HelpUpdateClick()
{
    bool cancelled = false;
    const std::string setup = RunUpdateWizard(this, cancelled);
    // Stored before close(), so that the window's closing code can already see it. It is
    // overwritten on every run, also when the wizard was cancelled.
    setupProgram_ = setup;
    if (cancelled) {
        show();
        raise();
        activateWindow();
        return;
    }
    // Reached only when the wizard was not cancelled; a cancel instead brings the main window back
    // to the front and leaves the program running.
    close();
}

} // namespace workspace
