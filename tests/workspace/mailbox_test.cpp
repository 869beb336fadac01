// The mailbox store, the list's cells and selection, and the mailbox window.
#include "compose_fixture.h"

#include "../core/dbtest.h"
#include "core/Wiper.h"
#include "workspace/mail/MsgInWin.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/main/MainMessages.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/PicBoxDlg.h"
#include "platform/Cp1252.h"
#include "platform/Names.h"

#include <QAction>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <functional>
#include <regex>

using namespace compose_test;
using workspace::TMailSelection;

namespace {

// Each entry's record offset as the independent decoder reads the tree,
// in folder order, for the names under one mailbox.
std::vector<std::pair<std::string, std::string>> Offsets(const std::string& box)
{
    // The tree text is read by indentation: four spaces start a mailbox line, six spaces an entry
    // line. The pairs come out in file order, so the index in the result is the entry's position
    // in the folder.
    std::vector<std::pair<std::string, std::string>> out;
    const std::string tree = dbtest::Tree(core::MainDbFile());
    std::istringstream in(tree);
    std::string line, current;
    bool inside = false;
    // The first group is greedy and runs to the last ": entry @" on the line, so the colons in an
    // entry's own time, such as 10:00:00, do not cut the name short.
    const std::regex entry(R"(^      (.*): entry @(\d+))");
    while (std::getline(in, line)) {
        // A line with four spaces but not six opens a mailbox and decides whether the entries
        // after it count. The ": " after the name keeps a box "work" from matching one called
        // "workshop".
        if (line.rfind("    ", 0) == 0 && line.rfind("      ", 0) != 0)
            inside = line.find("    " + box + ": ") == 0;
        std::smatch m;
        if (inside && std::regex_search(line, m, entry))
            out.emplace_back(m[1], m[2]);
    }
    return out;
}

// Stored under a second name, used where the text read back is a list of names, such as a folder's
// entries, rather than a message body.
TStringList Names(const std::string& key) { return Stored(key); }

} // namespace

// Each slot is one test, and a slot with a _data twin runs once for each row of that table. The
// cell and selection tests call plain functions and a bare TMailSelection; the others work on a
// started workspace with its own database, so no test relies on what another one stored.
class MailboxTest : public QObject {
    Q_OBJECT

private slots:
    void cells_data();
    void cells();
    void selection_data();
    void selection();
    void transferMovesRecordsInReverse();
    void transferNeverDoublesAName_data();
    void transferNeverDoublesAName();
    void failedBulkWriteChangesNothing();
    void deleteMailboxRemovesFolderMenuAndPos();
    void deleteEntriesSkipsStaleRows();
    void createMailbox();
    void bulkFunctionsCreateNoFile();
    void openSelectedSnapshotsNames();
    void rememberedRowIsClamped();
    void gridPaintsHeaderAndNewCircle();
    void dateColumnHoldsItsWidestValue_data();
    void dateColumnHoldsItsWidestValue();
    void dateColumnWidensByDragging();
    void gridKeysAndMouse();
    void windowDeleteAndTransfer();
    void pickerLists_data();
    void pickerLists();
    void damagedDatabaseGivesABox();
    void damagedFolderSaysSoOnce();
    void listFollowsTheFile_data();
    void listFollowsTheFile();
    void mailboxMenuToggle();

private:
    // Null while the cell and selection tests run, since they need no workspace. Tests that use it
    // must call Fresh() first or build it themselves, as gridPaintsHeaderAndNewCircle does.
    std::unique_ptr<TWorkspace> ws;
    // Gives the test a new, started workspace. It must come before any PutMessage, Put or window
    // call, since those work on the database of the running workspace.
    void Fresh()
    {
        ws = std::make_unique<TWorkspace>();
        ws->Start();
    }

private slots:
    // Qt Test calls this slot by its name after each test and each data row, also after a failed
    // one. The check for leftover modal answers comes first, while the workspace still exists; the
    // reset then keeps its state out of the next row.
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        ws.reset();
    }
};

// Each row holds one stored entry name and the text expected in the Date, Who and Subject cells.
// The pop3 column only matters for the subject, the one function that takes that flag.
void MailboxTest::cells_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("pop3");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("who");
    QTest::addColumn<QByteArray>("subject");
    // Builds an incoming entry, which the date cell marks with "<-"; only the time, address and
    // subject vary from row to row.
    auto e = [](const char* t, const char* addr, const char* subj) {
        return QByteArray::fromStdString(Entry(t, true, 'N', addr, subj));
    };
    // The 12-hour time as the list has always shown it: 00 and 12 keep "am".
    QTest::newRow("hour-00") << e("00:30:00", "a@x.invalid", "s") << false << QByteArray("26-03-14  00:30 am  <-")
                             << QByteArray("a@x.invalid") << QByteArray("s");
    QTest::newRow("hour-09") << e("09:05:00", "a@x.invalid", "s") << false << QByteArray("26-03-14  09:05 am  <-")
                             << QByteArray("a@x.invalid") << QByteArray("s");
    QTest::newRow("hour-12") << e("12:30:00", "a@x.invalid", "s") << false << QByteArray("26-03-14  12:30 am  <-")
                             << QByteArray("a@x.invalid") << QByteArray("s");
    // From 13 on, 12 is taken off the hour and "pm" is shown: 13:00 gives 01:00 pm, and 23:59
    // below gives 11:59 pm.
    QTest::newRow("hour-13") << e("13:00:00", "a@x.invalid", "s") << false << QByteArray("26-03-14  01:00 pm  <-")
                             << QByteArray("a@x.invalid") << QByteArray("s");
    // With a display name in front, only the address between the angle brackets is shown under
    // Who.
    QTest::newRow("hour-23") << e("23:59:00", "Ann <a@x.invalid>", "hi") << false
                             << QByteArray("26-03-14  11:59 pm  <-") << QByteArray("a@x.invalid") << QByteArray("hi");
    // An empty address: the subject moves under Who (no address in it), the
    // length under Subject.
    QTest::newRow("empty-address") << e("10:00:00", "", "topic") << false << QByteArray("26-03-14  10:00 am  <-")
                                   << QByteArray() << QByteArray("12");
    // The legacy form has a four-digit year and the word "in" where newer entries have an arrow.
    // The date cell cuts the year to 98 and turns 15:05 into 03:05 pm, but keeps the word.
    const QByteArray legacy = "1998-07-14 15:05:00 in someone@x.invalid Legacy subject here";
    QTest::newRow("legacy") << legacy << false << QByteArray("98-07-14  03:05 pm  in")
                            << QByteArray("someone@x.invalid") << QByteArray("Legacy subject here");
    // The same entry with the POP3 flag set loses the first word of its subject, so "Legacy
    // subject here" is shown as "subject here". Date and Who stay the same.
    QTest::newRow("legacy-pop3") << legacy << true << QByteArray("98-07-14  03:05 pm  in")
                                 << QByteArray("someone@x.invalid") << QByteArray("subject here");
    // An empty entry must give three empty cells, not a failure in the parsing.
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
}

