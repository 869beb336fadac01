// The main window's menus and commands: the enabling tables at menu
// opening, UpdateFileMenu, the Mailbox menu rebuild, OpenFromSection's
// entries, the Edit-menu exchange, Clipboard Receive, the address-book
// insertion and the bug report.
#include "mainwin_fixture.h"

#include "workspace/setup/UPDateDlg.h"

#include "workspace/main/AboutDlg.h"
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainMessages.h"
#include "workspace/mail/MsgInWin.h"
#include "workspace/compose/AddressInsert.h"
#include "workspace/compose/BugReport.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/text/NoteWin.h"
#include "workspace/text/TextFileWin.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/PlugIns.h"
#include "core/Settings.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QInputMethodEvent>
#include <QtTest>

using namespace mainwin_test;
using platform::TStringList;
using workspace::TMainForm;

namespace {

std::string Key(std::initializer_list<std::string> names) { return core::JoinKey(names); }

// Writes straight to the database file, without telling an open main window. The file name follows
// the paths set by TProgramDir, so a program directory has to exist first.
void Put(const std::string& key, const std::string& text)
{
    TStringList lines(text);
    core::WriteDbStrings(key, &lines, core::MainDbFile());
}

// An entry's key gives its text, a folder's key gives the names of its entries; clipboardReceive
// uses a name found this way as the last part of the next key. A removed entry gives an empty
// list.
TStringList Stored(const std::string& key)
{
    TStringList lines;
    core::ReadDbStrings(lines, key, core::MainDbFile());
    return lines;
}

// Emits the signal without popping the menu up. The call is direct within one thread, so the
// enabling code has run when this returns and the items can be checked at once.
void Open(QMenu* menu) { QMetaObject::invokeMethod(menu, "aboutToShow"); }

// Separators are actions too and appear as empty strings. The start index skips a menu's fixed
// items, 5 in the Mailbox menu and 4 in the Window menu; an index past the end gives an empty
// list.
QStringList Captions(QMenu* menu, int from)
{
    QStringList out;
    const QList<QAction*> actions = menu->actions();
    for (int i = from; i < actions.size(); ++i)
        out << actions[i]->text();
    return out;
}

} // namespace

// QTest runs init before and cleanup after each data row, so rows share no directory, window or
// recorded boxes. The window is not made in init: a test calls Start itself, once the files that
// start-up should find are in place.
class MainWinMenus : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileItemsFollowFolders_data();
    void fileItemsFollowFolders();
    void sendItemWithTextWindow_data();
    void sendItemWithTextWindow();
    void saveItemsByWindowClass();
    void mailboxMenuRebuild_data();
    void mailboxMenuRebuild();
    void openStoredNote();
    void openQueueEntryOpensCompose();
    void editMenuExchange();
    void windowAndHelpMenus();
    void viewMenuByFiles();
    void statusPanelWidth();
    void clipboardReceive_data();
    void clipboardReceive();
    void addressInsertion_data();
    void addressInsertion();
    void bugReport_data();
    void bugReport();
    void placedWindowsStayOnTheirArea();
    void typedUnstorableCharacterGoesToTheStatusLine_data();
    void typedUnstorableCharacterGoesToTheStatusLine();
    void newNoteOpensAWindow();
    void menuBarLetsGoBeforeABox();

private:
    void Start(bool withPop3 = false, bool withMix = false);
    // Looks the item up by object name among all descendants of the window; a name that does not
    // exist gives a null pointer.
    QAction* Action(const char* name) { return form->findChild<QAction*>(name); }
    QMenu* Menu(const char* name) { return form->findChild<QMenu*>(name); }

    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    // Owned by the test and deleted in cleanup, which also runs after a failed check has left the
    // test early.
    TMainForm* form = nullptr;
};

void MainWinMenus::init()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    boxes = std::make_unique<platform::BoxResponder>();
    // The clipboard belongs to the whole process, so text from an earlier row would otherwise
    // still be there.
    QGuiApplication::clipboard()->clear();
}

