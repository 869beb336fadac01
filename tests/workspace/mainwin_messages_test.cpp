// Every message of the main window through Dispatch, with the real database
// on a temporary program directory, and the POP3 test plug-in calling the
// interface from inside GetPop3Mail.
#include "mainwin_fixture.h"

#include "workspace/mail/MBoxWin.h"
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainPeers.h"
#include "workspace/main/MainMessages.h"
#include "workspace/text/NoteWin.h"

#include "core/DbPath.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "core/THeaderManager.h"
#include "platform/LockedFile.h"
#include "tests/common/Responders.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <dlfcn.h>

using namespace mainwin_test;
using platform::TStringList;
using workspace::TMainForm;
using workspace::TMessage;

namespace {

// Joins the names into one database key. The same entry can be reached by writing 0xFF between the
// names by hand, as the plug-in messages do: "Plug", "new", "entry" here is Plug 0xFF new 0xFF
// entry in dbAccess.
std::string Key(std::initializer_list<std::string> names) { return core::JoinKey(names); }

// Reads the database file directly, not through the form, so a check sees what really reached the
// disk. The key of an entry gives its lines; the key of a folder, such as Mailboxes/inbox, gives
// the names of the entries below it.
TStringList Stored(const std::string& key)
{
    TStringList lines;
    core::ReadDbStrings(lines, key, core::MainDbFile());
    return lines;
}

// Second 59 is deliberate: moving the time on by one second must carry into the minute, which the
// twins test relies on.
core::LocalTime FixedTime() { return {.year = 2026, .month = 3, .day = 14, .hour = 9, .minute = 26, .second = 59}; }

} // namespace

// Each test, and each data row, gets its own program directory and database from init. The form is
// made by the test itself through Start, because the plug-in has to be in place before the form is
// constructed.
class MainWinMessages : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unknownNumbersGiveZero_data();
    void unknownNumbersGiveZero();
    void caretPos_data();
    void caretPos();
    void statsDue_data();
    void statsDue();
    void statsDueRecordsInCLocale();
    void queueButtonsFollowQueues();
    void editState();
    void updateOnSendMessages();
    void statusText();
    void setCursor();
    void storeInbox();
    void storeInboxKeepsTwinsAndSplitsNothing();
    void pop3LogKeepsSixteenAndMasks();
    void dbAccess();
    void popAccounts();
    void sendNowWithWindowGone();
    void sendNowClosesWindowWhenQueued();
    void insertFileName_data();
    void insertFileName();
    void openInboxSelectsFirstNew();
    void pop3PluginCallsEveryOperation();
    void pop3PluginMissing();

private:
    void Start(bool withPlugin = false);
    // Runs the handler synchronously and returns its result, unlike PostToMain, which leaves the
    // message in the event queue.
    intptr_t Send(int msg, intptr_t w = 0, intptr_t l = 0) { return form->Perform(msg, w, l); }
    // Looks up by object name, so renaming an action in the form breaks these tests at run time
    // and not at compile time.
    QAction* Action(const char* name) { return form->findChild<QAction*>(name); }
    QToolButton* Button(const char* name) { return form->findChild<QToolButton*>(name); }

    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    // Owned by the test: Start creates it and cleanup deletes it.
    TMainForm* form = nullptr;
};

// Leaves form null. The box responder is in place before a form exists, so it also covers boxes
// raised during the start.
void MainWinMessages::init()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    boxes = std::make_unique<platform::BoxResponder>();
}

void MainWinMessages::Start(bool withPlugin)
{
    // The copy comes before the form is constructed, since the plug-in is expected to be loaded by
    // the time the start is over. QFile::copy refuses to overwrite, which the fresh directory
    // makes irrelevant.
    if (withPlugin)
        QVERIFY(QFile::copy(POP3TEST_PLUGIN, QString::fromStdString(dir->dir + "LWpop3.so")));
    form = new TMainForm;
    QCOMPARE(form->Started(), TMainForm::StartResult::Run);
    // The start made the shared header manager; again, on a fixed clock.
    core::CreateSharedHeaderManager(FixedTime);
    // Shown because isVisible on a child window is true only when its parents are shown as well;
    // the send-now tests depend on it.
    form->show();
}