// Compares as QByteArray so that a failing row prints both texts.
void MailboxTest::cells()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, pop3);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, who);
    QFETCH(QByteArray, subject);
    const std::string e = entry.toStdString();
    QCOMPARE(QByteArray::fromStdString(workspace::MailDateText(e)), date);
    QCOMPARE(QByteArray::fromStdString(workspace::MailWhoText(e)), who);
    QCOMPARE(QByteArray::fromStdString(workspace::MailSubjectText(e, pop3)), subject);
}

// Each row gives a full state before one input and the full state expected after it. Current row,
// anchor and flags are separate, because the inputs change them in different combinations.
void MailboxTest::selection_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QString>("flags"); // one digit a row, row 0 first
    QTest::addColumn<QString>("input"); // key name or click:row
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("newCurrent");
    QTest::addColumn<int>("newAnchor");
    QTest::addColumn<QString>("newFlags");
    // 41 flags: row 0 is the header and rows 1 to 40 are messages. That makes 40 the last valid
    // row and 1 the first that can be selected.
    const QString forty = QString(41, u'0');
    // A flag string with just the given row selected, which is what a plain move or click leaves
    // behind.
    auto at = [&](int row) {
        QString f = forty;
        f[row] = u'1';
        return f;
    };
    // With ten visible rows the two page keys move by different amounts: Page Up from 30 lands on
    // 19, eleven rows back, while Page Down from 30 lands on 39, nine rows on.
    QTest::newRow("page-up-30-of-10") << 30 << 30 << at(30) << "PageUp" << 0 << 19 << 19 << at(19);
    QTest::newRow("page-down-30-of-10") << 30 << 30 << at(30) << "PageDown" << 0 << 39 << 39 << at(39);
    // Home on the first message leaves the state as it was, and so does End on the last one below.
    // Row 0 is the header and can never be the target.
    QTest::newRow("home-on-row-1-nothing") << 1 << 1 << at(1) << "Home" << 0 << 1 << 1 << at(1);
    QTest::newRow("end-on-last-nothing") << 40 << 40 << at(40) << "End" << 0 << 40 << 40 << at(40);
    QTest::newRow("up-clamps-at-1") << 1 << 1 << at(1) << "Up" << 0 << 1 << 1 << at(1);
    QTest::newRow("down") << 5 << 5 << at(5) << "Down" << 0 << 6 << 6 << at(6);
    // Space flips the flag of the current row, here from set to clear, and brings the anchor from
    // 2 to the current row 5.
    QTest::newRow("space-toggles") << 5 << 2 << at(5) << "Space" << 0 << 5 << 5 << forty;
    // Shift extends from the anchor, which stays on 5 while the current row moves to 6, so rows 5
    // and 6 are both set.
    QTest::newRow("shift-down-range") << 5 << 5 << at(5) << "Down" << int(Qt::ShiftModifier) << 6 << 5
                                      << QString("0000011") + QString(34, u'0');
    // Pressing Shift arrives as a key of its own before the arrow does. It must not disturb the
    // selection it is about to extend.
    QTest::newRow("shift-alone-nothing") << 5 << 5 << at(5) << "Shift" << int(Qt::ShiftModifier) << 5 << 5 << at(5);
    QTest::newRow("click-plain") << 5 << 5 << at(5) << "click:8" << 0 << 8 << 8 << at(8);
    // Ctrl adds row 8 and keeps row 5. The anchor moves to the clicked row too, so a later Shift
    // range would start at 8.
    QTest::newRow("click-ctrl-toggles") << 5 << 5 << at(5) << "click:8" << int(Qt::ControlModifier) << 8 << 8
                                        << QString("000001001") + QString(32, u'0');
    // A Ctrl click cleared the anchor's flag: the Shift range leaves it clear.
    QTest::newRow("shift-after-ctrl-cleared-anchor")
        << 4 << 4 << forty << "click:7" << int(Qt::ShiftModifier) << 7 << 4 << QString("00000111") + QString(33, u'0');
    // Row 0 is the header, so a press on it changes neither the current row nor any flag.
    QTest::newRow("click-header-nothing") << 5 << 5 << at(5) << "click:0" << 0 << 5 << 5 << at(5);
}