void MainWinMenus::Start(bool withPop3, bool withMix)
{
    // Plug-in, registry text and Mixmaster library all have to be in place before the constructor
    // below, which runs the start-up. LW_REGISTRY already names the registry path, so rewriting
    // that file is enough.
    if (withPop3)
        QVERIFY(QFile::copy(POP3TEST_PLUGIN, QString::fromStdString(dir->dir + "LWpop3.so")));
    if (withMix) {
        WriteAll(dir->registry, dir->MixRegistry());
        dir->InstallMixlib();
    }
    form = new TMainForm;
    QCOMPARE(form->Started(), TMainForm::StartResult::Run);
    form->show();
    // Boxes from the start-up are dropped here, so a test's counts and its first box belong to its
    // own actions.
    boxes->Clear();
}

void MainWinMenus::cleanup()
{
    // The order matters: the window goes before the modules are released, and the directory goes
    // last because destroying it deletes the files on disk.
    testutil::ExpectModalsAnswered();
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    boxes.reset();
    dir.reset();
}

void MainWinMenus::fileItemsFollowFolders_data()
{
    QTest::addColumn<bool>("filled");
    QTest::newRow("empty-database") << false;
    QTest::newRow("one-entry-per-folder") << true;
}

void MainWinMenus::fileItemsFollowFolders()
{
    QFETCH(bool, filled);
    Start(true);
    // The entries are written after the window was made, so the check passes only if the folders
    // are looked at when the menu opens and not just at start-up.
    if (filled) {
        for (const char* folder :
             {"SmtpLog", "Pop3Log", "Mail Queue", "Problems Queue", "Templates", "Drafts", "Notes"})
            Put(Key({folder, "one"}), "line");
    }
    Open(Menu("FileMenu"));
    // A hidden item is never enabled ("SMTP &Log..." while the POP3 plug-in is loaded).
    QVERIFY(!Action("FileSmtpLogItem")->isVisible());
    // Six items stand against seven filled folders, because the item for SmtpLog is the hidden one
    // checked above.
    for (const char* item : {"FilePop3LogsItem", "FileMessageQueueItem", "FileProblemQueueItem", "FileOpenTemplateItem",
                             "FileOpenDraftItem", "FileOpenNoteItem"})
        QVERIFY2(Action(item)->isEnabled() == filled, item);
    QVERIFY(!Action("FileSecureModeItem")->isChecked());
    // No text window: the send item keeps UpdateFileMenu's state.
    QCOMPARE(Action("FileSendMessageItem")->text(), QString("Send &Mail Now"));
}

void MainWinMenus::sendItemWithTextWindow_data()
{
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    // No row has a compose window, so caption and state depend on the Mail Queue alone: empty
    // gives a disabled item, one entry an enabled one with the other caption.
    QTest::newRow("empty-queue-no-compose") << false << "Send &Mail Now" << false;
    QTest::newRow("queued-no-compose") << true << "Send Queued &Mail Now" << true;
}

void MainWinMenus::sendItemWithTextWindow()
{
    QFETCH(bool, queued);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    Start();
    if (queued)
        Put(Key({"Mail Queue", "m"}), "Word-Wrap: 70\r\nTo: a@b.invalid");
    // A note is a text window but not a compose window, which is the case these checks are about.
    // It has to be made active, as the state of the items follows the active child.
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    form->MdiArea()->setActiveSubWindow(note);
    Open(Menu("FileMenu"));
    QCOMPARE(Action("FileSendMessageItem")->text(), caption);
    QCOMPARE(Action("FileSendMessageItem")->isEnabled(), enabled);
    // UpdateFileMenu with a text window that is no compose window.
    form->UpdateFileMenu(true);
    QVERIFY(!Action("FileSendMessageItem")->isEnabled());
    QVERIFY(!Action("FileSendLaterItem")->isEnabled());
    // Save and Print are enabled here although the note is empty and unmodified. The finer
    // decision is made when the File menu opens, as saveItemsByWindowClass shows.
    QVERIFY(Action("FileSaveItem")->isEnabled());
    QVERIFY(Action("FilePrintItem")->isEnabled());
    form->UpdateFileMenu(false);
    // With a queued message this path sets "Send Queued &Messages", while opening the menu sets
    // "Send Queued &Mail Now". The two captions differ on purpose in the expected values.
    QCOMPARE(Action("FileSendMessageItem")->text(),
             queued ? QString("Send Queued &Messages") : QString("Send &Mail Now"));
    QCOMPARE(Action("FileSendMessageItem")->isEnabled(), queued);
}