// Takes things down from the user to the used: the form first, then the modules, and the directory
// holding the database and the plug-in last. It also runs after a failed test, where form may
// still be null; deleting null does nothing.
void MainWinMessages::cleanup()
{
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    boxes.reset();
    dir.reset();
}

// Qt Test runs the function of the same name without _data once for each row, with init and
// cleanup around every run.
void MainWinMessages::unknownNumbersGiveZero_data()
{
    QTest::addColumn<int>("msg");
    QTest::newRow("wm-user-13") << workspace::WM_USER + 13;
    QTest::newRow("wm-user-14") << workspace::WM_USER + 14;
    QTest::newRow("wm-user-23") << workspace::WM_USER + 23;
    QTest::newRow("wm-user") << workspace::WM_USER;
}

void MainWinMessages::unknownNumbersGiveZero()
{
    QFETCH(int, msg);
    Start();
    // Both parameters are 1, so the zero cannot be an echo of either of them.
    QCOMPARE(Send(msg, 1, 1), intptr_t(0));
}

void MainWinMessages::caretPos_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("shown");
    // The message carries the column first, but the panel shows the line first: 7 and 3 become
    // "3/7".
    QTest::newRow("line-3-column-7") << 7 << 3 << "3/7";
    QTest::newRow("first") << 1 << 1 << "1/1";
    QTest::newRow("inactive-twelve-blanks") << -1 << -1 << QString(12, ' ');
}

void MainWinMessages::caretPos()
{
    QFETCH(int, column);
    QFETCH(int, line);
    QFETCH(QString, shown);
    Start();
    Send(workspace::UM_CARETPOS, column, line);
    QCOMPARE(form->StatusPanel(1)->text(), shown);
}

// Each row is the answer to "is an update due?" for one pair of settings. The minutes and the last
// time are stored as text, so the rows also cover text that cannot be read as a number.
void MainWinMessages::statsDue_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("due");
    // now is 45000.5; 45 minutes are exactly 0.03125 days.
    QTest::newRow("item-unchecked") << false << "0"
                                    << "" << 0;
    QTest::newRow("never-updated") << true << "45"
                                   << "" << 1;
    // 45000.5 - 45000.46875 = 0.03125 = 45/1440. That is 1/32, which a double holds exactly, so
    // the row tests the limit itself: an age equal to the minimum is already due.
    QTest::newRow("exactly-45-minutes-old") << true << "45"
                                            << "45000.46875" << 1;
    // 46/1440 is about 0.03194, more than the age of 0.03125, so one minute more in the setting
    // turns the answer to 0.
    QTest::newRow("45-of-46-minutes") << true << "46"
                                      << "45000.46875" << 0;
    // The last update is 0.01 days, or 14.4 minutes, old, which the 45 minutes of the other rows
    // would hold back.
    QTest::newRow("zero-minutes-always-due") << true << "0"
                                             << "45000.49" << 1;
    QTest::newRow("empty-minutes-always-due") << true << ""
                                              << "45000.49" << 1;
    // Same age as the row with 46. If the leading digits were accepted the answer would be 0, so 1
    // shows that the whole text has to be a number.
    QTest::newRow("minutes-not-a-number-always-due") << true << "46x"
                                                     << "45000.46875" << 1;
    QTest::newRow("garbage-time-counts-as-never") << true << "45"
                                                  << "yesterday" << 1;
    // Read with a decimal comma this would be 14.4 minutes ago and not due. The answer 1 shows
    // that only the point is accepted, even for a value written under another locale.
    QTest::newRow("locale-comma-unreadable-is-due") << true << "45"
                                                    << "45000,49" << 1;
}

void MainWinMessages::statsDue()
{
    QFETCH(bool, checked);
    QFETCH(QString, minutes);
    QFETCH(QString, last);
    QFETCH(int, due);
    Start();
    // Replaced after the start, as are the settings below, so the handler has to look at them when
    // the message arrives.
    form->Peers().daysClock = [] { return 45000.5; };
    core::PutSetting("StatsMinUpdates", minutes.toStdString());
    core::PutSetting("LastStatsTime", last.toStdString());
    QAction* item = Action("ToolsUpdateOnSendItem");
    item->setChecked(checked);
    // A first parameter of 0 only asks; 1 records the current time as the last update.
    QCOMPARE(Send(workspace::UM_STATSDUE, 0), intptr_t(due));
    // Recording only happens while the item is checked.
    Send(workspace::UM_STATSDUE, 1);
    QCOMPARE(QString::fromStdString(core::GetSetting("LastStatsTime", "")), checked ? QString("45000.5") : last);
}