void MailboxTest::selection()
{
    QFETCH(int, current);
    QFETCH(int, anchor);
    QFETCH(QString, flags);
    QFETCH(QString, input);
    QFETCH(int, modifiers);
    QFETCH(int, newCurrent);
    QFETCH(int, newAnchor);
    QFETCH(QString, newFlags);
    TMailSelection sel;
    // Reset comes first because it sizes the flags that the loop below fills by index. Current row
    // and anchor are set after it, so that it cannot overwrite them.
    sel.Reset(int(flags.size()));
    // The number of rows in view, which the expected page-key targets in the table depend on.
    sel.visible = 10;
    sel.current = current;
    sel.anchor = anchor;
    for (int i = 0; i < flags.size(); ++i)
        sel.flags[size_t(i)] = flags[i] == u'1';
    const bool shift = modifiers & Qt::ShiftModifier, ctrl = modifiers & Qt::ControlModifier;
    // An input such as "click:8" is a mouse press on the row after the colon; anything else is
    // looked up as a key name.
    if (input.startsWith("click:")) {
        sel.Press(input.mid(6).toInt(), shift, ctrl);
    } else {
        const std::map<QString, int> keys = {{"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
                                             {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
                                             {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
                                             {"Space", Qt::Key_Space},   {"Shift", Qt::Key_Shift}};
        // at() throws on a name that is missing from the map, so a misspelt row in the table fails
        // instead of sending key 0.
        sel.Key(keys.at(input), shift, ctrl);
    }
    // The flags go back into the table's notation, so a failure shows the whole selection at once.
    QString got;
    for (unsigned char f : sel.flags)
        got += f ? u'1' : u'0';
    QCOMPARE(sel.current, newCurrent);
    QCOMPARE(sel.anchor, newAnchor);
    QCOMPARE(got, newFlags);
}

// Moves three of five messages into a folder that already holds one, then checks order, contents
// and the file's structure. The offsets are taken before and after to show that the records
// themselves stay where they are in the file.
void MailboxTest::transferMovesRecordsInReverse()
{
    Fresh();
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back(Entry("10:0" + std::to_string(i) + ":00", true, ' ', "a@x.invalid", "m" + std::to_string(i)));
        PutMessage("work", names.back(), "Subject: m" + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i));
    }
    PutMessage("archive", Entry("09:00:00", false, 'S', "b@x.invalid", "old"));
    const auto before = Offsets("work");
    QCOMPARE(int(before.size()), 5);
    // Flags are indexed by list row, not by folder item. The header takes index 0, so five
    // messages need six flags, and folder item i has flag i + 1.
    workspace::TRowFlags flags(6, 0);
    flags[2] = flags[3] = flags[4] = 1; // rows 2-4: folder items 1-3
    // The row texts passed along must line up with the flags, so a header line goes in front of
    // the folder's names.
    const TStringList rows = [&] {
        TStringList r = Names(Key({"Mailboxes", "work"}));
        r.Insert(0, "Date Who Subject S");
        return r;
    }();
    QCOMPARE(workspace::TransferMailboxEntries("work", &flags, "archive", &rows), 3);
    const auto after = Offsets("archive");
    // The old entry keeps place 0 and the moved ones follow it: places 1, 2 and 3 hold what were
    // items 3, 2 and 1 of "work".
    QCOMPARE(int(after.size()), 4);
    // Appended last selected first, each with its own record.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(after[size_t(1 + i)], before[size_t(3 - i)]);
    QCOMPARE(Names(Key({"Mailboxes", "work"})).Count(), 2);
    // names[2] was list row 3, one of the selected ones. The body must be readable under the new
    // key and gone under the old one; Text() ends the last line with a line break that the stored
    // message did not have.
    QCOMPARE(Stored(Key({"Mailboxes", "archive", names[2]})).Text(), std::string("Subject: m2\r\n\r\nbody 2\r\n"));
    QVERIFY(Stored(Key({"Mailboxes", "work", names[2]})).IsEmpty());
    const TStringList boxes = Names("Mailboxes");
    QVERIFY(boxes.IndexOf("work") >= 0 && boxes.IndexOf("archive") >= 0);
    // The independent checker goes over the whole file, so a broken link or a lost record shows
    // even where the lookups above succeed.
    QCOMPARE(QString::fromStdString(dbtest::Check(core::MainDbFile())).trimmed(), QString("ok"));
}

// Copy to a box and Transfer back: the folder then held one name twice and
// every lookup found the first. The moved entry moves on by one second, and
// an incoming window showing it follows it.
void MailboxTest::transferNeverDoublesAName_data()
{
    QTest::addColumn<int>("takenAlready"); // names from 10:00:00 on already in archive
    QTest::addColumn<QString>("landsAt");
    QTest::newRow("taken-name-moves-one-second") << 1 << "10:00:01";
    QTest::newRow("run-of-taken-names-moves-past-them") << 3 << "10:00:03";
    QTest::newRow("free-name-stays") << 0 << "10:00:00";
}

// Fills the archive with a run of names, moves one message of the same name into it, and checks
// that no name occurs twice, no kept message was overwritten and the open window still points at
// its message.
void MailboxTest::transferNeverDoublesAName()
{
    QFETCH(int, takenAlready);
    QFETCH(QString, landsAt);
    Fresh();
    // Names built here differ in their time alone, so equal times mean equal names.
    auto name = [](const QString& time) { return Entry(time.toStdString(), true, ' ', "a@x.invalid", "same"); };
    PutMessage("work", name("10:00:00"), "Subject: same\r\n\r\nmoved one");
    PutMessage("archive", Entry("09:00:00", false, 'S', "b@x.invalid", "old"));
    for (int i = 0; i < takenAlready; ++i)
        PutMessage("archive", name(QString("10:00:0%1").arg(i)), "Subject: same\r\n\r\nkept " + std::to_string(i));
    // The window must be open before the transfer; only then can the test see whether its key is
    // changed along with the entry.
    QVERIFY(workspace::OpenIncomingMessage("work", name("10:00:00")));
    auto* shown = qobject_cast<workspace::TMessageInWin*>(ws->form->ActiveChild());
    QVERIFY(shown);
    // A null flag list means the whole mailbox, which here is one message.
    QCOMPARE(workspace::TransferMailboxEntries("work", nullptr, "archive"), 1);
    const TStringList archive = Names(Key({"Mailboxes", "archive"}));
    QCOMPARE(archive.Count(), 2 + takenAlready);
    // Every pair is compared with SameName, the program's own idea of equal names, since a plain
    // string comparison could miss two names that a lookup treats as one.
    for (int i = 0; i < archive.Count(); ++i)
        for (int j = i + 1; j < archive.Count(); ++j)
            QVERIFY2(!platform::SameName(archive[i], archive[j]), "one name twice");
    // With 10:00:00 to 10:00:02 taken, the moved entry must step past all three and land on
    // 10:00:03. Stopping after one step would put it on another taken name.
    const std::string landed = Key({"Mailboxes", "archive", name(landsAt)});
    QCOMPARE(Stored(landed).Text(), std::string("Subject: same\r\n\r\nmoved one\r\n"));
    // The messages that were there first keep both their names and their bodies; only the newcomer
    // gives way.
    for (int i = 0; i < takenAlready; ++i)
        QCOMPARE(Stored(Key({"Mailboxes", "archive", name(QString("10:00:0%1").arg(i))})).Text(),
                 "Subject: same\r\n\r\nkept " + std::to_string(i) + "\r\n");
    // The window's key and mailbox name must both change, or its next access would go to an entry
    // that is no longer in "work".
    QCOMPARE(shown->DbKey, landed);
    QCOMPARE(shown->MailboxName, std::string("archive"));
    QCOMPARE(QString::fromStdString(dbtest::Check(core::MainDbFile())).trimmed(), QString("ok"));
}

// A bulk change with a failing write takes effect not at all, and says that
// nothing moved.
void MailboxTest::failedBulkWriteChangesNothing()
{
    Fresh();
    PutMessage("work", Entry("10:00:00", true, ' ', "a@x.invalid", "one"), "Subject: one\r\n\r\nbody");
    PutMessage("work", Entry("10:01:00", true, ' ', "a@x.invalid", "two"), "Subject: two\r\n\r\nbody");
    PutMessage("archive", Entry("09:00:00", false, 'S', "b@x.invalid", "old"));
    // Two records of the start: the raw bytes, to put the file back between the two operations,
    // and the decoded state, to compare with after each failed run.
    const std::string before = mainwin_test::ReadAll(core::MainDbFile());
    const std::string state = dbtest::State(core::MainDbFile());
    using Bulk = std::function<int()>;
    // Both operations take the whole mailbox and return the number of entries changed, so one loop
    // can drive either of them.
    const std::vector<std::pair<const char*, Bulk>> bulks = {
        {"transfer", [] { return workspace::TransferMailboxEntries("work", nullptr, "archive"); }},
        {"delete", [] { return workspace::DeleteMailboxEntries("work"); }},
    };
    for (const auto& [what, bulk] : bulks) {
        int nth = 1;
        // Fails the first write, then the second and so on, running the whole operation again each
        // time. A failed run must leave the state unchanged, so each round starts from the same
        // point, and the loop ends at the first run that gets through.
        for (;; ++nth) {
            platform::FailNthWrite(nth);
            const int changed = bulk();
            // Fault injection is switched off before anything else happens, since the check below
            // may leave the test early and later writes must succeed.
            platform::FailNthWrite(0);
            if (changed > 0)
                break; // nth lies past the operation's last write
            // Space past the end of used space may be written; the file reads as before.
            QVERIFY2(dbtest::State(core::MainDbFile()) == state, what);
        }
        // At least one run must have failed. If the first one succeeded, no write was ever
        // interrupted and the loop has shown nothing.
        QVERIFY2(nth > 1, what);
        // Undo the successful run for the next bulk function.
        mainwin_test::WriteAll(core::MainDbFile(), before);
    }
    QCOMPARE(QString::fromStdString(dbtest::Check(core::MainDbFile())).trimmed(), QString("ok"));
}

// A mailbox leaves traces in three places: its folder, its menu line and its remembered row. All
// three must go, while the second mailbox keeps its own.
void MailboxTest::deleteMailboxRemovesFolderMenuAndPos()
{
    Fresh();
    PutMessage("work", Entry("10:00:00", true, 'N', "a@x.invalid", "s"));
    PutMessage("keep", Entry("10:00:00", true, 'N', "a@x.invalid", "s"));
    workspace::AddToMailboxMenu("work");
    Put("Mailbox Pos", "work=1\r\nkeep=1");
    // Cleared after the setup, so that the count below holds only what DeleteMailbox sends.
    ws->form->counts.clear();
    workspace::DeleteMailbox("work");
    QCOMPARE(Names("Mailboxes").IndexOf("work"), -1);
    QVERIFY(Names("Mailboxes").IndexOf("keep") >= 0);
    QCOMPARE(Stored("Mailbox Menu").IndexOf("work"), -1);
    QCOMPARE(Stored("Mailbox Pos").Text(), std::string("keep=1\r\n"));
    QCOMPARE(ws->form->counts[workspace::UM_MAILBOXMENU], 1);
    // Searches the whole decoded tree for the text, not just the mailbox list. This works because
    // none of the test's other names contains "work".
    QVERIFY(dbtest::Tree(core::MainDbFile()).find("work") == std::string::npos);
    QCOMPARE(QString::fromStdString(dbtest::Check(core::MainDbFile())).trimmed(), QString("ok"));
}

// The selection can be older than the folder. An entry is deleted only if the row text passed in
// still matches its name.
void MailboxTest::deleteEntriesSkipsStaleRows()
{
    Fresh();
    const std::string a = Entry("10:00:00", true, 'N', "a@x.invalid", "a");
    const std::string b = Entry("10:01:00", true, 'N', "a@x.invalid", "b");
    PutMessage("work", a);
    PutMessage("work", b);
    // The header is clear and both messages are selected, but the text of row 2 does not match b.
    // So one entry is deleted and b survives.
    workspace::TRowFlags flags = {0, 1, 1};
    TStringList stale;
    stale.Add("Date Who Subject S");
    stale.Add(a);
    stale.Add("someone else's row");
    QCOMPARE(workspace::DeleteMailboxEntries("work", &flags, &stale), 1);
    QCOMPARE(Names(Key({"Mailboxes", "work"})).Text(), b + "\r\n");
}

void MailboxTest::createMailbox()
{
    Fresh();
    // Stored with a capital, then created again in lower case: the call returns the name as asked
    // for, yet must find the existing folder and leave its one message alone.
    PutMessage("Work", Entry("10:00:00", true, 'N', "a@x.invalid", "s"));
    // An existing mailbox, in any letter case, keeps its messages.
    QCOMPARE(workspace::CreateMailbox("work"), std::string("work"));
    QCOMPARE(Names(Key({"Mailboxes", "Work"})).Count(), 1);
    // A new one already on the menu: one line, and the menu rebuilt once.
    Put("Mailbox Menu", "fresh");
    // The count is cleared after the menu line is written, so the single message expected below
    // comes from CreateMailbox.
    ws->form->counts.clear();
    QCOMPARE(workspace::CreateMailbox("fresh"), std::string("fresh"));
    QVERIFY(workspace::MailboxExists("FRESH"));
    QCOMPARE(Stored("Mailbox Menu").Text(), std::string("fresh\r\n"));
    QCOMPARE(ws->form->counts[workspace::UM_MAILBOXMENU], 1);
    QVERIFY(Names(Key({"Mailboxes", "fresh"})).IsEmpty());
}

// With the database file gone, both bulk functions must report 0 changes and must not bring an
// empty file into being.
void MailboxTest::bulkFunctionsCreateNoFile()
{
    Fresh();
    QVERIFY(QFile::remove(QString::fromStdString(core::MainDbFile())));
    QCOMPARE(workspace::DeleteMailboxEntries("work"), 0);
    QCOMPARE(workspace::TransferMailboxEntries("work", nullptr, "other"), 0);
    QVERIFY(!mainwin_test::Exists(core::MainDbFile()));
}

void MailboxTest::openSelectedSnapshotsNames()
{
    Fresh();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(Entry("10:0" + std::to_string(i) + ":00", true, 'N', "a@x.invalid", "n" + std::to_string(i)));
        PutMessage("inbox", names.back());
    }
    // Opening marks each message read, which reloads the very list being
    // walked.
    workspace::TMailboxWin* window = workspace::OpenMailboxWindow("inbox");
    QVERIFY(window);
    window->Grid()->SelectAll();
    // The names have to be taken before the first message is opened. Walking the live rows could
    // skip or repeat messages when the reload replaces them.
    QCOMPARE(window->Grid()->OpenSelected(), 3);
    std::vector<std::string> opened;
    // Creation order is the order in which the windows were opened, so comparing with names checks
    // the sequence as well as the set.
    for (QMdiSubWindow* child : workspace::MainForm()->MdiArea()->subWindowList(QMdiArea::CreationOrder))
        if (auto* in = qobject_cast<workspace::TMessageInWin*>(child))
            opened.push_back(in->EntryName);
    QCOMPARE(int(opened.size()), 3);
    QCOMPARE(opened, names);
    // The folder is read again because the status is looked up through the names as they stand
    // now. A blank status means read, where each entry began with 'N'.
    const TStringList now = Names(Key({"Mailboxes", "inbox"}));
    QCOMPARE(now.Count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(workspace::GetEntryStatus(Key({"Mailboxes", "inbox", now[i]})), ' ');
    QCOMPARE(window->Grid()->Rows().Count(), 4);
}

// The stored row may lie past the end of a list that has become shorter. It must be brought back
// into range before it is used as an index into the flags.
void MailboxTest::rememberedRowIsClamped()
{
    Fresh();
    for (int i = 0; i < 10; ++i)
        PutMessage("work", Entry("10:0" + std::to_string(i) + ":00", true, ' ', "a@x.invalid", "s"));
    Put("Mailbox Pos", "WORK=40");
    workspace::TMailboxWin* window = workspace::OpenMailboxWindow("work");
    // Ten messages give rows 1 to 10, so the stored 40 becomes 10. The line was found although it
    // is written "WORK" and the mailbox is "work".
    QCOMPARE(window->Grid()->Selection().current, 10);
    QVERIFY(window->Grid()->Selection().flags[10]);
    window->Grid()->SetCurrent(4);
    window->close();
    // Closing the window stores the current row. The new line replaces the one in capitals; a
    // second line for the same mailbox would leave two answers to the next lookup.
    QCOMPARE(Stored("Mailbox Pos").Text(), std::string("work=4\r\n"));
    // A missing or unreadable line opens on row 1.
    Put("Mailbox Pos", "work=x");
    window = workspace::OpenMailboxWindow("work");
    QCOMPARE(window->Grid()->Selection().current, 1);
}

void MailboxTest::gridPaintsHeaderAndNewCircle()
{
    // Does not use Fresh(), because the plug-in has to be in the workspace's directory before
    // Start(). With it the grid has the S column that this test looks at.
    ws = std::make_unique<TWorkspace>();
    QVERIFY(QFile::copy(POP3TEST_PLUGIN, QString::fromStdString(ws->dir.dir + "LWpop3.so")));
    ws->Start();
    PutMessage("inbox", Entry("10:00:00", true, 'N', "a@x.invalid", "s"));
    PutMessage("inbox", Entry("10:01:00", true, ' ', "a@x.invalid", "s"));
    workspace::TMailboxWin* window = workspace::OpenMailboxWindow("inbox");
    window->Grid()->ClearSelection();
    window->Grid()->SetCurrent(2);
    const QImage image = window->Grid()->viewport()->grab().toImage();
    const QPalette pal = window->Grid()->palette();
    // The header row is filled with the button colour, inside its edges.
    QCOMPARE(image.pixelColor(60, 11), pal.button().color());
    // Row 1 carries an "N": the S column holds the red circle.
    const int y = workspace::TMailGrid::kHeaderHeight + 2 + 3 + 4;
    // The sample point is at x 10 and 9 pixels below the header, within the first row. One row
    // height further down is the same spot in row 2.
    QCOMPARE(image.pixelColor(1 + 5 + 4, y), QColor(Qt::red));
    // Row 2 is read: no circle there.
    QVERIFY(image.pixelColor(1 + 5 + 4, y + workspace::TMailGrid::kRowHeight) != QColor(Qt::red));
}

// The Date column showed "27-01-04  00:36": the am/pm and the arrow were
// cut off at the Debian fonts.
void MailboxTest::dateColumnHoldsItsWidestValue_data()
{
    QTest::addColumn<int>("pointSize"); // 0: the default font
    QTest::newRow("default-font") << 0;
    QTest::newRow("large-font") << 14;
}

void MailboxTest::dateColumnHoldsItsWidestValue()
{
    QFETCH(int, pointSize);
    Fresh();
    // Three times whose date texts differ in hour, am or pm and arrow: 11:58 pm incoming, 00:00 am
    // outgoing and 12:44 am incoming. In a proportional font no single one is sure to be the
    // widest.
    const std::vector<std::string> names = {Entry("23:58:00", true, ' ', "a@x.invalid", "s"),
                                            Entry("00:00:00", false, 'S', "a@x.invalid", "s"),
                                            Entry("12:44:00", true, ' ', "a@x.invalid", "s")};
    for (const std::string& n : names)
        PutMessage("work", n);
    workspace::TMailboxWin* w = workspace::OpenMailboxWindow("work");
    workspace::TMailGrid* grid = w->Grid();
    // The font is changed on the open grid, so the column widths have to follow a later change and
    // not just the font at creation.
    if (pointSize > 0) {
        QFont f = grid->font();
        f.setPointSize(pointSize);
        grid->setFont(f);
    }
    // Grabbing renders the window, so the widths below are read after the grid has been laid out
    // and painted with the new font.
    QVERIFY(!w->grab().isNull());
    const size_t date = grid->ColumnWidths().size() == 4 ? 1 : 0; // after S with the POP3 plug-in
    const QFontMetrics fm(grid->font());
    for (const std::string& n : names) {
        const QString shown = platform::ToWidgetText(workspace::MailDateText(n));
        // Checks the text itself first; a date without its arrow would fit the column and prove
        // nothing.
        QVERIFY(shown.endsWith("pm  <-") || shown.endsWith("am  ->") || shown.endsWith("am  <-"));
        // 6 pixels before the text, 4 after it, inside the cell.
        QVERIFY2(fm.horizontalAdvance(shown) + 10 <= grid->ColumnWidths()[date], qPrintable(shown));
    }
}

// Drags the right border of the Date column 40 pixels to the right and expects the column to grow
// by just that much.
void MailboxTest::dateColumnWidensByDragging()
{
    Fresh();
    PutMessage("work", Entry("23:58:00", true, ' ', "a@x.invalid", "s"));
    workspace::TMailboxWin* w = workspace::OpenMailboxWindow("work");
    w->show();
    workspace::TMailGrid* grid = w->Grid();
    const size_t date = grid->ColumnWidths().size() == 4 ? 1 : 0;
    const int before = grid->ColumnWidths()[date];
    // The border lies at the sum of all widths up to and including the Date column, whether or not
    // an S column stands before it.
    int edge = 0;
    for (size_t i = 0; i <= date; ++i)
        edge += grid->ColumnWidths()[i];
    QWidget* port = grid->viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(edge, 10));
    // Built by hand so that the event says the left button is held: a move has no button of its
    // own, and the held one goes in the separate buttons argument.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 40, 10), port->mapToGlobal(QPointF(edge + 40, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(edge + 40, 10));
    QCOMPARE(grid->ColumnWidths()[date], before + 40);
    // A press there selects no row.
    QCOMPARE(grid->Selection().SelectedCount(), 1);
}