void MainWinMenus::saveItemsByWindowClass()
{
    Start();
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    form->MdiArea()->setActiveSubWindow(note);
    Open(Menu("FileMenu"));
    QVERIFY(!Action("FileSaveItem")->isEnabled());   // not modified
    QVERIFY(!Action("FileSaveAsItem")->isEnabled()); // no lines
    QVERIFY(!Action("FilePrintItem")->isEnabled());
    note->Editor()->setPlainText("typed");
    // The modified flag is set separately from the text: Save depends on the flag, while Save As
    // and Print need lines.
    note->SetModified(true);
    Open(Menu("FileMenu"));
    QVERIFY(Action("FileSaveItem")->isEnabled());
    QVERIFY(Action("FileSaveAsItem")->isEnabled());
    QVERIFY(Action("FilePrintItem")->isEnabled());

    WriteAll(dir->mixDir + "mlist.txt", "remailer one\n");
    // A window on a file differs from a note: Print is available at once because the file has
    // text, Save follows the modified flag, and Save As stays disabled even after a change.
    auto* file = new workspace::TTextFileWin(form, dir->mixDir + "mlist.txt");
    form->AddChild(file);
    form->MdiArea()->setActiveSubWindow(file);
    Open(Menu("FileMenu"));
    QVERIFY(!Action("FileSaveItem")->isEnabled());
    QVERIFY(!Action("FileSaveAsItem")->isEnabled());
    QVERIFY(Action("FilePrintItem")->isEnabled());
    file->SetModified(true);
    Open(Menu("FileMenu"));
    QVERIFY(Action("FileSaveItem")->isEnabled());
    QVERIFY(!Action("FileSaveAsItem")->isEnabled());
}

void MainWinMenus::mailboxMenuRebuild_data()
{
    QTest::addColumn<bool>("pop3");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("stored");
    // Both rows start from the same stored list. Without the plug-in inbox stays in it; with the
    // plug-in inbox is a fixed item and is taken out of the list and of the stored text.
    QTest::newRow("without-pop3-inbox-listed") << false << QStringList{"inbox", "Work"} << "inbox\r\nWork\r\n";
    QTest::newRow("with-pop3-inbox-fixed-item") << true << QStringList{"Work"} << "Work\r\n";
}

void MainWinMenus::mailboxMenuRebuild()
{
    QFETCH(bool, pop3);
    QFETCH(QStringList, shown);
    QFETCH(QString, stored);
    // The new directory is complete before the one from init is destroyed, so the environment and
    // the program paths already name the new one when the old files vanish.
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    const std::string db = dir->dir + "LW.dbc";
    // Start-up would copy the install database itself, but the entries below have to be there
    // before it runs, so the copy is made by hand.
    QFile::copy(QString::fromStdString(dir->dir + "LW.ini"), QString::fromStdString(db));
    Put(Key({"Mailboxes", "work", "m1"}), "x");
    Put(Key({"Mailboxes", "inbox", "m1"}), "x");
    // One case per line: outbox is a fixed item, the empty line, Gone and Mailboxes are dropped,
    // and the last line repeats Work in another case. What stays is inbox and Work, or Work alone,
    // in sorted order and with the spelling of the list, although the database key is "work".
    Put("Mailbox Menu", "Work\r\noutbox\r\n\r\nGone\r\nMailboxes\r\ninbox\r\nwork");
    Start(pop3);
    QCOMPARE(Captions(Menu("MailboxMenu"), 5), shown);
    QCOMPARE(QString::fromStdString(Stored("Mailbox Menu").Text()), stored);
    // Nothing removed: nothing written back.
    const std::string before = ReadAll(db);
    // Asks for a second rebuild, now from a list that is already in its final form. The whole
    // database file is compared, so even a rewrite that changed bytes elsewhere would fail.
    form->Perform(workspace::UM_MAILBOXMENU, 0, 0);
    QCOMPARE(Captions(Menu("MailboxMenu"), 5), shown);
    QCOMPARE(ReadAll(db), before);
    // The five fixed entries, the empty one being the separator; this is why the checks above
    // start at index 5.
    QCOMPARE(Captions(Menu("MailboxMenu"), 0).mid(0, 5),
             (QStringList{"&Mailboxes...", "&outbox", "&inbox", "", "&New..."}));
}