// German writes a decimal comma, so a conversion that followed the default locale would store a
// text that ReadDays could not read back.
void MainWinMessages::statsDueRecordsInCLocale()
{
    Start();
    QLocale::setDefault(QLocale(QLocale::German));
    form->Peers().daysClock = [] { return 45000.123456789012345; };
    Action("ToolsUpdateOnSendItem")->setChecked(true);
    Send(workspace::UM_STATSDUE, 1);
    // Restored before the comparisons, because a failing QCOMPARE leaves the function at once and
    // would otherwise carry the German default into later tests.
    QLocale::setDefault(QLocale::c());
    // 15 significant digits, a point whatever the locale.
    QCOMPARE(core::GetSetting("LastStatsTime", ""), std::string("45000.123456789"));
    QCOMPARE(workspace::ReadDays("45000.123456789"), 45000.123456789);
}

// Changing the database alone does not touch the buttons. Each message makes one of them look at
// its own queue again.
void MainWinMessages::queueButtonsFollowQueues()
{
    Start();
    QToolButton* queue = Button("OpenQueueBtn");
    QToolButton* problems = Button("OpenProbsBtn");
    QVERIFY(!queue->isEnabled());
    QVERIFY(!problems->isEnabled());
    TStringList one("Word-Wrap: 70\r\nTo: a@b.invalid\r\n");
    core::WriteDbStrings(Key({"Mail Queue", "m1"}), &one, core::MainDbFile());
    core::WriteDbStrings(Key({"Problems Queue", "p1"}), &one, core::MainDbFile());
    Send(workspace::UM_QUEUECHANGED);
    QVERIFY(queue->isEnabled());
    // The problems entry is already stored here, yet its button stays disabled until its own
    // message is sent.
    QVERIFY(!problems->isEnabled());
    Send(workspace::UM_PROBLEMSCHANGED);
    QVERIFY(problems->isEnabled());
    // A null list deletes the entry, which leaves the mail queue empty; an empty list would store
    // an entry without lines.
    core::WriteDbStrings(Key({"Mail Queue", "m1"}), nullptr, core::MainDbFile());
    Send(workspace::UM_QUEUECHANGED);
    QVERIFY(!queue->isEnabled());
}

// The first parameter tells whether a text window is active, the second is non-zero when text is
// selected. Cut and Copy need both, while Paste needs the window and text on the clipboard.
void MainWinMessages::editState()
{
    Start();
    QGuiApplication::clipboard()->setText("clip");
    Send(workspace::UM_EDITSTATE, 1, 0);
    QVERIFY(!Button("CutBtn")->isEnabled());
    QVERIFY(!Button("CopyBtn")->isEnabled());
    QVERIFY(Button("PasteBtn")->isEnabled());
    Send(workspace::UM_EDITSTATE, 1, 5);
    QVERIFY(Button("CutBtn")->isEnabled());
    QVERIFY(Button("CopyBtn")->isEnabled());
    // The clipboard is read while the message is handled, so the same parameters now give a
    // different state for Paste.
    QGuiApplication::clipboard()->clear();
    Send(workspace::UM_EDITSTATE, 1, 5);
    QVERIFY(!Button("PasteBtn")->isEnabled());
    // The selection of 5 is passed on purpose: without a text window it must count for nothing.
    Send(workspace::UM_EDITSTATE, 0, 5);
    QVERIFY(!Button("CutBtn")->isEnabled());
    QVERIFY(!Button("CopyBtn")->isEnabled());
    QVERIFY(!Button("PasteBtn")->isEnabled());
    // Without a text window the File menu is in its "no window" state.
    QCOMPARE(Action("FileSendMessageItem")->text(), QString("Send &Mail Now"));
    QVERIFY(!Action("FileSendMessageItem")->isEnabled());
    // With mail in the queue the same menu item turns into the command for sending the queue, and
    // is enabled although no text window is open.
    TStringList one("To: a@b.invalid\r\n");
    core::WriteDbStrings(Key({"Mail Queue", "m1"}), &one, core::MainDbFile());
    Send(workspace::UM_EDITSTATE, 0, 0);
    QCOMPARE(Action("FileSendMessageItem")->text(), QString("Send Queued &Messages"));
    QVERIFY(Action("FileSendMessageItem")->isEnabled());
    QVERIFY(!Action("FileSaveItem")->isEnabled());
    QVERIFY(!Action("FilePrintItem")->isEnabled());
}

