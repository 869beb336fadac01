// The compose window: caret, captions, the Pgp line, the saves, moves
// between mailboxes, the close, and the commands that open it.
#include "compose_fixture.h"

#include "../core/dbtest.h"
#include "platform/Cp1252.h"
#include "platform/LockedFile.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/main/MainMessages.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/OpenDlg.h"
#include "workspace/pickers/PicBoxDlg.h"
#include "workspace/pickers/SaveDlg.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

using namespace compose_test;
using mainwin_test::OnModal;
using workspace::TMessageWin;

namespace {

// Without entry and mailbox the window counts as a new message; with them it counts as a stored
// one. Tests don't delete the window themselves: it is created on the main form, which the
// workspace deletes in cleanup.
TMessageWin* Compose(const std::string& text, const std::string& entry = {}, const std::string& mailbox = {})
{
    auto* window = new TMessageWin(TStringList(text), workspace::MainForm(), entry, mailbox);
    workspace::ShowTextChild(window);
    return window;
}

// Only arms the answer, so it must come before the call that opens the save dialog. The folder is
// left as the dialog proposes it.
void SaveNamed(const QString& name)
{
    OnModal<workspace::TSaveForm>([name](workspace::TSaveForm* form) {
        form->Name()->setText(name);
        form->OkBtn()->click();
    });
}

// Arms the answer for the mailbox picker; call it before the command that shows the dialog.
void PickMailbox(const QString& name)
{
    OnModal<workspace::TPickBoxForm>([name](workspace::TPickBoxForm* pick) {
        const auto found = pick->ListBox()->findItems(name, Qt::MatchExactly);
        // An unknown name leaves the selection alone and still presses OK, so the dialog ends and
        // the mistake shows up in the test's later comparisons.
        if (!found.isEmpty())
            pick->ListBox()->setCurrentItem(found.front());
        pick->OkBtn()->click();
    });
}

} // namespace

class ComposeTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        ws = std::make_unique<TWorkspace>();
        ws->Start();
    }
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        // A failed check leaves its test at once, possibly with a write failure still armed. Zero
        // disarms it here so that the next test's writes go through.
        platform::FailNthWrite(0);
        ws.reset();
    }

    void caretOffset_data();
    void caretOffset();
    void caretLineAndColumn();
    void captions_data();
    void captions();
    void saveAsCaption_data();
    void saveAsCaption();
    void pgpLine_data();
    void pgpLine();
    void draftSavedAndReopenedThroughMainWindow();
    void entryStatus_data();
    void entryStatus();
    void setStatusReloadsOpenMailbox();
    void failedStoreKeepsEverything();
    void transferAndCopy();
    void templateAndDefaultSaves();
    void closingReplyResetsStatus();
    void queueQuestion();
    void deleteDraft();
    void newMessageAndArticleCommands();

private:
    std::unique_ptr<TWorkspace> ws;
};

// Offsets count CR and LF as one character each. In the semicolon row "To: a" and its line end
// take 7, "Cc: " takes 4 more, and 11 is the place just before the ";".
void ComposeTest::caretOffset_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("offset");
    QTest::newRow("empty-first-value") << QByteArray("To: \r\nSubject: s\r\n\r\nbody") << 4;
    QTest::newRow("semicolon-value") << QByteArray("To: a\r\nCc: ;\r\n\r\nbody") << 11;
    // With nothing to fill in, the caret goes to the body: 7 characters for the To line and 2 for
    // the blank line make 9.
    QTest::newRow("body-start") << QByteArray("To: a\r\n\r\nbody") << 9;
    // Without a blank line there is no body start, so the result is the length of the text, 7 + 10
    // = 17.
    QTest::newRow("no-blank-line-end") << QByteArray("To: a\r\nSubject: b") << 17;
    // The empty "Q: " value lies in the body and is not chosen; the caret still goes to the body
    // start at 9.
    QTest::newRow("empty-value-only-in-body") << QByteArray("To: a\r\n\r\nQ: \r\nx") << 9;
    // Rule three only when an empty value occurs nowhere, body included.
    QTest::newRow("semicolon-ignored") << QByteArray("To: ;\r\n\r\nQ: \r\nx") << 9;
    QTest::newRow("empty-text") << QByteArray() << 0;
}

