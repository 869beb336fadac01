// The incoming-message window's reply, transfers, copies, saves and deletes,
// and the stored entry renamed behind it.
#include "msgin_fixture.h"

#include <QtTest>

using namespace msgin_test;

// Replies to, transfers, copies, saves and deletes a stored message through a real incoming
// window, and checks after the action that the window's key, the entry names and the stored text
// still agree. A test stores its messages in a fresh workspace, opens one, queues the answers to
// the dialogs and boxes it will meet, and then clicks. The answers come first because the click
// runs the dialog before it returns. Names reads the entry list and Decoded the bytes through a
// separate decoder, so a wrong name and a wrong text show up apart.
class MsgInMovesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StartCase(); }
    void init() { ws = std::make_unique<TWorkspace>(); }
    // Runs after each test and data row, also when a QVERIFY has returned early, so a write
    // failure left armed does not reach the next row.
    void cleanup() { EndTest(ws); }

    void replyStatusRoad();
    void replyAnswersTheRightAddress_data();
    void replyAnswersTheRightAddress();
    void transferAndCopy();
    void entryRenamedBehindTheWindow_data();
    void entryRenamedBehindTheWindow();
    void oneNameInOneFolder_data();
    void oneNameInOneFolder();
    void failedTransferKeepsSource();
    void transferAsksAboutEdits();
    void saveAsAndDelete();
    void saveFailureKeepsModified();

private:
    // Built anew by init() for each test or data row and released by EndTest, so the rows share no
    // mailbox.
    std::unique_ptr<TWorkspace> ws;
};

// ---------------------------------------------------------------- reply

void MsgInMovesTest::replyStatusRoad()
{
    StartWithMix(*ws, false);
    // The template the reply is built from has to be in the database before Reply is clicked.
    Put(std::string(core::kDbDefaultMessage), "To: \r\nSubject: \r\n\r\n-- \r\nme");
    PutMessage("inbox", kReadEntry, kMessage);
    PutMessage("work", Entry("09:00:00", true, ' ', "c", "other"));
    TMessageInWin* w = Open("inbox", kReadEntry);
    ChooseDefaultTemplate();
    w->ReplyBtn()->click();
    workspace::TMessageWin* reply = ActiveCompose();
    QVERIFY(reply);
    std::string replied = kReadEntry;
    // Character 23 is the status letter: 19 characters of date and time, a blank, the
    // two-character arrow and one mark byte stand before it. Replying turns the blank there into
    // R.
    replied[23] = 'R';
    QCOMPARE(Names("inbox").Text(), replied + "\r\n");
    QCOMPARE(reply->RepliedKey, Key({"Mailboxes", "inbox", replied}));
    // The window and the reply must hold the same renamed key. With the old one, the window's next
    // action would look for a name that is no longer in the mailbox.
    QCOMPARE(w->DbKey, reply->RepliedKey);
    // Transfer from the same window: the name it had when it opened.
    PickMailbox("work");
    w->TransferClick();
    QCOMPARE(Names("inbox").Count(), 0);
    QVERIFY(Names("work").IndexOf(kReadEntry) >= 0);
    QCOMPARE(w->DbKey, Key({"Mailboxes", "work", kReadEntry}));
    QCOMPARE(w->MailboxName, std::string("work"));
    // A reply closed unsent to a message still in place: back to read.
    ws->boxes.Clear();
    // The transfer left the inbox empty, so this entry does not meet another of the same name.
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* again = Open("inbox", kReadEntry);
    ChooseDefaultTemplate();
    again->ReplyToMessage();
    QCOMPARE(workspace::GetEntryStatus(again->DbKey), 'R');
    workspace::TMessageWin* second = ActiveCompose();
    // The first reply is still open, so a second compose window has to appear beside it.
    QVERIFY(second && second != reply);
    QVERIFY(second->close());
    QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
}