// The menu item and the check box show one state and must move together, both when enabled and
// when checked.
void MainWinMessages::updateOnSendMessages()
{
    Start();
    QAction* item = Action("ToolsUpdateOnSendItem");
    auto* box = form->findChild<QCheckBox*>("UpdateStatsBox");
    Send(workspace::UM_ENABLEUPDATEONSEND, 1);
    QVERIFY(item->isEnabled());
    QVERIFY(box->isEnabled());
    Send(workspace::UM_ENABLEUPDATEONSEND, 0);
    QVERIFY(!item->isEnabled());
    QVERIFY(!box->isEnabled());
    // Without Mixmaster the item starts unchecked; the message runs its command.
    QVERIFY(!item->isChecked());
    // Goes through the item's command and does not merely set the check mark, which is why the
    // setting is expected to be written too.
    Send(workspace::UM_SETUPDATEONSEND, 1);
    QVERIFY(item->isChecked());
    QVERIFY(box->isChecked());
    QCOMPARE(core::GetSetting("UpdateOnSend", ""), std::string("1"));
    Send(workspace::UM_SETUPDATEONSEND, 7); // same state: nothing runs
    QVERIFY(item->isChecked());
    Send(workspace::UM_SETUPDATEONSEND, 0);
    QVERIFY(!item->isChecked());
    QVERIFY(!box->isChecked());
    QCOMPARE(core::GetSetting("UpdateOnSend", ""), std::string("0"));
}

void MainWinMessages::statusText()
{
    Start();
    // TextParam passes the text as a number in the second parameter; ParamText is the way back.
    Send(workspace::UM_STATUSTEXT, 0, workspace::TextParam("Note saved"));
    QCOMPARE(form->StatusPanel(0)->text(), QString("Note saved"));
    // A non-zero first parameter clears the panel whatever text comes with it.
    Send(workspace::UM_STATUSTEXT, 1, workspace::TextParam("not shown"));
    QCOMPARE(form->StatusPanel(0)->text(), QString());
}

void MainWinMessages::setCursor()
{
    Start();
    Send(workspace::UM_SETCURSOR, -11);
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    // A number without a matching cursor falls back to the arrow.
    Send(workspace::UM_SETCURSOR, 12345);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    // The wait cursor is set again first; otherwise the arrow checked below could be left over
    // from the unknown number.
    Send(workspace::UM_SETCURSOR, -11);
    Send(workspace::UM_SETCURSOR, 0);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
}

// The result tells the plug-in whether the message was filed, so 1 may be given only when the
// entry is really in the database.
void MainWinMessages::storeInbox()
{
    Start();
    const char* message = "From: Alice <alice@example.invalid>\r\nTo: bob@example.invalid\r\n"
                          "Subject: hello\r\n\r\nbody\r\n";
    QCOMPARE(Send(workspace::UM_STOREINBOX, 0, workspace::TextParam(message)), intptr_t(1));
    const TStringList names = Stored(Key({"Mailboxes", "inbox"}));
    QCOMPARE(names.Count(), 1);
    const std::string name = names[0];
    // The entry name opens with the time from FixedTime and a blank, 20 characters together. The
    // five after it end with the status, here N for a new message, between the bytes 0xA8 and
    // 0xAD.
    QCOMPARE(name.substr(0, 20), std::string("2026-03-14 09:26:59 "));
    QCOMPARE(name.substr(20, 5), std::string("<-\xA8N\xAD"));
    // Both sides go through TStringList, so the comparison is by lines and does not depend on how
    // the text ended.
    QCOMPARE(Stored(Key({"Mailboxes", "inbox", name})).Text(), TStringList(message).Text());
    // An empty text stores nothing, so it is not answered "stored".
    QCOMPARE(Send(workspace::UM_STOREINBOX, 0, workspace::TextParam("")), intptr_t(0));
    // A null text parameter is treated like an empty text.
    QCOMPARE(Send(workspace::UM_STOREINBOX, 0, 0), intptr_t(0));
    QCOMPARE(Stored(Key({"Mailboxes", "inbox"})).Count(), 1);

    // A message that could not be filed is answered 0, so the plug-in keeps
    // it on the server.
    {
        // Holding the file open for writing keeps the handler from storing. The block ends before
        // the next Stored, which needs the file released.
        platform::TLockedFile held(core::MainDbFile(), platform::TLockedFile::Mode::OpenReadWrite);
        QCOMPARE(Send(workspace::UM_STOREINBOX, 0, workspace::TextParam(message)), intptr_t(0));
        QCOMPARE(Send(workspace::UM_STOREINBOX, 0, workspace::TextParam("")), intptr_t(0));
    }
    QCOMPARE(Stored(Key({"Mailboxes", "inbox"})).Count(), 1);
}