void ComposeTest::caretOffset()
{
    QFETCH(QByteArray, text);
    QFETCH(int, offset);
    QCOMPARE(workspace::CaretOffset(text.toStdString()), offset);
}

void ComposeTest::caretLineAndColumn()
{
    // Offset and editor position differ here: the text offset is 9 + 4 = 13 because CRLF counts as
    // two, while the editor counts one per line break. Checking line and column shows that the
    // offset was converted.
    TMessageWin* w = Compose("Host: h\r\nTo: \r\nSubject: s\r\n\r\nbody");
    QTextCursor c = w->Editor()->textCursor();
    QCOMPARE(c.blockNumber(), 1);
    QCOMPARE(c.positionInBlock(), 4);
    // A first line beginning with "#" keeps the caret at the start.
    TMessageWin* hash = Compose("# note\r\nTo: \r\n\r\nbody");
    QCOMPARE(hash->Editor()->textCursor().position(), 0);
}

void ComposeTest::captions_data()
{
    QTest::addColumn<QByteArray>("mailbox");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("caption");
    QTest::newRow("new-message") << QByteArray() << QByteArray() << QByteArray("To: a\r\n\r\nb")
                                 << QByteArray("New Message");
    QTest::newRow("new-article") << QByteArray() << QByteArray("  ") << QByteArray("Newsgroups: alt.test\r\n\r\nb")
                                 << QByteArray("New Usenet Article");
    // The mark 0xA9 and the 0xAD separators turn into blanks and the length "120" is left out. The
    // blank that stood before the length remains, which explains the caption's trailing space.
    QTest::newRow("sent-entry") << QByteArray("outbox")
                                << QByteArray::fromStdString(Entry("10:00:00", false, 'S', "a@x.invalid", "Hi", "120"))
                                << QByteArray("To: a")
                                << QByteArray("outbox: 2026-03-14 10:00:00 -> S a@x.invalid Hi ");
    // 0xA8 stays; only 0xA9 and 0xAD become blanks.
    QTest::newRow("received-entry") << QByteArray("inbox")
                                    << QByteArray::fromStdString(Entry("10:00:00", true, 'N', "b@x.invalid", "Yo"))
                                    << QByteArray("From: b")
                                    << QByteArray("inbox: 2026-03-14 10:00:00 <-\xA8N b@x.invalid Yo ");
    QTest::newRow("legacy-entry") << QByteArray("work") << QByteArray("old style name") << QByteArray("x")
                                  << QByteArray("work: old style name ");
}

void ComposeTest::captions()
{
    QFETCH(QByteArray, mailbox);
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, caption);
    TMessageWin* w = Compose(text.toStdString(), entry.toStdString(), mailbox.toStdString());
    QCOMPARE(QByteArray::fromStdString(w->Caption()), caption);
    QVERIFY(!w->Modified());
    QVERIFY(!w->SaveMessageBtn()->isEnabled());
    // The mailbox alone decides the kind: the row captioned as a Usenet article also has
    // KindNewMessage, since no mailbox was given.
    QCOMPARE(int(w->Kind), mailbox.isEmpty() ? int(workspace::KindNewMessage) : int(workspace::KindStoredMessage));
    w->Editor()->insertPlainText("x");
    QVERIFY(w->SaveMessageBtn()->isEnabled());
    // The typed "x" is disowned again, because closing a modified window raises the queue
    // question.
    w->SetModified(false);
}

// Save as makes a draft (kind 6) whatever folder the dialog ended in, and
// the caption says "Drafts".
void ComposeTest::saveAsCaption_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("saved-in-drafts") << "Drafts"
                                     << "d";
    QTest::newRow("saved-in-notes-is-still-a-draft") << "Notes"
                                                     << "n1";
}