void MainWinMenus::openStoredNote()
{
    Start();
    form->OpenStoredEntry("Notes", "shopping", TStringList("milk\r\nbread"));
    auto* note = qobject_cast<workspace::TNoteWin*>(form->ActiveChild());
    QVERIFY(note);
    QCOMPARE(note->windowTitle(), QString("Notes: shopping"));
    QCOMPARE(int(note->Kind), int(workspace::KindStoredNote));
    QCOMPARE(note->DbKey, Key({"Notes", "shopping"}));
    // Text ends each line with CR LF, the last one too, so two lines given without a final line
    // end come back with one.
    QCOMPARE(note->Editor()->Lines().Text(), std::string("milk\r\nbread\r\n"));
    QVERIFY(form->FindChildByCaption("Notes: shopping") == note);
    // A folder this command does not open opens nothing.
    form->OpenStoredEntry("Address Book", "x", TStringList("y"));
    // Still the one note window from above.
    QCOMPARE(form->MdiArea()->subWindowList().size(), 1);
}

void MainWinMenus::openQueueEntryOpensCompose()
{
    Start();
    // Two wrap lines are stored on purpose: both have to disappear, so that the window's text
    // begins with the To line.
    Put(Key({"Problems Queue", "p1"}), "Word-Wrap: 70\r\nWord-Wrap: 72\r\nTo: a@b.invalid\r\n\r\nbody");
    // Put changed the file behind the window's back, so the window has to be told before its
    // button follows.
    form->Perform(workspace::UM_PROBLEMSCHANGED, 0, 0);
    QVERIFY(form->findChild<QToolButton*>("OpenProbsBtn")->isEnabled());
    form->OpenStoredEntry("Problems Queue", "p1", Stored(Key({"Problems Queue", "p1"})));
    // The window holds the text without its wrap lines; the queue lost the entry.
    auto* compose = workspace::AsComposeWindow(form->ActiveChild());
    QVERIFY(compose);
    QCOMPARE(compose->Editor()->Lines().Text(), std::string("To: a@b.invalid\r\n\r\nbody\r\n"));
    // The entry has left the queue, so the window now holds the text that would be lost; it
    // therefore counts as modified from the start.
    QVERIFY(compose->Modified());
    QCOMPARE(int(compose->Kind), int(workspace::KindNewMessage));
    QCOMPARE(Stored(Key({"Problems Queue", "p1"})).Count(), 0);
    QVERIFY(!form->findChild<QToolButton*>("OpenProbsBtn")->isEnabled());
    // Clears the flag so that the window can go in cleanup without unsaved text.
    compose->SetModified(false);
}