// Entry names must be unique within the folder. Equal messages at the same clock time would get
// equal names, and the later one would replace the earlier.
void MainWinMessages::storeInboxKeepsTwinsAndSplitsNothing()
{
    Start();
    const char* message = "From: a@example.invalid\r\nTo: b@example.invalid\r\nSubject: same\r\n\r\nx\r\n";
    Send(workspace::UM_STOREINBOX, 0, workspace::TextParam(message));
    Send(workspace::UM_STOREINBOX, 0, workspace::TextParam(message));
    Send(workspace::UM_STOREINBOX, 0, workspace::TextParam(message));
    TStringList names = Stored(Key({"Mailboxes", "inbox"}));
    QCOMPARE(names.Count(), 3);
    QCOMPARE(names[0].substr(0, 19), std::string("2026-03-14 09:26:59"));
    // A taken name is avoided by moving the time on a second: 09:26:59, then 09:27:00, then
    // 09:27:01. The rest of the name stays the same.
    QCOMPARE(names[1].substr(0, 19), std::string("2026-03-14 09:27:00"));
    QCOMPARE(names[2].substr(0, 19), std::string("2026-03-14 09:27:01"));
    QCOMPARE(names[1].substr(19), names[0].substr(19));

    // A 0xFF in a remote subject makes no folder below inbox.
    const char* split = "From: a@example.invalid\r\nTo: b@example.invalid\r\nSubject: a\xFF"
                        "b\r\n\r\ny\r\n";
    Send(workspace::UM_STOREINBOX, 0, workspace::TextParam(split));
    names = Stored(Key({"Mailboxes", "inbox"}));
    QCOMPARE(names.Count(), 4);
    // 0xFF separates the parts of a key, so it may not appear in a name. The message text itself
    // keeps the byte, as the next check shows.
    QVERIFY(names[3].find('\xFF') == std::string::npos);
    QCOMPARE(Stored(Key({"Mailboxes", "inbox", names[3]})).Text(), TStringList(split).Text());
}

// Storing a transcript also trims the folder to 16 entries, and commands that carry credentials
// are masked before anything is written.
void MainWinMessages::pop3LogKeepsSixteenAndMasks()
{
    Start();
    // Twenty entries plus the new one make 21, so the five oldest, "log 00" to "log 04", have to
    // go and "log 05" becomes the first. The zero padding keeps name order and age order the same.
    for (int i = 0; i < 20; ++i) {
        TStringList log("old log " + std::to_string(i));
        char name[32];
        std::snprintf(name, sizeof name, "log %02d", i);
        core::WriteDbStrings(Key({"Pop3Log", name}), &log, core::MainDbFile());
    }
    form->Peers().pop3.logClock = [] { return QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7)); };
    // PASS, APOP and AUTH are recognised in either case, and everything after the command becomes
    // eight stars, the user name of APOP included. USER lines stay readable. PASSWORD is left
    // alone because the command has to match as a whole word.
    Send(workspace::UM_POP3LOG, 0,
         workspace::TextParam(
             "+OK ready\r\nUSER bob\r\nPASS hunter2\r\napop bob 1f2e3d\r\nAUTH PLAIN AGJvYgBodW50ZXIy\r\n"
             "PASSWORD is a word\r\nQUIT done"));
    const TStringList names = Stored("Pop3Log");
    QCOMPARE(names.Count(), 16);
    QCOMPARE(names[0], std::string("log 05"));
    // The entry is named after the time from logClock, the weekday and the last line of the
    // transcript.
    const std::string newest = "Mar 14, 2026 09:05:07 (Sat) QUIT done";
    QCOMPARE(names[15], newest);
    const TStringList log = Stored(Key({"Pop3Log", newest}));
    QCOMPARE(log.Text(),
             std::string("+OK ready\r\nUSER bob\r\nPASS ********\r\napop ********\r\n"
                         "AUTH ********\r\nPASSWORD is a word\r\nQUIT done\r\n"));
    // An empty transcript has no last line to name it: nothing is stored.
    Send(workspace::UM_POP3LOG, 0, workspace::TextParam(""));
    // The empty transcript has not pushed out an older entry either.
    QCOMPARE(Stored("Pop3Log").Count(), 16);
}