void ComposeTest::saveAsCaption()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    TMessageWin* w = Compose("To: a@x.invalid\r\n\r\nbody");
    OnModal<workspace::TSaveForm>([folder, name](workspace::TSaveForm* form) {
        // The folder is switched inside the dialog, which is what makes the Notes row differ from
        // the usual save.
        form->LookInBox()->setCurrentText(folder);
        form->Name()->setText(name);
        form->OkBtn()->click();
    });
    QVERIFY(w->SaveAs());
    QCOMPARE(int(w->Kind), int(workspace::KindDraft));
    QCOMPARE(QString::fromStdString(w->Caption()), "Drafts: " + name);
    // Kind and caption say draft in both rows, but DbKey holds the folder really written to, so
    // for the second row it is Notes and "n1".
    QCOMPARE(w->DbKey, Key({folder.toStdString(), name.toStdString()}));
    QCOMPARE(Stored(w->DbKey).Text(), std::string("To: a@x.invalid\r\n\r\nbody\r\n"));
}

// The buttons are stored as one line in front of the headers, encrypt before sign. With both off
// no such line is written, so the first stored line is the To header.
void ComposeTest::pgpLine_data()
{
    QTest::addColumn<bool>("enc");
    QTest::addColumn<bool>("sig");
    QTest::addColumn<QString>("first");
    QTest::newRow("both") << true << true << "Pgp: encrypt,sign";
    QTest::newRow("encrypt") << true << false << "Pgp: encrypt";
    QTest::newRow("sign") << false << true << "Pgp: sign";
    QTest::newRow("none") << false << false << "To: a@x.invalid";
}

void ComposeTest::pgpLine()
{
    QFETCH(bool, enc);
    QFETCH(bool, sig);
    QFETCH(QString, first);
    TMessageWin* w = Compose("To: a@x.invalid\r\n\r\nbody");
    w->PGPencBtn()->setChecked(enc);
    w->PGPsigBtn()->setChecked(sig);
    SaveNamed("d");
    QVERIFY(w->SaveAs());
    QCOMPARE(w->Caption(), std::string("Drafts: d"));
    QCOMPARE(int(w->Kind), int(workspace::KindDraft));
    const TStringList stored = Stored(Key({"Drafts", "d"}));
    QCOMPARE(QString::fromStdString(stored[0]), first);
    // The Pgp line exists only in the stored text; the editor's own first line is unchanged by the
    // save.
    QCOMPARE(w->Editor()->Lines()[0], std::string("To: a@x.invalid"));
    // The round trip: loading takes the Pgp line out of the text and turns it back into the state
    // of the two buttons.
    TMessageWin* again = Compose(stored.Text(), "d", "Drafts");
    QCOMPARE(again->PGPencBtn()->isChecked(), enc);
    QCOMPARE(again->PGPsigBtn()->isChecked(), sig);
    QCOMPARE(again->Editor()->Lines().Text(), std::string("To: a@x.invalid\r\n\r\nbody\r\n"));
}

void ComposeTest::draftSavedAndReopenedThroughMainWindow()
{
    ws->form->findChild<QAction*>("FileNewMessageItem")->trigger();
    TMessageWin* w = workspace::AsComposeWindow(ws->form->ActiveChild());
    QVERIFY(w);
    w->Editor()->SetLines(TStringList("To: z@x.invalid\r\n\r\ndraft body"));
    w->PGPencBtn()->setChecked(true);
    w->PGPsigBtn()->setChecked(true);
    SaveNamed("mine");
    QVERIFY(w->SaveAs());
    // The stored bytes as the independent decoder reads them.
    const dbtest::Decoded stored = dbtest::Decode({"get", core::MainDbFile(), "Drafts", "mine"});
    QCOMPARE(stored.exitCode, 0);
    QCOMPARE(stored.out, std::string("Pgp: encrypt,sign\r\nTo: z@x.invalid\r\n\r\ndraft body\r\n"));
    // Closes without a question, as the save has just left nothing modified.
    w->close();
    OnModal<workspace::TOpenForm>([](workspace::TOpenForm* form) {
        // Typed in capitals on purpose: the lookup ignores case and finds "mine", while caption
        // and default name below keep the spelling that was typed.
        form->Name()->setText("MINE");
        form->OkBtn()->click();
    });
    ws->form->OpenFromSection("Drafts");
    TMessageWin* again = workspace::AsComposeWindow(ws->form->ActiveChild());
    QVERIFY(again && again != w);
    QCOMPARE(again->Caption(), std::string("Drafts: MINE"));
    QCOMPARE(int(again->Kind), int(workspace::KindDraft));
    QVERIFY(again->PGPencBtn()->isChecked() && again->PGPsigBtn()->isChecked());
    QCOMPARE(again->Editor()->Lines().Text(), std::string("To: z@x.invalid\r\n\r\ndraft body\r\n"));
    QCOMPARE(again->DefaultName(), std::string("MINE"));
}