// Sends real mouse and key events through the grid, where the selection table calls TMailSelection
// directly. The steps build on one another, so their order matters.
void MailboxTest::gridKeysAndMouse()
{
    Fresh();
    for (int i = 0; i < 5; ++i)
        PutMessage("work", Entry("10:0" + std::to_string(i) + ":00", false, 'S', "a@x.invalid", "s"));
    workspace::TMailboxWin* window = workspace::OpenMailboxWindow("work");
    workspace::TMailGrid* grid = window->Grid();
    // Row 1 starts right below the header, so two row heights and 5 pixels further down is inside
    // row 3.
    const int row3 = workspace::TMailGrid::kHeaderHeight + 2 * workspace::TMailGrid::kRowHeight + 5;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(50, row3));
    QCOMPARE(grid->Selection().current, 3);
    // Extends from the clicked row 3 to row 4, which makes two selected rows and leaves 4 as the
    // current one.
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(grid->Selection().SelectedCount(), 2);
    // A right press moves nothing.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(50, workspace::TMailGrid::kHeaderHeight + 5));
    // The right click was on row 1. That the current row is still 4 shows that a context menu
    // would act on the existing selection.
    QCOMPARE(grid->Selection().current, 4);
    // Home without Shift drops the range and selects row 1 alone, so the Enter below opens one
    // message.
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(grid->Selection().current, 1);
    QCOMPARE(grid->Selection().SelectedCount(), 1);
    // Enter opens the selected sent message in a compose window.
    QTest::keyClick(grid, Qt::Key_Return);
    QVERIFY(workspace::IsComposeWindow(ws->form->ActiveChild()));
}