// The first line of the text is the key and the lines after it are the content. A first parameter
// of 2 writes and 1 reads.
void MainWinMessages::dbAccess()
{
    Start();
    // The literal is split before "entry" because e is a hexadecimal digit and would be taken into
    // the \xFF escape; the n of "new" is not.
    QCOMPARE(Send(workspace::UM_DBACCESS, 2,
                  workspace::TextParam("Plug\xFFnew\xFF"
                                       "entry\r\none\r\ntwo")),
             intptr_t(1));
    QCOMPARE(Stored(Key({"Plug", "new", "entry"})).Text(), std::string("one\r\ntwo\r\n"));
    // The result is a pointer to text carried as a number. Copying it into a std::string at once
    // keeps the text independent of the messages that follow.
    auto read = [this](const char* text) {
        return std::string(workspace::ParamText(Send(workspace::UM_DBACCESS, 1, workspace::TextParam(text))));
    };
    QCOMPARE(read("Plug\xFFnew\xFF"
                  "entry"),
             std::string("one\r\ntwo\r\n"));
    // Reading a folder gives the names below it, one on each line; a key that does not exist gives
    // an empty text.
    QCOMPARE(read("Plug\xFFnew"), std::string("entry\r\n"));
    QCOMPARE(read("Plug\xFFmissing"), std::string());
    // No line at all: nothing read or written.
    QCOMPARE(Send(workspace::UM_DBACCESS, 1, workspace::TextParam("")), intptr_t(0));
    // A write with only a key stores an empty entry.
    Send(workspace::UM_DBACCESS, 2,
         workspace::TextParam("Plug\xFFnew\xFF"
                              "entry"));
    // No lines, but the name is still listed in the folder: an empty entry is different from a
    // deleted one.
    QCOMPARE(Stored(Key({"Plug", "new", "entry"})).Count(), 0);
    QCOMPARE(read("Plug\xFFnew"), std::string("entry\r\n"));
    // A write that fails is answered 0, so the plug-in can tell the user.
    {
        platform::TLockedFile held(core::MainDbFile(), platform::TLockedFile::Mode::OpenReadWrite);
        QCOMPARE(Send(workspace::UM_DBACCESS, 2,
                      workspace::TextParam("Plug\xFFnew\xFF"
                                           "other\r\nx")),
                 intptr_t(0));
    }
    // Read after the lock is gone: the refused write left no "other" behind.
    QCOMPARE(read("Plug\xFFnew"), std::string("entry\r\n"));
}

// Calls the handler method directly with its own TMessage, so the answer is taken from Result.
// Here 1 writes, a message left at its defaults reads, and another number does neither and answers
// 0.
void MainWinMessages::popAccounts()
{
    Start();
    TMessage write;
    write.WParam = 1;
    write.LParam = workspace::TextParam("acct one\r\nacct two");
    form->AccessPopAccounts(write);
    QCOMPARE(Stored("Pop Accounts").Text(), std::string("acct one\r\nacct two\r\n"));
    TMessage read;
    form->AccessPopAccounts(read);
    QCOMPARE(std::string(workspace::ParamText(read.Result)), std::string("acct one\r\nacct two\r\n"));
    TMessage other;
    other.WParam = 5;
    form->AccessPopAccounts(other);
    QCOMPARE(other.Result, intptr_t(0));
}