void ComposeTest::entryStatus_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QByteArray>("newKey");
    // 0xFF separates the parts of a database key, so these rows are full keys: section, mailbox,
    // entry name.
    const QByteArray box = "Mailboxes\xFFinbox\xFF";
    const QByteArray n = QByteArray::fromStdString(Entry("10:00:00", true, 'N', "a@x.invalid", "s"));
    QByteArray r = n;
    // The status letter sits at index 23: 19 characters of date and time, then a blank, the
    // two-character arrow and the mark. Entry builds names in this layout.
    r[23] = 'R';
    QByteArray legacyI = n;
    legacyI[23] = 'i';
    QByteArray legacyO = n;
    legacyO[23] = 'o';
    QTest::newRow("new") << box + n << int('N') << true << box + r;
    // Old lower-case letters are translated when read, "i" to a blank and "o" to "S". Setting a
    // status overwrites the letter itself.
    QTest::newRow("legacy-i-reads-read") << box + legacyI << int(' ') << true << box + r;
    QTest::newRow("legacy-o-reads-sent") << box + legacyO << int('S') << true << box + r;
    QTest::newRow("header-row") << box + "Date Who Subject S" << int('S') << true << box + "Date Who Subject S";
    // A name without the arrow reads as sent, yet setting still writes at index 23. That is the
    // "y" of "thirty", which gives "thirtR".
    QTest::newRow("unmarked") << box + "plain old name of thirty chars" << int('S') << true
                              << box + "plain old name of thirtR chars";
    // Five characters have no index 23, so the name stays as it is, though the call still reports
    // success.
    QTest::newRow("short-name-unchanged") << box + "short" << int('S') << true << box + "short";
    // Keys outside the Mailboxes section have no status: reading gives 0, setting gives false and
    // the key is left alone.
    QTest::newRow("outside-mailboxes") << QByteArray("Drafts\xFFx") << 0 << false << QByteArray("Drafts\xFFx");
}

void ComposeTest::entryStatus()
{
    QFETCH(QByteArray, key);
    QFETCH(int, status);
    QFETCH(bool, set);
    QFETCH(QByteArray, newKey);
    std::string k = key.toStdString();
    // The entry must exist before its status is set, since the new letter changes the name under
    // which the text is stored.
    if (k.rfind("Mailboxes", 0) == 0)
        Put(k, "text");
    QCOMPARE(int(workspace::GetEntryStatus(k)), status);
    // The key is passed by reference and comes back naming the renamed entry; callers have to go
    // on with that one, as the old name is gone.
    QCOMPARE(workspace::SetEntryStatus(k, 'R'), set);
    QCOMPARE(QByteArray::fromStdString(k), newKey);
    // Looks under the new key, which proves that the text moved along with the name.
    if (set)
        QCOMPARE(Stored(k).Text(), std::string("text\r\n"));
}

void ComposeTest::setStatusReloadsOpenMailbox()
{
    const std::string n = Entry("10:00:00", true, 'N', "a@x.invalid", "s");
    PutMessage("inbox", n);
    // Opened before the status changes, so the grid must pick up the change by itself rather than
    // on opening.
    workspace::TMailboxWin* box = workspace::OpenMailboxWindow("inbox");
    std::string key = Key({"Mailboxes", "inbox", n});
    QVERIFY(workspace::SetEntryStatus(key, ' '));
    // Row 0 is the heading, so the only entry is row 1; its character 23 is the status letter.
    QCOMPARE(box->Grid()->Rows()[1][23], ' ');
    QCOMPARE(workspace::GetEntryStatus(key), ' ');
}