void MailboxTest::windowDeleteAndTransfer()
{
    Fresh();
    const std::string a = Entry("10:00:00", true, ' ', "a@x.invalid", "a");
    const std::string b = Entry("10:01:00", true, ' ', "a@x.invalid", "b");
    PutMessage("work", a);
    PutMessage("work", b);
    workspace::TMailboxWin* window = workspace::OpenMailboxWindow("work");
    // Current row and selection are set separately; the transfer works on the selected rows.
    window->Grid()->SetCurrent(1);
    window->Grid()->Selection().SelectOnly(1);
    // The handler is set up before the click, because the transfer waits inside the modal dialog
    // and does not return until it is answered.
    mainwin_test::OnModal<workspace::TPickBoxForm>([](workspace::TPickBoxForm* pick) {
        QListWidget* list = pick->ListBox();
        // "work" is left out; "outbox" is offered though it does not exist.
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QString("outbox"));
        list->setCurrentRow(0);
        pick->OkBtn()->click();
    });
    window->TransferSelectedClick();
    // The transfer created the mailbox it moved the message to. The list in the open window is
    // down to the header and the message left behind.
    QCOMPARE(Names(Key({"Mailboxes", "outbox"})).Text(), a + "\r\n");
    QCOMPARE(window->Grid()->Rows().Count(), 2);

    // Delete the mailbox: Cancel on the second box leaves every byte.
    const std::string before = mainwin_test::ReadAll(core::MainDbFile());
    // Answers are queued in the order the boxes appear and before the click, which does not return
    // until both have been answered.
    ws->boxes.Answer(platform::IDOK);
    ws->boxes.Answer(platform::IDCANCEL);
    window->DeleteMailboxClick();
    QCOMPARE(ws->boxes.Boxes().at(0).text, std::string("Delete mailbox 'work' and contents!\n\nAre you sure?"));
    QCOMPARE(ws->boxes.Boxes().at(1).text, std::string("Mail in 'work' will be lost forever!"));
    QVERIFY(mainwin_test::ReadAll(core::MainDbFile()) == before);
    ws->boxes.Answer(platform::IDOK);
    ws->boxes.Answer(platform::IDOK);
    QPointer<workspace::TMailboxWin> guard(window);
    window->DeleteMailboxClick();
    QVERIFY(!workspace::MailboxExists("work"));
    QVERIFY(!workspace::FindMailboxWindow("work"));
    // Closing a mailbox window stores its row, and deleting the mailbox closes this one. The loop
    // below looks for a "work" line with any row number, so the deleted mailbox must not come back
    // through its remembered position.
    QVERIFY(Stored("Mailbox Pos").IndexOf("work=1") < 0);
    for (int i = 0; i < Stored("Mailbox Pos").Count(); ++i)
        QVERIFY(Stored("Mailbox Pos")[i].rfind("work=", 0) != 0);
}