void MainWinMenus::editMenuExchange()
{
    Start();
    // Returns how many Edit menus the bar has and the last one found, so a single comparison shows
    // both that there is exactly one and whose it is.
    auto editMenusInBar = [this] {
        int n = 0;
        QMenu* shown = nullptr;
        for (QAction* a : form->menuBar()->actions())
            if (a->menu() && a->text() == "&Edit") {
                ++n;
                shown = a->menu();
            }
        return std::make_pair(n, shown);
    };
    QCOMPARE(editMenusInBar(), std::make_pair(1, form->FrameEditMenu()));
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    form->MdiArea()->setActiveSubWindow(note);
    QCOMPARE(editMenusInBar(), std::make_pair(1, note->EditMenu()));
    // The bar keeps its order: the Edit menu stands second.
    QCOMPARE(form->menuBar()->actions().at(1)->menu(), note->EditMenu());
    // The edit buttons run the window's own items.
    note->Editor()->setPlainText("cut me");
    note->Editor()->selectAll();
    // A disabled button ignores click, so the button is enabled by hand to test just the path from
    // the button to the note's editor.
    form->findChild<QToolButton*>("CutBtn")->setEnabled(true);
    form->findChild<QToolButton*>("CutBtn")->click();
    QCOMPARE(note->Editor()->toPlainText(), QString());
    note->SetModified(false);
    note->close();
    // The frame's own menu may come back only after further events following close, so the
    // comparison is repeated until it holds or times out.
    QTRY_COMPARE(editMenusInBar(), std::make_pair(1, form->FrameEditMenu()));
    QCOMPARE(form->menuBar()->actions().at(1)->menu(), form->FrameEditMenu());
}

void MainWinMenus::windowAndHelpMenus()
{
    Start();
    Open(Menu("WindowMenu"));
    QVERIFY(!Action("WindowTileItem")->isEnabled());
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    Open(Menu("WindowMenu"));
    QVERIFY(Action("WindowTileItem")->isEnabled());
    QVERIFY(Action("WindowCascadeItem")->isEnabled());
    QVERIFY(Action("WindowArrangeItem")->isEnabled());
    // The open windows follow the four fixed entries, each with a number as its shortcut before
    // the window title.
    QCOMPARE(Captions(Menu("WindowMenu"), 4), QStringList{"&1 New Note"});
    Open(Menu("HelpMenu"));
    QVERIFY(!Action("HelpStartItem")->isEnabled());
    // The file appears while the program is running; the item follows at the next opening of the
    // menu without a restart.
    WriteAll(dir->dir + "Startwise.rtf", "{\\rtf1 x}");
    Open(Menu("HelpMenu"));
    QVERIFY(Action("HelpStartItem")->isEnabled());
    QVERIFY(!Action("HelpStartPop3Item")->isEnabled());
}

void MainWinMenus::viewMenuByFiles()
{
    Start(false, true);
    Open(Menu("ViewMenu"));
    QVERIFY(!Action("ViewErrlogItem")->isEnabled());
    // The two files are treated differently: a missing errlog leaves its item visible but
    // disabled, while a missing type2.list hides its item.
    QVERIFY(!Action("ViewType2Item")->isVisible());
    WriteAll(dir->mixDir + "errlog", "Error: one\n");
    WriteAll(dir->mixDir + "type2.list", "list\n");
    Open(Menu("ViewMenu"));
    QVERIFY(Action("ViewErrlogItem")->isEnabled());
    QVERIFY(Action("ViewType2Item")->isVisible());
    Action("ViewErrlogItem")->trigger();
    auto* window = qobject_cast<workspace::TTextFileWin*>(form->ActiveChild());
    QVERIFY(window);
    QCOMPARE(window->FileName, dir->mixDir + "errlog");
}

void MainWinMenus::statusPanelWidth()
{
    Start();
    form->resize(500, 300);
    // The panels are laid out through events after the resize, so the first width is awaited. At
    // 500 pixels the first panel takes 350 and the second 50.
    QTRY_COMPARE(form->StatusPanel(0)->width(), 350);
    QCOMPARE(form->StatusPanel(1)->width(), 50);
}