void ComposeTest::failedStoreKeepsEverything()
{
    const std::string entry = Entry("10:00:00", false, 'S', "a@x.invalid", "s");
    PutMessage("work", entry, "To: a\r\n\r\nold");
    TMessageWin* w = Compose("To: a\r\n\r\nold", entry, "work");
    w->Editor()->SetLines(TStringList("To: a\r\n\r\nnew text"));
    w->SetModified(true);
    // Save: the box, the text still modified, the stored text untouched.
    platform::FailNthWrite(1);
    QVERIFY(!w->Save());
    platform::FailNthWrite(0);
    QVERIFY(ws->boxes.SawText("Unable to save"));
    QVERIFY(w->Modified());
    QVERIFY(w->Caption().find("saved") == std::string::npos);
    // Transfer: the old entry stays where it was.
    ws->boxes.Clear();
    platform::FailNthWrite(1);
    QVERIFY(!w->TransferTo("other"));
    platform::FailNthWrite(0);
    QVERIFY(ws->boxes.SawText("Unable to save"));
    // Reading the mailbox key itself gives its entry names, one per line, so this shows the entry
    // still listed under its old name.
    QCOMPARE(Stored(Key({"Mailboxes", "work"})).Text(), entry + "\r\n");
    QCOMPARE(w->MailboxName, std::string("work"));
    // Leaves no modified text behind, which a close would ask about.
    w->SetModified(false);
}

void ComposeTest::transferAndCopy()
{
    const std::string entry = Entry("10:00:00", true, ' ', "a@x.invalid", "s");
    PutMessage("work", entry, "From: a\r\n\r\nbody");
    TMessageWin* w = Compose("From: a\r\n\r\nbody", entry, "work");
    // Into the mailbox it lies in, spelled otherwise: nothing happens.
    QVERIFY(!w->TransferTo("WORK"));
    QCOMPARE(Stored(Key({"Mailboxes", "work"})).Text(), entry + "\r\n");
    workspace::CreateMailbox("archive");
    // The target is open before the move, so that the row count below can show its grid being
    // refreshed.
    workspace::TMailboxWin* archive = workspace::OpenMailboxWindow("archive");
    PickMailbox("archive");
    w->PopupTransferItemClick();
    QCOMPARE(Stored(Key({"Mailboxes", "archive"})).Text(), entry + "\r\n");
    QVERIFY(Stored(Key({"Mailboxes", "work"})).IsEmpty());
    QCOMPARE(w->MailboxName, std::string("archive"));
    // Two rows are the heading and the one entry that was moved.
    QCOMPARE(archive->Grid()->Rows().Count(), 2);
    // A new message copied gets a fresh sent name with status "S".
    TMessageWin* fresh = Compose("To: b@x.invalid\r\nSubject: topic\r\n\r\nhi");
    // Works on a window that was never stored, so a name must be made from its headers and the
    // clock.
    QVERIFY(fresh->CopyTo("archive"));
    const TStringList names = Stored(Key({"Mailboxes", "archive"}));
    QCOMPARE(names.Count(), 2);
    // The copy comes second although its time, 09:26:59, is earlier than the first entry's
    // 10:00:00: names are listed in the order they were added.
    QCOMPARE(names[1][23], 'S');
    // The first 19 characters are date and time, taken from the clock pinned in the fixture.
    QCOMPARE(names[1].substr(0, 19), std::string("2026-03-14 09:26:59"));
    QCOMPARE(int(fresh->Kind), int(workspace::KindStoredMessage));
    // After the copy the window stands for the stored entry, so its kind and key now point there.
    QCOMPARE(fresh->DbKey, Key({"Mailboxes", "archive", names[1]}));
}