// The message is posted, so the window it names can be gone by the time it is handled. The handler
// must not use the pointer before it knows the window still exists, and the queued mail has to be
// sent all the same.
void MainWinMessages::sendNowWithWindowGone()
{
    Start();
    TStringList one("To: a@b.invalid\r\n");
    core::WriteDbStrings(Key({"Mail Queue", "m1"}), &one, core::MainDbFile());
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    // Converted to QWidget* before it becomes a number, because with several base classes the
    // address of the QWidget part can differ from that of the note.
    workspace::PostToMain(workspace::UM_SENDNOW, 0, reinterpret_cast<intptr_t>(static_cast<QWidget*>(note)));
    delete note;
    // Only here is the message delivered, after the note has been deleted.
    QCoreApplication::processEvents();
    auto* timer = form->findChild<QTimer*>("SendTimer");
    QVERIFY(timer->isActive());
    // Stopped so that no sending starts while the test is being taken down.
    timer->stop();
}

void MainWinMessages::sendNowClosesWindowWhenQueued()
{
    Start();
    auto* timer = form->findChild<QTimer*>("SendTimer");
    // A QPointer turns null when the window is destroyed, which lets the test watch for the
    // deletion without touching a dead object.
    QPointer<workspace::TNoteWin> note = new workspace::TNoteWin(form);
    form->AddChild(note);
    const intptr_t l = reinterpret_cast<intptr_t>(static_cast<QWidget*>(note.data()));
    // Nothing is queued yet, so closing the window now would lose what the user wrote; neither the
    // close nor the timer may happen.
    Send(workspace::UM_SENDNOW, 0, l); // empty queue: the window stays
    QVERIFY(note && note->isVisible());
    QVERIFY(!timer->isActive());
    TStringList one("To: a@b.invalid\r\n");
    core::WriteDbStrings(Key({"Mail Queue", "m1"}), &one, core::MainDbFile());
    Send(workspace::UM_SENDNOW, 0, l);
    // The window may be deleted only once control is back in the event loop, so the check keeps
    // processing events until the pointer is null.
    QTRY_VERIFY(!note);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 300);
    timer->stop();
}

void MainWinMessages::insertFileName_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("chosen-replaces-selection") << true;
    QTest::newRow("cancelled-leaves-text") << false;
}

void MainWinMessages::insertFileName()
{
    QFETCH(bool, chosen);
    Start();
    // Answers the file prompts in place of the user and records how each was opened.
    testutil::TFileAnswers files;
    // No text window active: no prompt.
    Send(workspace::UM_INSERTFILENAME);
    QCOMPARE(files.Count(), 0);
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    // The message names no window; the text goes to the active one.
    form->MdiArea()->setActiveSubWindow(note);
    note->Editor()->setPlainText("abcdef");
    QTextCursor cursor = note->Editor()->textCursor();
    cursor.setPosition(2);
    // Moving to 4 while the anchor stays at 2 selects "cd". The cursor is a copy, so it takes
    // effect only when handed back with setTextCursor.
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    note->Editor()->setTextCursor(cursor);
    // The answer has to be ready before the message is sent, because the prompt opens and returns
    // inside Send.
    if (chosen)
        files.Answer(dir->dir + "LW.ini");
    else
        files.Cancel();
    Send(workspace::UM_INSERTFILENAME);
    QCOMPARE(files.Count(), 1);
    QCOMPARE(files.Last().directory, dir->dir);
    QCOMPARE(files.Last().filter, std::string("All files (*)"));
    QCOMPARE(files.Last().owner, static_cast<QWidget*>(form));
    // A chosen path replaces "cd" and leaves "ab" and "ef" around it; after a cancel the selected
    // text is still there.
    const std::string after = chosen ? "ab" + dir->dir + "LW.inief" : "abcdef";
    QCOMPARE(note->Editor()->toPlainText(), QString::fromStdString(after));
}

// Opening the inbox should put the user on the first of the latest new messages, not on an older
// one that was left unread.
void MainWinMessages::openInboxSelectsFirstNew()
{
    Start();
    // The trailing run of new messages starts at row 3; row 1 is new too.
    TStringList names;
    // Grid rows count from 1, so these are rows 1 to 4: new, not new, new, new. Going back from
    // the end, the run of new ones reaches row 3 and is stopped by row 2.
    for (const char* status : {"N", " ", "N", "N"}) {
        const std::string name = std::string("2026-12-26 10:0") + std::to_string(names.Count()) + ":00 <-\xA8" +
            status +
            "\xAD"
            "a@example.invalid\xAD"
            "hello\xAD" +
            "12";
        names.Add(name);
        TStringList text("From: a@example.invalid\r\n\r\nhi");
        core::WriteDbStrings(core::JoinKey({"Mailboxes", "inbox", name}), &text, core::MainDbFile());
    }
    // Drops boxes from the start, so the count below belongs to opening the inbox alone.
    boxes->Clear();
    Send(workspace::UM_OPENINBOX);
    QCOMPARE(boxes->Count(), 0);
    auto* inbox = workspace::FindMailboxWindow("inbox");
    QVERIFY(inbox);
    const workspace::TMailSelection& sel = inbox->Grid()->Selection();
    // The current row and the selection are kept separately; both have to be on row 3, with no
    // other row selected.
    QCOMPARE(sel.current, 3);
    QCOMPARE(sel.SelectedCount(), 1);
    QVERIFY(sel.flags[3]);
}