void MsgInMovesTest::replyAnswersTheRightAddress_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("allHeaders");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("reply-to-from-the-minimum-view") << QByteArray(kMessage) << false << QByteArray("To: r@x.invalid");
    QTest::newRow("reply-to-from-all-headers") << QByteArray(kMessage) << true << QByteArray("To: r@x.invalid");
    QTest::newRow("author-address-placeholder")
        << QByteArray("From: Anon <nobody@anonymous.invalid>\r\nAuthor-Address: real <AT> x <DOT> org\r\n"
                      "Subject: s\r\n\r\nb")
        << false << QByteArray("To: real@x.org ");
}

void MsgInMovesTest::replyAnswersTheRightAddress()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, allHeaders);
    QFETCH(QByteArray, to);
    StartWithMix(*ws, false);
    Put(std::string(core::kDbDefaultMessage), "To: \r\nSubject: \r\n\r\nsig");
    PutMessage("inbox", kReadEntry, message.toStdString());
    TMessageInWin* w = Open("inbox", kReadEntry);
    if (allHeaders)
        w->HeadersBtn()->click();
    ChooseDefaultTemplate();
    w->ReplyToMessage();
    workspace::TMessageWin* reply = ActiveCompose();
    QVERIFY(reply);
    const TStringList lines = reply->Editor()->Lines();
    QCOMPARE(QByteArray::fromStdString(lines[0]), to);
}

// ---------------------------------------------------------------- moves

void MsgInMovesTest::transferAndCopy()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kNewEntry, kMessage);
    PutMessage("work", Entry("09:00:00", true, ' ', "c", "other"));
    // The target mailbox is open in a window of its own, so that its grid can be seen to follow
    // the copy.
    workspace::TMailboxWin* workBox = workspace::OpenMailboxWindow("work");
    TMessageInWin* w = Open("inbox", kNewEntry);
    // Copy: the source stays; the window shows the copy, which arrived as
    // "N" and is read now.
    PickMailbox("work");
    w->CopyClick();
    std::string read = kNewEntry;
    read[23] = ' ';
    QCOMPARE(Names("inbox").Text(), read + "\r\n");
    QVERIFY(Names("work").IndexOf(read) >= 0);
    QCOMPARE(w->DbKey, Key({"Mailboxes", "work", read}));
    // Row 0 is not a message, so the two entries in "work" make three rows.
    QCOMPARE(workBox->Grid()->Rows().Count(), 3);
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(kMessage).Text());
    // Transfer back is offered every mailbox but its own.
    OnModal<workspace::TPickBoxForm>([](workspace::TPickBoxForm* pick) {
        QVERIFY(pick->ListBox()->findItems("work", Qt::MatchExactly).isEmpty());
        pick->CancelBtn()->click();
    });
    w->TransferClick();
    QCOMPARE(w->MailboxName, std::string("work"));
}

// A reply closed unsent renames the answered entry back from "R" to " "
// behind the incoming window that shows it; or the entry is gone.
void MsgInMovesTest::entryRenamedBehindTheWindow_data()
{
    // The actions run against an entry that has gone to R and back, and again against one that was
    // deleted. The gone rows expect a message box and a database file that has not changed by a
    // byte.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("gone");
    QTest::newRow("transfer-after-unsent-reply-moves-the-text") << "transfer" << false;
    QTest::newRow("copy-after-unsent-reply-copies-the-text") << "copy" << false;
    QTest::newRow("delete-after-unsent-reply-deletes-it") << "delete" << false;
    QTest::newRow("save-after-unsent-reply-makes-no-second-entry") << "save" << false;
    QTest::newRow("transfer-of-a-gone-entry-writes-nothing") << "transfer" << true;
    QTest::newRow("copy-of-a-gone-entry-writes-nothing") << "copy" << true;
    QTest::newRow("save-of-a-gone-entry-writes-nothing") << "save" << true;
    QTest::newRow("delete-of-a-gone-entry-says-so") << "delete" << true;
}