void ComposeTest::templateAndDefaultSaves()
{
    TMessageWin* w = Compose("To: a\r\n\r\nbody");
    w->PGPsigBtn()->setChecked(true);
    SaveNamed("t");
    QVERIFY(w->SaveAsTemplate());
    QCOMPARE(w->Caption(), std::string("Templates: t"));
    QCOMPARE(int(w->Kind), int(workspace::KindTemplate));
    QCOMPARE(Stored(Key({"Templates", "t"})).Text(), std::string("Pgp: sign\r\nTo: a\r\n\r\nbody\r\n"));
    QCOMPARE(w->Editor()->Lines().Text(), std::string("To: a\r\n\r\nbody\r\n"));
    QVERIFY(!w->Modified());

    // The default message: tidied in the editor, stored, reloaded.
    w->Editor()->SetLines(TStringList("\r\n   \r\nTo: d\r\n\r\nbody\r\n  \r\n\r\n"));
    QVERIFY(w->SaveAsDefaultMessage());
    // The Pgp line goes in front of the kept empty lines, because the sign button is still down
    // from the template save.
    QCOMPARE(Stored("default\xFFmessage").Text(), std::string("Pgp: sign\r\n\r\n\r\nTo: d\r\n\r\nbody\r\n"));
    QCOMPARE(w->Editor()->Lines().Text(), std::string("\r\n\r\nTo: d\r\n\r\nbody\r\n"));
    // Saving as a default does not tie the window to that key: it goes from template back to new
    // message, and below to new article.
    QCOMPARE(w->Caption(), std::string("New Message"));
    QCOMPARE(int(w->Kind), int(workspace::KindNewMessage));
    QVERIFY(w->PGPsigBtn()->isChecked());
    QVERIFY(w->SaveAsDefaultArticle());
    QCOMPARE(w->Caption(), std::string("New Usenet Article"));
    QCOMPARE(int(w->Kind), int(workspace::KindNewArticle));
}

void ComposeTest::closingReplyResetsStatus()
{
    PutMessage("inbox", Entry("10:00:00", true, 'R', "a@x.invalid", "s"));
    // Reads the entry name afresh at each call. The status is part of the name, so a key kept from
    // before a close could name an entry that is gone.
    auto answeredKey = [] { return Key({"Mailboxes", "inbox", Stored(Key({"Mailboxes", "inbox"}))[0]}); };
    // Sent with Send: the letter stays as the reply road set it.
    TMessageWin* sent = Compose("To: a\r\n\r\nre");
    // Links the window to the entry it answers; closing uses this key to find the entry whose
    // status may need resetting.
    sent->RepliedKey = answeredKey();
    sent->SentFlag = 1;
    QVERIFY(sent->close());
    QCOMPARE(workspace::GetEntryStatus(answeredKey()), 'R');
    // Closed unsent: back to read.
    TMessageWin* unsent = Compose("To: a\r\n\r\nre");
    unsent->RepliedKey = answeredKey();
    // The reply was never sent, so closing renames the entry from "R" to a blank, the letter for
    // read.
    QVERIFY(unsent->close());
    QCOMPARE(workspace::GetEntryStatus(answeredKey()), ' ');
}

void ComposeTest::queueQuestion()
{
    TMessageWin* w = Compose("To: a\r\n\r\nbody");
    w->Editor()->insertPlainText("x");
    // Turns null when the window is destroyed, so it can be tested after a close where the raw
    // pointer could not.
    QPointer<TMessageWin> guard(w);
    // Yes queues; without Host and From the road refuses, so the window stays.
    ws->boxes.Answer(platform::IDYES);
    QVERIFY(!w->close());
    QVERIFY(guard);
    QCOMPARE(ws->boxes.Boxes().at(0).caption, std::string("Queue Message"));
    QCOMPARE(ws->boxes.Boxes().at(0).text,
             std::string("Your message is modified. Changes will be lost!\n\nQueue it now?"));
    // A second box, raised by queuing: the text has a To line but neither Host nor From.
    QVERIFY(ws->boxes.SawText("Valid entries are required for 'Host', 'From'\nand 'To' headers."));
    ws->boxes.Answer(platform::IDCANCEL);
    QVERIFY(!w->close());
    // Empties the record so that the count of 1 below covers just the last close: the question and
    // nothing after it.
    ws->boxes.Clear();
    ws->boxes.Answer(platform::IDNO);
    QVERIFY(w->close());
    QCOMPARE(ws->boxes.Count(), 1);
    // Destruction comes through the event loop after close has returned, so the check has to wait
    // for it.
    QTRY_VERIFY(!guard);
}