void MainWinMenus::clipboardReceive_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("stored");
    // A sender line (Reply-To or From) together with To makes the text a message. The first two
    // rows also differ in their line ends, CR LF and LF, and both must be accepted.
    QTest::newRow("reply-to-and-to-is-mail")
        << "Reply-To: a@example.invalid\r\nTo: b@example.invalid\r\n\r\nhi" << true;
    QTest::newRow("from-and-to-is-mail") << "From: a@example.invalid\nTo: b@example.invalid\n\nhi" << true;
    QTest::newRow("prose-is-a-note") << "Dear diary,\nnothing happened." << false;
}

void MainWinMenus::clipboardReceive()
{
    QFETCH(QString, clip);
    QFETCH(bool, stored);
    Start(true); // "Re&ceive" is a POP3 plug-in item
    QGuiApplication::clipboard()->setText(clip);
    Open(Menu("ClipboardMenu"));
    QVERIFY(Action("ClipReceiveItem")->isEnabled());
    Action("ClipReceiveItem")->trigger();
    const TStringList inbox = Stored(Key({"Mailboxes", "inbox"}));
    if (stored) {
        QCOMPARE(inbox.Count(), 1);
        // The expected text passes through TStringList as well, so a clipboard text with LF line
        // ends is compared line by line and not by its line ends.
        QCOMPARE(Stored(Key({"Mailboxes", "inbox", inbox[0]})).Text(), TStringList(clip.toStdString()).Text());
        auto* in = qobject_cast<workspace::TMessageInWin*>(form->ActiveChild());
        QVERIFY(in);
        // Opened as new, now read: the window holds the renamed entry.
        QCOMPARE(in->DbKey, Key({"Mailboxes", "inbox", inbox[0]}));
        // Position 23 of an entry name holds the state: 'N' while the message is new, a blank once
        // it is read. EntryName keeps the name the message was opened under, while the database
        // already has the renamed one.
        QCOMPARE(in->EntryName[23], 'N');
        QCOMPARE(inbox[0][23], ' ');
        QCOMPARE(boxes->Count(), 0);
    } else {
        // Text that is not mail is refused with a box and not stored, but it is not lost: it opens
        // in a note window.
        QCOMPARE(inbox.Count(), 0);
        QCOMPARE(boxes->Boxes().at(0).caption, std::string("Can't Receive Clipboard"));
        QCOMPARE(boxes->Boxes().at(0).text, std::string("Clipboard does not appear to contain\nan email message!"));
        auto* window = workspace::AsTextWin(form->FindChildByCaption("Notes: Clipboard Contents..."));
        QVERIFY(window);
        QCOMPARE(window->Editor()->Lines().Text(), std::string("Dear diary,\r\nnothing happened.\r\n"));
    }
}

void MainWinMenus::addressInsertion_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("result");
    // The old To line goes together with its indented continuation line, and the new one takes its
    // place between Host and Subject.
    QTest::newRow("to-replaced-in-place") << "Host: h\nTo: old@x.invalid\n  more@x.invalid\nSubject: s\n\nbody"
                                          << "To: new@x.invalid"
                                          << "Host: h\nTo: new@x.invalid\nSubject: s\n\nbody";
    // With no Cc line to replace, the new lines go in before Subject, and the picked continuation
    // line moves with its header.
    QTest::newRow("cc-before-subject") << "To: a@x.invalid\nSubject: s\n\nbody"
                                       << "Cc: c@x.invalid\n  d@x.invalid"
                                       << "To: a@x.invalid\nCc: c@x.invalid\n  d@x.invalid\nSubject: s\n\nbody";
    // Without a Subject line the empty line that ends the headers is the next place.
    QTest::newRow("cc-before-separator") << "To: a@x.invalid\n\nbody"
                                         << "Cc: c@x.invalid"
                                         << "To: a@x.invalid\nCc: c@x.invalid\n\nbody";
    // Here Newsgroups stands before Subject, so the Bcc line goes in at the top.
    QTest::newRow("bcc-before-newsgroups") << "Newsgroups: alt.test\nSubject: s\n\nbody"
                                           << "Bcc: b@x.invalid"
                                           << "Bcc: b@x.invalid\nNewsgroups: alt.test\nSubject: s\n\nbody";
    // Neither Subject, Newsgroups nor an empty line is there to insert before, so the text stays
    // as it was.
    QTest::newRow("no-place-drops-them") << "To: a@x.invalid"
                                         << "Cc: c@x.invalid"
                                         << "To: a@x.invalid";
}