void MsgInMovesTest::entryRenamedBehindTheWindow()
{
    QFETCH(QString, action);
    QFETCH(bool, gone);
    StartWithMix(*ws, false);
    Put(std::string(core::kDbDefaultMessage), "To: \r\nSubject: \r\n\r\nsig");
    PutMessage("inbox", kReadEntry, kMessage);
    const std::string other = Entry("09:00:00", true, ' ', "c", "other");
    PutMessage("work", other);
    TMessageInWin* w = Open("inbox", kReadEntry);
    ChooseDefaultTemplate();
    w->ReplyToMessage();
    workspace::TMessageWin* reply = ActiveCompose();
    QVERIFY(reply);
    QVERIFY(reply->close());
    QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
    // The window's key has followed both renames; the transfer, copy, save and delete below find
    // the entry through it.
    QCOMPARE(w->DbKey, Key({"Mailboxes", "inbox", kReadEntry}));
    if (gone)
        QCOMPARE(workspace::DeleteMailboxEntries("inbox"), 1);
    // Read after the set-up has finished writing, so the comparison further down covers just what
    // the action did.
    const std::string dbBefore = mainwin_test::ReadAll(core::MainDbFile());
    ws->boxes.Clear();
    QPointer<TMessageInWin> guard(w);
    if (action == "transfer" || action == "copy") {
        // A gone entry is refused before the mailbox question, so no picker answer is queued for
        // it.
        if (!gone)
            PickMailbox("work");
        action == "transfer" ? w->TransferClick() : w->CopyClick();
    } else if (action == "delete") {
        ws->boxes.Answer(platform::IDOK);
        w->DeleteClick();
    } else {
        w->EditBtn()->click();
        w->Editor()->moveCursor(QTextCursor::End);
        w->Editor()->insertPlainText(" edited");
        // Save has to write under the name the entry has now. Under the R name it would add a
        // second entry, which the inbox check below would show.
        QCOMPARE(w->Save(), !gone);
    }
    if (gone) {
        QVERIFY(ws->boxes.SawText("This message is no longer stored in \"inbox\""));
        QVERIFY(guard);
        QCOMPARE(mainwin_test::ReadAll(core::MainDbFile()), dbBefore);
        return;
    }
    const std::string text = TStringList(kMessage).Text();
    if (action == "transfer") {
        QCOMPARE(Names("inbox").Count(), 0);
        QCOMPARE(Decoded(Key({"Mailboxes", "work", kReadEntry})), text);
    } else if (action == "copy") {
        QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
        QCOMPARE(Decoded(Key({"Mailboxes", "work", kReadEntry})), text);
    } else if (action == "delete") {
        // The window may be destroyed only when the event loop runs, so this waits for it. The
        // QPointer turns null at that moment.
        QTRY_VERIFY(!guard);
        QCOMPARE(Names("inbox").Count(), 0);
    } else {
        QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
        QCOMPARE(Decoded(Key({"Mailboxes", "inbox", kReadEntry})),
                 TStringList(std::string(kMessage) + " edited").Text());
    }
    // The neighbour in "work" keeps its text whichever action ran.
    QCOMPARE(Stored(Key({"Mailboxes", "work", other})).Text(), TStringList("To: x\r\n\r\nhi").Text());
}

// A folder never holds two entries under one name: the later one moves on
// by one second, and each name opens its own text.
void MsgInMovesTest::oneNameInOneFolder_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("copy-into-a-box-holding-the-name") << "copy";
    QTest::newRow("transfer-into-a-box-holding-the-name") << "transfer";
    QTest::newRow("marking-read-onto-a-taken-name") << "read";
    QTest::newRow("reply-onto-a-taken-name") << "reply";
}