// Mailboxes are given as a comma list, and the expected offer is one as well, so its order is
// checked too.
void MailboxTest::pickerLists_data()
{
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<QString>("leaveOut");
    QTest::addColumn<QString>("offered");
    // The outbox is offered even when the database holds no mailbox, so there is a target to pick.
    QTest::newRow("empty-database-offers-outbox") << ""
                                                  << ""
                                                  << "outbox";
    // The name left out is compared without letter case, and it also holds back the outbox that
    // would otherwise be added.
    QTest::newRow("from-outbox-no-outbox") << "work"
                                           << "OUTBOX"
                                           << "work";
    // A plain byte order would put "Beta" before "alpha", as capitals sort before small letters.
    QTest::newRow("sorted-without-case") << "gamma,alpha,Beta"
                                         << ""
                                         << "alpha,Beta,gamma,outbox";
    QTest::newRow("own-left-out-any-case") << "Work,inbox"
                                           << "work"
                                           << "inbox,outbox";
}

void MailboxTest::pickerLists()
{
    QFETCH(QString, boxes);
    QFETCH(QString, leaveOut);
    QFETCH(QString, offered);
    Fresh();
    // Empty parts are skipped, so an empty column creates no mailbox rather than one with an empty
    // name.
    for (const QString& b : boxes.split(',', Qt::SkipEmptyParts))
        QCOMPARE(workspace::CreateMailbox(b.toStdString()), b.toStdString());
    const TStringList got = workspace::PickerMailboxes(leaveOut.toStdString());
    QStringList names;
    for (int i = 0; i < got.Count(); ++i)
        names << QString::fromStdString(got[i]);
    QCOMPARE(names.join(','), offered);
}