void MainWinMenus::addressInsertion()
{
    QFETCH(QString, editor);
    QFETCH(QString, picked);
    QFETCH(QString, result);
    Start();
    workspace::TTextEditor edit;
    edit.SetLines(TStringList(editor.toStdString()));
    workspace::InsertAddressLines(edit, TStringList(picked.toStdString()));
    // Both sides are brought to the same line ends by TStringList, so the rows can be written with
    // plain LF.
    QCOMPARE(QString::fromStdString(edit.Lines().Text()),
             QString::fromStdString(TStringList(result.toStdString()).Text()));
}

void MainWinMenus::bugReport_data()
{
    QTest::addColumn<bool>("pop3");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("result");
    const QString block = "It happened when I...\n\nI got an error message that said...\n\nVersion Info------------\n"
                          "Lanternwick .9b2\n";
    // The To and Subject lines are replaced, the block goes in after the first empty line, and the
    // template's own body follows it. Two empty lines end the result.
    QTest::newRow("template-with-body")
        << false << "To: someone\nSubject: hi\n\nbody"
        << "To: bugs@lanternwick.invalid,dev@lanternwick.invalid\nSubject: Bug Report\n\n" + block + "\nbody\n\n\n";
    // The headers are recognised in lower case and come out as To and Subject. With no empty line
    // in the template, the first of the empty lines added at the end serves as the separator, and
    // the block follows it.
    QTest::newRow("no-empty-line-uses-the-appended-one")
        << false << "to: x\nsubject: y"
        << "To: bugs@lanternwick.invalid,dev@lanternwick.invalid\nSubject: Bug Report\n\n" + block + "\n\n";
    // A template without a Subject line gets none. The plug-in's version line comes directly after
    // the program's own.
    QTest::newRow("pop3-version-line") << true << "To: x\n\nbody"
                                       << "To: bugs@lanternwick.invalid,dev@lanternwick.invalid\n\n" + block +
            "LWpop3      1.2t\n\nbody\n\n\n";
}

void MainWinMenus::bugReport()
{
    QFETCH(bool, pop3);
    QFETCH(QString, templ);
    QFETCH(QString, result);
    Start(pop3);
    const TStringList lines = workspace::BugReportLines(TStringList(templ.toStdString()));
    QCOMPARE(QString::fromStdString(lines.Text()), QString::fromStdString(TStringList(result.toStdString()).Text()));
}

void MainWinMenus::newNoteOpensAWindow()
{
    Start();
    QCOMPARE(form->MdiArea()->subWindowList().size(), 0);
    Action("FileNewNoteItem")->trigger();
    QVERIFY(form->FindChildByCaption("New Note"));
}

// The bar lets go of its highlighted title before a command's box.
void MainWinMenus::menuBarLetsGoBeforeABox()
{
    Start();
    QMenuBar* bar = form->menuBar();
    const QRect title = bar->actionGeometry(Menu("HelpMenu")->menuAction());
    // The mouse move is made by hand to highlight the Help title; the check after it makes sure
    // there is a highlight to let go of.
    QMouseEvent hover(QEvent::MouseMove, QPointF(title.center()), bar->mapToGlobal(QPointF(title.center())),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &hover);
    QCOMPARE(bar->activeAction(), Menu("HelpMenu")->menuAction());
    // A marker that is neither null nor a real action. The final check for null can pass only if
    // the wizard did open and the handler replaced it.
    QAction* highlighted = reinterpret_cast<QAction*>(1);
    // The update wizard is the command's window; leaving its first page asks nothing.
    OnModal<workspace::TUPDateLwDlg>([&](workspace::TUPDateLwDlg* wizard) {
        highlighted = bar->activeAction();
        wizard->reject();
    });
    // The wizard runs its own loop inside this call, so the handler has to be registered before
    // it.
    Action("HelpUpdateItem")->trigger();
    QCOMPARE(highlighted, static_cast<QAction*>(nullptr));
}