void MsgInMovesTest::oneNameInOneFolder()
{
    QFETCH(QString, action);
    StartWithMix(*ws, false);
    Put(std::string(core::kDbDefaultMessage), "To: \r\nSubject: \r\n\r\nsig");
    // The first 19 characters are the date and time, so only 11:00:00 changes to 11:00:01 and the
    // rest of the name is kept.
    const std::string later = "2026-03-14 11:00:01" + kReadEntry.substr(19);
    const std::string mine = TStringList(kMessage).Text();
    const std::string theirs = TStringList("From: z@x.invalid\r\n\r\nsomeone else").Text();
    std::string opened = kReadEntry, taken = kReadEntry, box = "inbox";
    // In the "read" row the inbox holds an N entry and a blank one of the same second, and opening
    // the first drops its N and runs into the second. In the "reply" row the R name is the one
    // already taken.
    if (action == "read")
        opened[23] = 'N';
    if (action == "reply")
        taken[23] = 'R';
    if (action == "copy" || action == "transfer")
        box = "work";
    PutMessage("inbox", opened, kMessage);
    PutMessage(box, taken, "From: z@x.invalid\r\n\r\nsomeone else");
    TMessageInWin* w = Open("inbox", opened);
    QVERIFY(w);
    std::string moved = later;
    if (action == "copy" || action == "transfer") {
        PickMailbox("work");
        action == "copy" ? w->CopyClick() : w->TransferClick();
        QCOMPARE(Names("inbox").Count(), action == "copy" ? 1 : 0);
    } else if (action == "reply") {
        ChooseDefaultTemplate();
        w->ReplyToMessage();
        // The name in later was made from the blank status, so the R that replying sets is added
        // here.
        moved[23] = 'R';
    }
    const TStringList names = Names(box);
    QCOMPARE(names.Count(), 2);
    QVERIFY(names.IndexOf(taken) >= 0);
    QVERIFY(names.IndexOf(moved) >= 0);
    QCOMPARE(w->DbKey, Key({"Mailboxes", box, moved}));
    // Comparing both texts shows that the clash neither overwrote the earlier entry nor swapped
    // the two.
    QCOMPARE(Decoded(Key({"Mailboxes", box, moved})), mine);
    QCOMPARE(Decoded(Key({"Mailboxes", box, taken})), theirs);
}

void MsgInMovesTest::failedTransferKeepsSource()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    PutMessage("work", Entry("09:00:00", true, ' ', "c", "other"));
    TMessageInWin* w = Open("inbox", kReadEntry);
    const std::string key = w->DbKey;
    PickMailbox("work");
    // Armed after the set-up, whose own writes would otherwise use up the failure, and switched
    // off again before the checks.
    platform::FailNthWrite(1);
    w->TransferClick();
    platform::FailNthWrite(0);
    QCOMPARE(ws->boxes.Last().caption, std::string("Transfer Problem"));
    QVERIFY(ws->boxes.Last().text.find("could not be stored in the mailbox \"work\"") != std::string::npos);
    // The source may be removed only once the target is stored, so a failed store leaves text, key
    // and mailbox as they were.
    QCOMPARE(Stored(key).Text(), TStringList(kMessage).Text());
    QCOMPARE(w->DbKey, key);
    QCOMPARE(w->MailboxName, std::string("inbox"));
    QCOMPARE(Names("work").Count(), 1);
}

void MsgInMovesTest::transferAsksAboutEdits()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    PutMessage("work", Entry("09:00:00", true, ' ', "c", "other"));
    TMessageInWin* w = Open("inbox", kReadEntry);
    w->EditBtn()->click();
    w->Editor()->moveCursor(QTextCursor::End);
    w->Editor()->insertPlainText(" edited");
    // Cancel: nothing happens, not even the mailbox question.
    ws->boxes.Answer(platform::IDCANCEL);
    w->TransferClick();
    QCOMPARE(ws->boxes.Last().text, std::string("Save changes to message?"));
    QCOMPARE(w->MailboxName, std::string("inbox"));
    QVERIFY(w->Modified());
    // Yes: the edits travel; the view ends read-only and minimum.
    ws->boxes.Answer(platform::IDYES);
    // Queued for this second attempt only, because the Cancel above ends the transfer before the
    // picker opens.
    PickMailbox("work");
    w->TransferClick();
    QCOMPARE(w->MailboxName, std::string("work"));
    // Edit mode shows the full message, so the hidden headers travel along with the edit.
    QCOMPARE(Decoded(w->DbKey), TStringList(std::string(kMessage) + " edited").Text());
    QVERIFY(!w->EditBtn()->isChecked());
    QVERIFY(!w->HeadersBtn()->isChecked());
    QVERIFY(w->ReplyBtn()->isEnabled());
    QVERIFY(w->WordWrap()->isEnabled());
    QVERIFY(w->Editor()->isReadOnly());
    // Leaving edit mode afterwards changes nothing: nothing is remembered.
    QVERIFY(!w->Modified());
}