// The list is read through the store's folder cache: every change to the
// file after the window read it shows at the next reload, whoever made it.
void MailboxTest::listFollowsTheFile_data()
{
    // Each row carries the change as a function. It gets a second path to the same database and
    // may ignore it when it works through the usual one.
    QTest::addColumn<std::function<void(const std::string& other)>>("change");
    QTest::addColumn<QStringList>("subjects");
    const std::string added = Entry("11:00:00", true, 'N', "b@x.invalid", "added");
    // Ends with the separator, so that appending an entry name gives a complete key.
    const std::string key = workspace::MailboxFolderKey("work") + core::KeySeparator;
    QTest::newRow("added-by-this-process")
        << std::function<void(const std::string&)>([added](const std::string&) { PutMessage("work", added); })
        << QStringList{"first", "added"};
    // Another path to the same file keeps a cache of its own, as another
    // process would.
    QTest::newRow("added-through-another-path")
        << std::function<void(const std::string&)>([added, key](const std::string& other) {
               const std::string body = "To: x\r\n\r\nhi";
               core::TDataBuf text(body.data(), int32_t(body.size()));
               QCOMPARE(core::WriteDbEntry(key + added, &text, other), 0);
           })
        << QStringList{"first", "added"};
    QTest::newRow("deleted-through-another-path")
        << std::function<void(const std::string&)>([key](const std::string& other) {
               // Must build the same name that the test stores at its start, or nothing would be
               // found to delete. Passing null in place of a text removes the entry.
               const std::string first = Entry("10:00:00", true, 'N', "a@x.invalid", "first");
               QCOMPARE(core::WriteDbEntry(key + first, nullptr, other), 0);
           })
        << QStringList{};
    // Two renames to names of the same length put every record back where it
    // was: only the file's marks tell the list changed.
    QTest::newRow("renamed-twice-through-another-path")
        << std::function<void(const std::string&)>([key](const std::string& other) {
               // The names "first", "third" and "fifth" have equal lengths. A cache that compared
               // only sizes or positions would go on showing "first".
               const std::string first = Entry("10:00:00", true, 'N', "a@x.invalid", "first");
               const std::string third = Entry("10:00:00", true, 'N', "a@x.invalid", "third");
               QCOMPARE(core::RenameDbEntry(key + first, third, other), 0);
               QCOMPARE(core::RenameDbEntry(key + third, Entry("10:00:00", true, 'N', "a@x.invalid", "fifth"), other),
                        0);
           })
        << QStringList{"fifth"};
    QTest::newRow("file-wiped") << std::function<void(const std::string&)>([](const std::string&) {
        QCOMPARE(core::WipeFile(core::MainDbFile(), 1), 1);
    }) << QStringList{};
}