void MainWinMenus::typedUnstorableCharacterGoesToTheStatusLine_data()
{
    QTest::addColumn<bool>("inputMethod");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("named");
    QTest::newRow("key-chinese") << false << QString::fromUtf8("\xE4\xB8\xAD") << "U+4E2D";
    // This character takes two UTF-16 units in a QString, yet the message has to name it as one
    // code point.
    QTest::newRow("key-emoji") << false << QString::fromUtf8("\xF0\x9F\x98\x80") << "U+1F600";
    QTest::newRow("input-method-chinese") << true << QString::fromUtf8("\xE4\xB8\xAD") << "U+4E2D";
}

void MainWinMenus::typedUnstorableCharacterGoesToTheStatusLine()
{
    QFETCH(bool, inputMethod);
    QFETCH(QString, typed);
    QFETCH(QString, named);
    Start();
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    form->MdiArea()->setActiveSubWindow(note);
    note->Editor()->setPlainText("ok");
    // An input method delivers its text as a commit string without a key press, so the refusal has
    // to work on both ways into the editor.
    if (inputMethod) {
        QInputMethodEvent event;
        event.setCommitString(typed);
        QApplication::sendEvent(note->Editor(), &event);
    } else {
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(note->Editor(), &event);
    }
    QCOMPARE(note->Editor()->toPlainText(), QString("ok"));
    QCOMPARE(boxes->Count(), 0);
    QVERIFY2(form->StatusPanel(0)->text().contains("The character " + named + " cannot be stored"),
             qPrintable(form->StatusPanel(0)->text()));
    // A storable character still goes in.
    QKeyEvent fine(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
    // The editor inserts the text of the event, an e with an acute accent, and not the letter of
    // its key code.
    QApplication::sendEvent(note->Editor(), &fine);
    QCOMPARE(note->Editor()->toPlainText(), QString::fromUtf8("\xC3\xA9ok")); // the caret is at the start
}

void MainWinMenus::placedWindowsStayOnTheirArea()
{
    Start();
    form->resize(565, 350);
    // The getting-started window is larger than the client area.
    workspace::TGetStartWin* start = workspace::ShowDocument(LW_DIST_DIR "/Startwise.rtf");
    QVERIFY(start);
    // Makes sure the window really is too wide for the area; otherwise the position checked next
    // would prove nothing.
    QVERIFY(start->width() > form->MdiArea()->viewport()->width());
    QCOMPARE(start->pos(), QPoint(0, 0));
    // A dialog centred over a main window half off the screen stays on it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The main window now starts 400 pixels left of the screen area and 300 above it. Plain
    // centring would put the 300 by 200 dialog at about -268,-225 from the area's corner, so it
    // has to be moved back in.
    form->move(area.left() - 400, area.top() - 300);
    QDialog dialog;
    dialog.resize(300, 200);
    core::CenterOver(&dialog, form);
    QVERIFY(area.contains(dialog.frameGeometry().topLeft()));
    // The right edge would be at 900 + 200 = 1100, 100 too far, so x becomes 800; the bottom would
    // be at 800, 50 too far, so y becomes 650.
    QCOMPARE(core::KeptOnArea(QRect(900, 700, 200, 100), QRect(0, 0, 1000, 750)), QPoint(800, 650));
    // At 2000 the rectangle is wider than the area, so it cannot fit; the left edge wins and x
    // becomes 0, while y already fits and stays 10.
    QCOMPARE(core::KeptOnArea(QRect(-50, 10, 2000, 100), QRect(0, 0, 1000, 750)), QPoint(0, 10));
}

// The tests make real windows in this process, so the main function has to create a full
// QApplication.
QTEST_MAIN(MainWinMenus)
#include "mainwin_menus_test.moc"