void MsgInMovesTest::saveAsAndDelete()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    OnModal<workspace::TSaveForm>([](workspace::TSaveForm* form) {
        // Drafts is preselected; the proposed name is the entry name as the
        // open dialog shows it, without the bytes 0xA8 and 0xAD.
        QCOMPARE(form->Name()->text(), QString("2026-03-14 11:00:00 <-    b@x.invalid    read one"));
        form->Name()->setText("kept, for later");
        form->OkBtn()->click();
    });
    QVERIFY(w->SaveAs());
    // The caption stops before the comma in the name, while the key below keeps the whole name.
    QCOMPARE(w->Caption(), std::string("Drafts: kept"));
    QCOMPARE(w->Kind, workspace::KindStoredMessage);
    QCOMPARE(w->DbKey, Key({"Drafts", "kept, for later"}));
    // Save As stores the text on view. That was the minimum view, so the draft has no Received,
    // Reply-To or Message-ID header.
    QCOMPARE(Stored(w->DbKey).Text(),
             std::string("From: a@x.invalid\r\nSubject: hello\r\n\r\nline one\r\nline two\r\n"));
    // Delete asks, then removes the draft and closes.
    QPointer<TMessageInWin> guard(w);
    ws->boxes.Answer(platform::IDCANCEL);
    w->DeleteClick();
    QVERIFY(guard);
    QCOMPARE(ws->boxes.Last().text, std::string("Delete this message from the LW database?"));
    QCOMPARE(ws->boxes.Last().caption, std::string("Confirm"));
    ws->boxes.Answer(platform::IDOK);
    w->DeleteClick();
    QTRY_VERIFY(!guard);
    QCOMPARE(Stored(Key({"Drafts", "kept, for later"})).Count(), 0);
    // Save As made a new entry and moved the window to it, so deleting the draft leaves the inbox
    // message alone.
    QCOMPARE(Names("inbox").Count(), 1);
}

void MsgInMovesTest::saveFailureKeepsModified()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    w->EditBtn()->click();
    w->Editor()->insertPlainText("X-New: 1\n");
    platform::FailNthWrite(1);
    // If this check fails, the test returns before the next line runs, and cleanup() switches the
    // failure off instead.
    QVERIFY(!w->Save());
    platform::FailNthWrite(0);
    QVERIFY(ws->boxes.SawText("Unable to save"));
    QVERIFY(w->Modified());
    QVERIFY(ws->form->StatusPanel(0)->text().toStdString().find("saved!") == std::string::npos);
    // Yes on the close question with a failing store keeps the window open.
    QPointer<TMessageInWin> guard(w);
    ws->boxes.Answer(platform::IDYES);
    // Armed once more for the save that the Yes answer starts; close() has to give up when that
    // save fails.
    platform::FailNthWrite(1);
    w->close();
    platform::FailNthWrite(0);
    QVERIFY(guard);
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(kMessage).Text());
}

// Supplies main(), which runs the private slots. The moc include after it is needed because the
// Q_OBJECT class is declared in a source file.
QTEST_MAIN(MsgInMovesTest)
#include "msgin_moves_test.moc"