void MailboxTest::listFollowsTheFile()
{
    QFETCH(std::function<void(const std::string&)>, change);
    QFETCH(QStringList, subjects);
    Fresh();
    PutMessage("work", Entry("10:00:00", true, 'N', "a@x.invalid", "first"));
    QPointer<workspace::TMailboxWin> window = workspace::OpenMailboxWindow("work");
    QVERIFY(window);
    // The header and one message: the list has been read before the change, so an outdated copy
    // could show up afterwards.
    QCOMPARE(window->Grid()->Rows().Count(), 2);
    const std::string& db = core::MainDbFile();
    const size_t slash = db.rfind('/');
    // Puts "/." before the last slash, turning "/dir/file" into "/dir/./file": another string for
    // the same file. A failed check inside the change returns from that function only, and the
    // comparison below still runs.
    change(db.substr(0, slash) + "/." + db.substr(slash));
    // The list is reloaded by hand, since a change made through the other path sends this window
    // no notice.
    window->Grid()->ReloadMailGrid();
    QStringList shown;
    // Starts at 1 to pass over the header row.
    for (int r = 1; r < window->Grid()->Rows().Count(); ++r)
        shown << QString::fromStdString(workspace::MailSubjectText(window->Grid()->Rows()[r], false));
    QCOMPARE(shown, subjects);
    delete window;
}

// The file is overwritten while a window is showing it. The next reload must report the error,
// empty the list and leave the window usable enough to close.
void MailboxTest::damagedDatabaseGivesABox()
{
    Fresh();
    PutMessage("work", Entry("10:00:00", true, 'N', "a@x.invalid", "s"));
    QPointer<workspace::TMailboxWin> window = workspace::OpenMailboxWindow("work");
    mainwin_test::WriteAll(core::MainDbFile(), "lwdb1 damaged");
    ws->boxes.Clear();
    window->Grid()->ReloadMailGrid();
    QVERIFY(ws->boxes.SawText("The database could not be opened"));
    // Only the header is left; the rows read before the damage must not stay on show.
    QCOMPARE(window->Grid()->Rows().Count(), 1);
    QCOMPARE(workspace::DeleteMailboxEntries("work"), 0);
    window->close();
    // The closed window is deleted later by the event loop, so this waits until the guarded
    // pointer turns null.
    QTRY_VERIFY(!window);
}

// A mailbox folder whose stored text is damaged: the window opens empty and
// the inflate error is shown once, not once per way the list is read.
void MailboxTest::damagedFolderSaysSoOnce()
{
    Fresh();
    PutMessage("work", Entry("10:00:00", true, 'N', "a@x.invalid", "s"));
    const std::string tree = dbtest::Tree(core::MainDbFile());
    std::smatch folder;
    // The newline and exactly four spaces tie the match to a mailbox line. The number after the @
    // is the folder's position in the file.
    QVERIFY(std::regex_search(tree, folder, std::regex(R"(\n    work: folder @(\d+))")));
    std::string bytes = mainwin_test::ReadAll(core::MainDbFile());
    // XOR with a value other than zero is certain to change the byte, and the file keeps its
    // length, so only the packed text is damaged.
    bytes[std::stoul(folder[1]) + 12 + 6] ^= 0x55; // inside the deflated names
    mainwin_test::WriteAll(core::MainDbFile(), bytes);
    ws->boxes.Clear();
    QPointer<workspace::TMailboxWin> window = workspace::OpenMailboxWindow("work");
    QVERIFY(window);
    QCOMPARE(window->Grid()->Rows().Count(), 1);
    QCOMPARE(ws->boxes.Count(), 1);
    QCOMPARE(ws->boxes.Last().caption, std::string("Inflate Error"));
    // Showing the damaged folder must not write to the file. This is compared before the window
    // closes, since closing stores the remembered row.
    QCOMPARE(mainwin_test::ReadAll(core::MainDbFile()), bytes);
    window->close();
    QTRY_VERIFY(!window);
}

void MailboxTest::mailboxMenuToggle()
{
    Fresh();
    workspace::CreateMailbox("work");
    // Takes the mailbox off the menu so that the toggle starts unchecked, whatever creating the
    // mailbox did to the menu.
    workspace::RemoveFromMailboxMenu("work");
    workspace::TMailboxWin* window = workspace::OpenMailboxWindow("work");
    QAction* toggle = window->PopupMenu()->findChild<QAction*>("PopupMailboxMenuItem");
    QVERIFY(!toggle->isChecked() && toggle->isEnabled());
    // Cleared after the setup, so the one message counted below belongs to the first trigger.
    ws->form->counts.clear();
    toggle->trigger();
    QCOMPARE(Stored("Mailbox Menu").Text(), std::string("work\r\n"));
    QCOMPARE(ws->form->counts[workspace::UM_MAILBOXMENU], 1);
    // The second trigger must undo the first and leave no line behind.
    toggle->trigger();
    QVERIFY(Stored("Mailbox Menu").IsEmpty());
    // The outbox has its fixed menu item: checked, and not to be changed.
    QAction* outbox = workspace::OpenMailboxWindow("outbox")->PopupMenu()->findChild<QAction*>("PopupMailboxMenuItem");
    QVERIFY(outbox->isChecked() && !outbox->isEnabled());
    // Open, Delete and Transfer need a selected message.
    window->Grid()->ClearSelection();
    // Emits the menu's signal directly, so the items are enabled or disabled as for a real popup
    // without a menu opening and waiting for input.
    QMetaObject::invokeMethod(window->PopupMenu(), "aboutToShow");
    QVERIFY(!window->PopupMenu()->findChild<QAction*>("PopupOpenItem")->isEnabled());
    QVERIFY(!window->PopupMenu()->findChild<QAction*>("PopupDeleteItem")->isEnabled());
}

// Supplies main() with an application object, which the windows need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(MailboxTest)
#include "mailbox_test.moc"