void ComposeTest::deleteDraft()
{
    Put(Key({"Drafts", "gone"}), "To: a");
    // The key is handed over along with name and section, so the window knows which database entry
    // Delete applies to.
    QMdiSubWindow* child = workspace::OpenComposeWindow(Stored(Key({"Drafts", "gone"})), "gone", "Drafts",
                                                        Key({"Drafts", "gone"}), workspace::KindDraft, false);
    TMessageWin* w = workspace::AsComposeWindow(child);
    QCOMPARE(w->Caption(), std::string("Drafts: gone"));
    // Emitting the signal refreshes the menu's items without showing it; their enabled state is
    // read right after.
    QMetaObject::invokeMethod(w->PopupSaveMenu(), "aboutToShow");
    QVERIFY(w->SaveMenuItem("PopupDeleteItem")->isEnabled());
    QVERIFY(!w->SaveMenuItem("PopupSaveItem")->isEnabled());
    QPointer<TMessageWin> guard(w);
    ws->boxes.Answer(platform::IDOK);
    w->PopupDeleteItemClick();
    QCOMPARE(ws->boxes.Boxes().at(0).text, std::string("Delete this draft from the LW database?"));
    // Looks for the name in the list of the Drafts section, so the entry as well as its text has
    // to be gone.
    QVERIFY(Stored("Drafts").IndexOf("gone") < 0);
    QTRY_VERIFY(!guard);
}

void ComposeTest::newMessageAndArticleCommands()
{
    Put("default\xFFmessage", "Pgp: encrypt\r\nTo: \r\nSubject: \r\n\r\n");
    // Split for the compiler's sake: the "a" of "article" is a hex digit and would be read into
    // the \xFF escape. The "m" of "message" is not, so that key needs no split.
    Put("default\xFF"
        "article",
        "Newsgroups: \r\nSubject: \r\n\r\n");
    ws->form->findChild<QAction*>("FileNewMessageItem")->trigger();
    TMessageWin* m = workspace::AsComposeWindow(ws->form->ActiveChild());
    QVERIFY(m);
    QCOMPARE(m->Caption(), std::string("New Message"));
    QVERIFY(m->PGPencBtn()->isChecked());
    QCOMPARE(m->Editor()->textCursor().blockNumber(), 0);
    QCOMPARE(m->Editor()->textCursor().positionInBlock(), 4);
    QVERIFY(m->OkBtn()->font().italic());
    QCOMPARE(m->OkBtn()->text(), QString(" Send "));
    ws->form->findChild<QAction*>("FileNewArticleItem")->trigger();
    TMessageWin* a = workspace::AsComposeWindow(ws->form->ActiveChild());
    QVERIFY(a && a != m);
    QCOMPARE(a->Caption(), std::string("New Usenet Article"));
    // Here the kind is article as well, unlike in the captions test, where a bare window with a
    // Newsgroups line stays KindNewMessage.
    QCOMPARE(int(a->Kind), int(workspace::KindNewArticle));
    QCOMPARE(a->DefaultName(), std::string("New Usenet Article"));
    // Send takes the outgoing road, which checks the delivery headers.
    ws->boxes.Clear();
    // Neither of the boxes seen earlier may satisfy the check below, hence the clearing before the
    // click. The refused article stays open for correction.
    a->OkBtn()->click();
    QVERIFY(ws->boxes.SawText("Valid entries are required for 'Host', 'From'\nand 'To' headers."));
    QVERIFY(a->isVisible());
}

// The test class is declared in this source file, so the moc output has to be included after it;
// without that the Q_OBJECT parts would not link.
QTEST_MAIN(ComposeTest)
#include "compose_test.moc"