void MainWinMessages::pop3PluginCallsEveryOperation()
{
    Start(true);
    QVERIFY(core::Pop3PluginLoaded());
    QCOMPARE(core::CallGetPop3Name().value_or("(null)"), std::string("LWpop3 test plug-in"));
    QCOMPARE(core::CallGetPop3Version().value_or("(null)"), std::string("1.2t"));
    // Mode 0 makes the plug-in call the interface from inside this call, so the handlers run
    // nested and their answers go into its report.
    core::CallGetPop3Mail(form, form, 0);
    // Looked up in the module the program has already loaded, so the report comes from the same
    // copy that made the calls.
    auto reportFn = reinterpret_cast<const char* (*)()>(dlsym(core::Pop3Module(), "Pop3TestReport"));
    QVERIFY(reportFn);
    const std::string report = reportFn();
    // Of the three attempts to store a message two are answered 1, which agrees with the two inbox
    // entries counted below.
    QCOMPARE(report,
             std::string("accounts=ok\n"
                         "storeinbox-slot=1\n"
                         "storeinbox-1=1\n"
                         "storeinbox-2=0\n"
                         "openinbox=0\n"
                         "pop3log=0\n"
                         "dbaccess-read=uidl-1\r\nuidl-2\r\n\n"
                         "dbaccess-folder=seen\r\n\n"
                         "setcursor=0\n"
                         "setupdateonsend=0\n"
                         "mixerrlog=0\n"
                         "nop=0\n"
                         "securenow=0\n"));
    // What the calls left behind, read independently of the plug-in.
    QCOMPARE(Stored("Pop Accounts").Text(), std::string("user bob\r\npass hunter2\r\n"));
    const TStringList inbox = Stored(Key({"Mailboxes", "inbox"}));
    QCOMPARE(inbox.Count(), 2); // the same message twice, under two names
    const TStringList logs = Stored("Pop3Log");
    QCOMPARE(logs.Count(), 1);
    // IndexOf is negative when a line is missing, so this pair proves that the masked line is
    // there and the plain one is not.
    QVERIFY(Stored(Key({"Pop3Log", logs[0]})).IndexOf("PASS ********") >= 0);
    QVERIFY(Stored(Key({"Pop3Log", logs[0]})).IndexOf("PASS hunter2") < 0);
    QCOMPARE(form->StatusPanel(1)->text(), QString("3/7"));
    QVERIFY(Action("ToolsUpdateOnSendItem")->isChecked());
    // Mode 1 is the accounts dialog.
    core::CallGetPop3Mail(form, form, 1);
    // The report holds only this line, so it covers the latest call and does not add to the
    // earlier one.
    QCOMPARE(std::string(reportFn()), std::string("accounts-dialog\n"));
}

// Without the plug-in the wrappers answer with an empty optional or do nothing, so callers need no
// check of their own. The command for checking mail is hidden, while the SMTP log, which does not
// depend on the plug-in, stays.
void MainWinMessages::pop3PluginMissing()
{
    Start(false);
    QVERIFY(!core::Pop3PluginLoaded());
    QVERIFY(!core::CallGetPop3Name().has_value());
    QVERIFY(!core::CallGetPop3Version().has_value());
    core::CallGetPop3Mail(form, form, 0); // nothing happens
    QVERIFY(!Action("FileCheckMailItem")->isVisible());
    QVERIFY(Action("FileSmtpLogItem")->isVisible());
}

// Supplies main with the application object that the widgets need. The moc file is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MainWinMessages)
#include "mainwin_messages_test.moc"
