// The incoming-message window: the header view, the status letters, edit
// mode, reply, the saves and moves, and decryption through the real
// Mixmaster library against messages gpg made.
#include "compose_fixture.h"

#include "../core/dbtest.h"
#include "core/MixmastDlg.h"
#include "core/PGPpassEx.h"
#include "platform/Cp1252.h"
#include "platform/LockedFile.h"
#include "workspace/compose/ClipReply.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/mail/MsgInWin.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/PicBoxDlg.h"
#include "workspace/pickers/SaveDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

using namespace compose_test;
using mainwin_test::OnModal;
using workspace::TMessageInWin;

namespace {

// Drives the incoming message window from opening to closing and checks the view, the database and
// the message boxes against each other. A test starts a fresh workspace, stores messages, opens
// one, and queues the dialog and box answers before the click that needs them, since the click
// does not return until the dialog is closed. Names and Stored read through the program's own
// database code, while Decoded goes through a separate decoder. The decrypt tests make their
// messages with gpg in a key directory that lasts for the whole run, whereas the workspace is
// replaced for each data row.
const std::string kNewEntry = Entry("10:00:00", true, 'N', "a@x.invalid", "hello");
// An entry name starts with 19 characters of date and time, a blank, the arrow and a mark byte, so
// the status letter is character 23. The tests rewrite that one character to get the name they
// expect, for example N to a blank when a message is read.
const std::string kReadEntry = Entry("11:00:00", true, ' ', "b@x.invalid", "read one");
// From and Subject stay in the minimum view; Received with its continuation line, Reply-To and
// Message-ID do not. The last line has no line end, which is why expected texts pass through
// TStringList, whose Text() adds one.
const char* const kMessage = "Received: from relay\r\n  by host\r\nFrom: a@x.invalid\r\nReply-To: r@x.invalid\r\n"
                             "Subject: hello\r\nMessage-ID: <1@x>\r\n\r\nline one\r\nline two";

// Gives null when the program refuses to open the entry, and also when the active child is some
// other kind of window. The window is owned by the main form, not by the caller.
TMessageInWin* Open(const std::string& box, const std::string& entry)
{
    if (!workspace::OpenIncomingMessage(box, entry))
        return nullptr;
    return qobject_cast<TMessageInWin*>(workspace::MainForm()->ActiveChild());
}

// An entry's bytes as the independent decoder reads them from the file.
std::string Decoded(const std::string& key)
{
    // The names in the key become separate arguments, so a name with blanks or commas reaches the
    // decoder in one piece.
    std::vector<std::string> args{"get", core::MainDbFile()};
    for (const std::string& name : core::SplitKey(key))
        args.push_back(name);
    return dbtest::Decode(args).out;
}

// The text in the editor, which may be the minimum view or unsaved edits and so can differ from
// what is stored.
std::string Text(const TMessageInWin* w) { return w->Editor()->Lines().Text(); }

// Reading the mailbox's own key gives its entry names, one to a line and in stored form, status
// letter included.
TStringList Names(const std::string& box) { return Stored(Key({"Mailboxes", box})); }

void PickMailbox(const QString& name)
{
    // The name is captured by value because the lambda runs later, when the picker opens and this
    // function has long returned.
    OnModal<workspace::TPickBoxForm>([name](workspace::TPickBoxForm* pick) {
        const auto found = pick->ListBox()->findItems(name, Qt::MatchExactly);
        // With no match the selection is left as the picker set it, and OK is still clicked so
        // that the test does not hang in the dialog.
        if (!found.isEmpty())
            pick->ListBox()->setCurrentItem(found.front());
        pick->OkBtn()->click();
    });
}

void ChooseDefaultTemplate()
{
    OnModal<workspace::TMergeForm>([](workspace::TMergeForm* form) { form->OkBtn->click(); });
}

void TypePhrase(const QString& phrase)
{
    // Serves one pass phrase question. A test that decrypts twice has to call this again before
    // the second click.
    OnModal<core::TPgpPassForm>([phrase](core::TPgpPassForm* dialog) {
        dialog->Phrase->setText(phrase);
        dialog->OkBtn->click();
    });
}

workspace::TMessageWin* ActiveCompose() { return workspace::AsComposeWindow(workspace::MainForm()->ActiveChild()); }

} // namespace

// Holds the window tests and the gpg helpers they use. QTest runs the private slots in order and
// pairs a test with the _data slot of the same name, calling init() and cleanup() around each row.
class MsgInTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void filterHeaders_data();
    void filterHeaders();
    void captions_data();
    void captions();
    void pgpErrorText_data();
    void pgpErrorText();
    void emptyNamesOpenNothing();
    void openingMarksReadAndReloadsGrid();
    void headersToggleAndEditMode();
    void readOnlyViewRefusesInserts();
    void wrapKeepsModifiedFlag();
    void okAsksBeforeStoring();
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
    void decryptWithGpgMessages_data();
    void decryptWithGpgMessages();
    void decryptFailures_data();
    void decryptFailures();
    void decryptCodesFromScriptedLibrary_data();
    void decryptCodesFromScriptedLibrary();
    void noMixmasterHidesDecrypt();
    void damagedDatabaseOpensEmpty();

private:
    void StartWithMix(bool mix = true);
    int Gpg(const QStringList& args, const QByteArray& input, QByteArray* out);
    std::string GpgArmor(const QStringList& how, const QByteArray& plain);

    // Lives for one test or data row. It is empty between cleanup() and the next init().
    std::unique_ptr<TWorkspace> ws;
    // The directory passed to gpg as GNUPGHOME, which keeps the user's own keys out of the tests.
    QString gnupg_;
    // Removes the directory tree when it is destroyed, after cleanupTestCase() has stopped the
    // agent that works in it.
    std::unique_ptr<QTemporaryDir> gpgRoot_;
};

void MsgInTest::initTestCase()
{
    core::SetMixFormDelays(10, 0);
    // QTemporaryDir does not create missing parent directories, so the base directory has to exist
    // first.
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    gpgRoot_ = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/gpg-XXXXXX");
    gnupg_ = gpgRoot_->path() + "/g";
    QVERIFY(QDir().mkpath(gnupg_));
    // GnuPG complains about a home directory that others can access, so it is limited to its
    // owner.
    QFile::setPermissions(gnupg_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void MsgInTest::init() { ws = std::make_unique<TWorkspace>(); }

void MsgInTest::StartWithMix(bool mix)
{
    // The registry settings and the library have to be in place before Start(). Without them the
    // window comes up with its Decrypt button hidden, as noMixmasterHidesDecrypt checks.
    if (mix) {
        mainwin_test::WriteAll(ws->dir.registry, ws->dir.MixRegistry());
        ws->dir.InstallMixlib();
    }
    ws->Start();
}

void MsgInTest::cleanup()
{
    testutil::ExpectModalsAnswered();
    // The write failure and the environment variable belong to the whole process, not to the
    // workspace. Left set, they would change the outcome of later tests.
    platform::FailNthWrite(0);
    qunsetenv("MIXBIND_PGP_RESULT");
    // A window still marked as modified would ask about saving when it is closed, and no answer is
    // queued for that here.
    if (ws && ws->form)
        for (QMdiSubWindow* child : ws->form->MdiArea()->subWindowList())
            if (auto* text = workspace::AsTextWin(child))
                text->SetModified(false);
    // Last, because the loop above still needs the main form.
    ws.reset();
}

void MsgInTest::cleanupTestCase()
{
    QProcess kill;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // gpg starts its agent in the background and leaves it running. The same GNUPGHOME is needed
    // here, or gpgconf would stop the user's own agent.
    env.insert("GNUPGHOME", gnupg_);
    kill.setProcessEnvironment(env);
    kill.start("gpgconf", {"--kill", "gpg-agent"});
    kill.waitForFinished(10000);
}

// Feeds input to gpg and returns its exit code, or -1 if it did not start, ran longer than a
// minute or crashed. Standard output is handed over even when the exit code is not 0, so the
// caller has to check the code first.
int MsgInTest::Gpg(const QStringList& args, const QByteArray& input, QByteArray* out)
{
    QProcess gpg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GNUPGHOME", gnupg_);
    gpg.setProcessEnvironment(env);
    // Loopback mode lets gpg take the pass phrase from --passphrase instead of opening a prompt,
    // which nobody could answer in a test run.
    gpg.start("gpg", QStringList{"--batch", "--quiet", "--no-tty", "--pinentry-mode", "loopback"} + args);
    if (!gpg.waitForStarted(20000))
        return -1;
    gpg.write(input);
    // gpg reads its input to the end, so the channel has to be closed or the wait below would run
    // into its time limit.
    gpg.closeWriteChannel();
    if (!gpg.waitForFinished(60000))
        return -1;
    if (out)
        *out = gpg.readAllStandardOutput();
    return gpg.exitStatus() == QProcess::NormalExit ? gpg.exitCode() : -1;
}

// Gives an empty string when gpg fails. The "-o -" option sends the armoured text to standard
// output, where Gpg() picks it up.
std::string MsgInTest::GpgArmor(const QStringList& how, const QByteArray& plain)
{
    QByteArray out;
    if (Gpg(how + QStringList{"--armor", "-o", "-"}, plain, &out) != 0)
        return {};
    return out.toStdString();
}

// ---------------------------------------------------------------- pure parts

void MsgInTest::filterHeaders_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("view");
    // The header names match in either case, and the lines keep the order of the message and their
    // own spelling. X-Mailer is dropped.
    QTest::newRow("names-in-other-case-kept-in-order")
        << QByteArray("X-Mailer: m\r\nSUBJECT: Hi\r\nfrom: a@x\r\nDATE: d\r\n\r\nbody")
        << QByteArray("SUBJECT: Hi\r\nfrom: a@x\r\nDATE: d\r\n\r\nbody\r\n");
    // A header counts only with a blank after the colon, so "Subject:x" goes, although "Subject:
    // x" would stay.
    QTest::newRow("colon-without-blank-dropped") << QByteArray("Subject:x\r\nTo: t\r\nCc: c\r\nComments: k\r\n\r\nb")
                                                 << QByteArray("To: t\r\nCc: c\r\nComments: k\r\n\r\nb\r\n");
    // A continuation line shares the fate of its header: " two" stays with Subject, and the tabbed
    // "more" goes with Received.
    QTest::newRow("continuation-lines-of-their-own")
        << QByteArray("Subject: one\r\n two\r\nReceived: r\r\n\tmore\r\n\r\nb")
        << QByteArray("Subject: one\r\n two\r\n\r\nb\r\n");
    // The text ends inside the headers. The view still gets the empty line that closes them, so a
    // body would always start after one.
    QTest::newRow("no-separator-gives-one-empty-line") << QByteArray("To: t\r\nX: y") << QByteArray("To: t\r\n\r\n");
    // The first line is read as a header even when it is a PGP marker. It is not one of the kept
    // names and disappears, and the empty line after it becomes the separator.
    QTest::newRow("marker-first-line-is-taken-as-a-header")
        << QByteArray("-----BEGIN PGP MESSAGE-----\r\n\r\nabc\r\n-----END PGP MESSAGE-----")
        << QByteArray("\r\nabc\r\n-----END PGP MESSAGE-----\r\n");
    // Only the first empty line ends the headers; the later ones belong to the body and stay.
    QTest::newRow("body-keeps-its-empty-lines")
        << QByteArray("To: t\r\n\r\n\r\nb\r\n\r\nc") << QByteArray("To: t\r\n\r\n\r\nb\r\n\r\nc\r\n");
}

void MsgInTest::filterHeaders()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, view);
    const TStringList lines(stored.toStdString());
    QCOMPARE(QByteArray::fromStdString(workspace::FilterHeaderLines(lines, false).Text()), view);
    // With true the filter is off, and the lines come back as they went in.
    QCOMPARE(workspace::FilterHeaderLines(lines, true).Text(), lines.Text());
}

void MsgInTest::captions_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("caption");
    // The caption is the mailbox, a colon and the entry name, here with the N it had before it was
    // read. The blank at the end is part of the expected text.
    QTest::newRow("new-keeps-its-letter")
        << QByteArray::fromStdString(kNewEntry) << QByteArray("inbox: 2026-03-14 10:00:00 <- N a@x.invalid hello ");
    // Only the received mark becomes a blank.
    QTest::newRow("sent-mark-stays") << QByteArray::fromStdString(Entry("10:00:00", false, 'S', "a", "s"))
                                     << QByteArray("inbox: 2026-03-14 10:00:00 ->\xA9S a s ");
    // A name without a blank gives no caption text, so only the mailbox prefix is left.
    QTest::newRow("no-blank-at-all") << QByteArray("abc") << QByteArray("inbox: ");
}

void MsgInTest::captions()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, caption);
    QCOMPARE(QByteArray::fromStdString(workspace::IncomingCaption("inbox", entry.toStdString())), caption);
}

void MsgInTest::pgpErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("-3") << -3 << "Bad signature";
    QTest::newRow("-2") << -2 << "Bad passphrase";
    QTest::newRow("-1") << -1 << "The message can't be read!";
    // Codes without a text, 0 and 5 here, give an empty string rather than a general message. That
    // is why the box for code 5 in decryptCodesFromScriptedLibrary ends right after "Unable to
    // decrypt! ".
    QTest::newRow("0") << 0 << "";
    QTest::newRow("2") << 2 << "Message is not an OpenPGP message";
    QTest::newRow("3") << 3 << "Message does not contain user data.";
    QTest::newRow("4") << 4 << "Can't verify signature";
    QTest::newRow("5") << 5 << "";
}

void MsgInTest::pgpErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(workspace::PgpErrorText(code)), text);
}

// ---------------------------------------------------------------- view

void MsgInTest::emptyNamesOpenNothing()
{
    StartWithMix(false);
    QVERIFY(!workspace::OpenIncomingMessage("", kNewEntry));
    QVERIFY(!workspace::OpenIncomingMessage("inbox", ""));
    // A refused call must not leave an empty window behind either.
    QCOMPARE(ws->Children(), 0);
}

void MsgInTest::openingMarksReadAndReloadsGrid()
{
    StartWithMix(false);
    PutMessage("inbox", kNewEntry, kMessage);
    workspace::TMailboxWin* box = workspace::OpenMailboxWindow("inbox");
    QVERIFY(box);
    // Row 0 is not a message, so the first entry is row 1.
    QCOMPARE(box->Grid()->Rows()[1], kNewEntry);
    ws->form->counts.clear();
    TMessageInWin* w = Open("inbox", kNewEntry);
    QVERIFY(w);
    std::string read = kNewEntry;
    read[23] = ' ';
    QCOMPARE(Names("inbox").Text(), read + "\r\n");
    QCOMPARE(box->Grid()->Rows()[1], read);
    // The key follows the renamed entry, while EntryName and the caption keep the N that the
    // message had on opening. A later copy or transfer builds its name from that older one.
    QCOMPARE(w->DbKey, Key({"Mailboxes", "inbox", read}));
    QCOMPARE(w->EntryName, kNewEntry);
    QCOMPARE(w->Kind, workspace::KindIncoming);
    QCOMPARE(w->Caption(), std::string("inbox: 2026-03-14 10:00:00 <- N a@x.invalid hello "));
    // Four of the header lines are gone: Received, its continuation, Reply-To and Message-ID.
    QCOMPARE(Text(w), std::string("From: a@x.invalid\r\nSubject: hello\r\n\r\nline one\r\nline two\r\n"));
    QVERIFY(w->Editor()->isReadOnly());
    QVERIFY(!w->Modified());
    QCOMPARE(w->HeadersBtn()->statusTip(), QString("Show all message headers"));
    QCOMPARE(w->OkBtn()->toolTip(), QString("Close"));
    QCOMPARE(w->PGPcdecBtn()->statusTip(), QString("Decrypt conventionaly encrypted PGP message"));
    // The stored bytes are the message as it came.
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(kMessage).Text());
    // The grid's open path opens the same window for a read message.
    box->Grid()->SetCurrent(1);
    box->Grid()->SelectAll();
    QCOMPARE(box->Grid()->OpenSelected(), 1);
    // The mailbox window, the first message window and a new one: opening an entry that is already
    // on view adds another window.
    QCOMPARE(ws->Children(), 3);
}

void MsgInTest::headersToggleAndEditMode()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    // Wrapping is switched on first so that edit mode has something to switch off, and to bring
    // back when it ends.
    w->WordWrap()->click();
    QVERIFY(w->Editor()->Wrapping());
    w->HeadersBtn()->click();
    QCOMPARE(Text(w), TStringList(kMessage).Text());
    QCOMPARE(w->ShowAll, 1);
    QCOMPARE(w->HeadersBtn()->toolTip(), QString("Fewer headers"));
    w->HeadersBtn()->click();
    QCOMPARE(w->HeadersBtn()->statusTip(), QString("Show all message headers"));
    QCOMPARE(w->ShowAll, 0);
    // Edit on: all headers, wrap off and the box disabled, Reply disabled.
    w->EditBtn()->click();
    QVERIFY(w->EditBtn()->isChecked());
    QVERIFY(w->HeadersBtn()->isChecked());
    QVERIFY(!w->Editor()->isReadOnly());
    QVERIFY(!w->ReplyBtn()->isEnabled());
    QVERIFY(!w->WordWrap()->isEnabled());
    QVERIFY(!w->Editor()->Wrapping());
    QCOMPARE(Text(w), TStringList(kMessage).Text());
    // Headers while editing: it stays down, a beep, nothing else.
    const int beeps = ws->beeps;
    // A click lets a checked button up, so the window has to press it down again itself.
    w->HeadersBtn()->click();
    QVERIFY(w->HeadersBtn()->isChecked());
    QCOMPARE(ws->beeps, beeps + 1);
    // An edit, then Edit off: Cancel keeps edit mode.
    w->Editor()->moveCursor(QTextCursor::End);
    w->Editor()->insertPlainText("!");
    ws->boxes.Answer(platform::IDCANCEL);
    w->EditBtn()->click();
    // Cancel has to undo the click as well, since the button had already changed when the question
    // came.
    QVERIFY(w->EditBtn()->isChecked());
    QCOMPARE(ws->boxes.Last().text, std::string("Save changes to message?"));
    QCOMPARE(ws->boxes.Last().caption, std::string("Save Message"));
    // Yes stores the full text, then the minimum view comes back wrapped.
    ws->boxes.Answer(platform::IDYES);
    w->EditBtn()->click();
    QVERIFY(!w->EditBtn()->isChecked());
    QVERIFY(!w->HeadersBtn()->isChecked());
    QVERIFY(w->Editor()->isReadOnly());
    QVERIFY(w->WordWrap()->isChecked() && w->WordWrap()->isEnabled());
    QVERIFY(w->Editor()->Wrapping());
    QVERIFY(w->ReplyBtn()->isEnabled());
    // The editor held all headers when it was saved, so none are lost. Saving the minimum view
    // here would have cut Received, Reply-To and Message-ID from the stored message.
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(std::string(kMessage) + "!").Text());
    QVERIFY(ws->form->StatusPanel(0)->text().toStdString().find(" ... saved!") != std::string::npos);
    // The view is filtered again from the saved text, so the added "!" shows at the end.
    QCOMPARE(Text(w), std::string("From: a@x.invalid\r\nSubject: hello\r\n\r\nline one\r\nline two!\r\n"));
}

void MsgInTest::readOnlyViewRefusesInserts()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    const std::string before = Text(w);
    QApplication::clipboard()->setText("pasted");
    // With the whole text selected, a cut would have something to remove and a paste would replace
    // everything, so a command that slips through shows in the comparison.
    w->Editor()->selectAll();
    // The commands exist in the Edit menu and in the popup menu, and the keys below reach the
    // editor without either. All three ways have to be refused.
    for (const auto* items : {&w->EditItems(), &w->PopupItems()}) {
        items->paste->trigger();
        items->pasteQuotation->trigger();
        items->cut->trigger();
    }
    QTest::keyClick(w->Editor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w->Editor(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(Text(w), before);
    QVERIFY(!w->Modified());
    // Writable in edit mode.
    w->EditBtn()->click();
    // Also drops a selection, so the paste is added to the text and does not replace it.
    w->Editor()->moveCursor(QTextCursor::End);
    w->EditItems().paste->trigger();
    QVERIFY(Text(w).find("pasted") != std::string::npos);
}

void MsgInTest::wrapKeepsModifiedFlag()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    w->WordWrap()->click();
    QVERIFY(!w->Modified());
    // Set by hand, without an edit. Wrapping is tried once with the flag clear and once with it
    // set, because both states have to survive.
    w->SetModified(true);
    w->WordWrap()->click();
    QVERIFY(w->Modified());
    QVERIFY(!w->Editor()->Wrapping());
}

void MsgInTest::okAsksBeforeStoring()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    QPointer<TMessageInWin> guard(w);
    w->EditBtn()->click();
    w->Editor()->moveCursor(QTextCursor::End);
    w->Editor()->insertPlainText("?");
    ws->boxes.Answer(platform::IDCANCEL);
    w->OkBtn()->click();
    QVERIFY(guard);
    QCOMPARE(ws->boxes.Last().text, std::string("Save changes to message?"));
    ws->boxes.Answer(platform::IDNO);
    // No closes the window and drops the edit, so the stored message checked below has no "?".
    w->OkBtn()->click();
    QTRY_VERIFY(!guard);
    QCOMPARE(Stored(Key({"Mailboxes", "inbox", kReadEntry})).Text(), TStringList(kMessage).Text());
}

// ---------------------------------------------------------------- reply

void MsgInTest::replyStatusRoad()
{
    StartWithMix(false);
    // The reply is filled into this template, so it has to be stored before the button is clicked.
    Put(std::string(core::kDbDefaultMessage), "To: \r\nSubject: \r\n\r\n-- \r\nme");
    PutMessage("inbox", kReadEntry, kMessage);
    PutMessage("work", Entry("09:00:00", true, ' ', "c", "other"));
    TMessageInWin* w = Open("inbox", kReadEntry);
    ChooseDefaultTemplate();
    w->ReplyBtn()->click();
    workspace::TMessageWin* reply = ActiveCompose();
    QVERIFY(reply);
    std::string replied = kReadEntry;
    replied[23] = 'R';
    QCOMPARE(Names("inbox").Text(), replied + "\r\n");
    // The reply remembers the entry under its R name. This is how it finds the entry again when it
    // is closed unsent.
    QCOMPARE(reply->RepliedKey, Key({"Mailboxes", "inbox", replied}));
    QCOMPARE(w->DbKey, reply->RepliedKey);
    // Transfer from the same window: the name it had when it opened.
    PickMailbox("work");
    w->TransferClick();
    QCOMPARE(Names("inbox").Count(), 0);
    // The blank status shows that the transfer took the opening name and not the R name under
    // which the entry stood.
    QVERIFY(Names("work").IndexOf(kReadEntry) >= 0);
    QCOMPARE(w->DbKey, Key({"Mailboxes", "work", kReadEntry}));
    QCOMPARE(w->MailboxName, std::string("work"));
    // A reply closed unsent to a message still in place: back to read.
    ws->boxes.Clear();
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* again = Open("inbox", kReadEntry);
    ChooseDefaultTemplate();
    again->ReplyToMessage();
    QCOMPARE(workspace::GetEntryStatus(again->DbKey), 'R');
    workspace::TMessageWin* second = ActiveCompose();
    QVERIFY(second && second != reply);
    // An untouched reply closes without a question, and closing it sets the status of the answered
    // entry back to a blank.
    QVERIFY(second->close());
    QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
}

void MsgInTest::replyAnswersTheRightAddress_data()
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

void MsgInTest::replyAnswersTheRightAddress()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, allHeaders);
    QFETCH(QByteArray, to);
    StartWithMix(false);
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

void MsgInTest::transferAndCopy()
{
    StartWithMix(false);
    PutMessage("inbox", kNewEntry, kMessage);
    PutMessage("work", Entry("09:00:00", true, ' ', "c", "other"));
    workspace::TMailboxWin* workBox = workspace::OpenMailboxWindow("work");
    TMessageInWin* w = Open("inbox", kNewEntry);
    // Copy: the source stays; the window shows the copy, which arrived as
    // "N" and is read now.
    PickMailbox("work");
    w->CopyClick();
    std::string read = kNewEntry;
    read[23] = ' ';
    // Opening the message made it read, so the source is listed with a blank where N was.
    QCOMPARE(Names("inbox").Text(), read + "\r\n");
    QVERIFY(Names("work").IndexOf(read) >= 0);
    QCOMPARE(w->DbKey, Key({"Mailboxes", "work", read}));
    // The open grid has followed the copy: row 0 and the two messages.
    QCOMPARE(workBox->Grid()->Rows().Count(), 3);
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(kMessage).Text());
    // Transfer back is offered every mailbox but its own.
    OnModal<workspace::TPickBoxForm>([](workspace::TPickBoxForm* pick) {
        // The window now belongs to "work", so that mailbox must be missing from the list; moving
        // an entry to where it already is makes no sense.
        QVERIFY(pick->ListBox()->findItems("work", Qt::MatchExactly).isEmpty());
        pick->CancelBtn()->click();
    });
    w->TransferClick();
    QCOMPARE(w->MailboxName, std::string("work"));
}

// A reply closed unsent renames the answered entry back from "R" to " "
// behind the incoming window that shows it; or the entry is gone.
void MsgInTest::entryRenamedBehindTheWindow_data()
{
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

void MsgInTest::entryRenamedBehindTheWindow()
{
    QFETCH(QString, action);
    QFETCH(bool, gone);
    StartWithMix(false);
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
    // Closing the reply renamed the entry without the window taking part, so its key has to be
    // brought up to date from outside.
    QCOMPARE(w->DbKey, Key({"Mailboxes", "inbox", kReadEntry}));
    // The entry is removed while the window still shows it. The window stays open and learns of
    // the loss only when it next needs the entry.
    if (gone)
        QCOMPARE(workspace::DeleteMailboxEntries("inbox"), 1);
    const std::string dbBefore = mainwin_test::ReadAll(core::MainDbFile());
    ws->boxes.Clear();
    QPointer<TMessageInWin> guard(w);
    if (action == "transfer" || action == "copy") {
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
        // For a gone entry Save has to fail and not store the text anew, which would bring a
        // deleted message back.
        QCOMPARE(w->Save(), !gone);
    }
    if (gone) {
        QVERIFY(ws->boxes.SawText("This message is no longer stored in \"inbox\""));
        QVERIFY(guard);
        // A comparison of the whole file also catches a stray entry in another mailbox.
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
        QTRY_VERIFY(!guard);
        QCOMPARE(Names("inbox").Count(), 0);
    } else {
        QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
        QCOMPARE(Decoded(Key({"Mailboxes", "inbox", kReadEntry})),
                 TStringList(std::string(kMessage) + " edited").Text());
    }
    QCOMPARE(Stored(Key({"Mailboxes", "work", other})).Text(), TStringList("To: x\r\n\r\nhi").Text());
}

// A folder never holds two entries under one name: the later one moves on
// by one second, and each name opens its own text.
void MsgInTest::oneNameInOneFolder_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("copy-into-a-box-holding-the-name") << "copy";
    QTest::newRow("transfer-into-a-box-holding-the-name") << "transfer";
    QTest::newRow("marking-read-onto-a-taken-name") << "read";
    QTest::newRow("reply-onto-a-taken-name") << "reply";
}

void MsgInTest::oneNameInOneFolder()
{
    QFETCH(QString, action);
    StartWithMix(false);
    Put(std::string(core::kDbDefaultMessage), "To: \r\nSubject: \r\n\r\nsig");
    // Cutting off 19 characters removes "2026-03-14 11:00:00", and the new start is one second
    // later.
    const std::string later = "2026-03-14 11:00:01" + kReadEntry.substr(19);
    const std::string mine = TStringList(kMessage).Text();
    const std::string theirs = TStringList("From: z@x.invalid\r\n\r\nsomeone else").Text();
    std::string opened = kReadEntry, taken = kReadEntry, box = "inbox";
    // The clash comes at a different moment in each row: "read" meets it while opening, when N
    // turns blank, "reply" when the blank turns to R, and the other two when the entry arrives in
    // "work".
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
        moved[23] = 'R';
    }
    const TStringList names = Names(box);
    QCOMPARE(names.Count(), 2);
    QVERIFY(names.IndexOf(taken) >= 0);
    QVERIFY(names.IndexOf(moved) >= 0);
    // The key must be the name the entry really got. With the wished-for name the window would
    // show and change the other message.
    QCOMPARE(w->DbKey, Key({"Mailboxes", box, moved}));
    QCOMPARE(Decoded(Key({"Mailboxes", box, moved})), mine);
    QCOMPARE(Decoded(Key({"Mailboxes", box, taken})), theirs);
}

void MsgInTest::failedTransferKeepsSource()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, kMessage);
    PutMessage("work", Entry("09:00:00", true, ' ', "c", "other"));
    TMessageInWin* w = Open("inbox", kReadEntry);
    const std::string key = w->DbKey;
    PickMailbox("work");
    // Counting starts here, so the first write of the transfer fails and not one from the set-up.
    platform::FailNthWrite(1);
    w->TransferClick();
    platform::FailNthWrite(0);
    QCOMPARE(ws->boxes.Last().caption, std::string("Transfer Problem"));
    QVERIFY(ws->boxes.Last().text.find("could not be stored in the mailbox \"work\"") != std::string::npos);
    // Text, key and mailbox are unchanged, so the user can simply try the transfer again.
    QCOMPARE(Stored(key).Text(), TStringList(kMessage).Text());
    QCOMPARE(w->DbKey, key);
    QCOMPARE(w->MailboxName, std::string("inbox"));
    QCOMPARE(Names("work").Count(), 1);
}

void MsgInTest::transferAsksAboutEdits()
{
    StartWithMix(false);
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
    // The first attempt ended with Cancel before the picker opened, so its answer is queued only
    // now.
    PickMailbox("work");
    w->TransferClick();
    QCOMPARE(w->MailboxName, std::string("work"));
    QCOMPARE(Decoded(w->DbKey), TStringList(std::string(kMessage) + " edited").Text());
    QVERIFY(!w->EditBtn()->isChecked());
    QVERIFY(!w->HeadersBtn()->isChecked());
    QVERIFY(w->ReplyBtn()->isEnabled());
    QVERIFY(w->WordWrap()->isEnabled());
    QVERIFY(w->Editor()->isReadOnly());
    // Leaving edit mode afterwards changes nothing: nothing is remembered.
    QVERIFY(!w->Modified());
}

void MsgInTest::saveAsAndDelete()
{
    StartWithMix(false);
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
    QCOMPARE(w->Caption(), std::string("Drafts: kept"));
    // The window has turned into one for a stored draft, so the delete below removes the draft and
    // not the inbox entry.
    QCOMPARE(w->Kind, workspace::KindStoredMessage);
    QCOMPARE(w->DbKey, Key({"Drafts", "kept, for later"}));
    // The draft holds the minimum view that was on screen, not the full message.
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
    // Destroying the window can wait for the event loop, so the check is repeated until the
    // pointer is null.
    QTRY_VERIFY(!guard);
    QCOMPARE(Stored(Key({"Drafts", "kept, for later"})).Count(), 0);
    QCOMPARE(Names("inbox").Count(), 1);
}

void MsgInTest::saveFailureKeepsModified()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    w->EditBtn()->click();
    w->Editor()->insertPlainText("X-New: 1\n");
    platform::FailNthWrite(1);
    // Only one write is made to fail, so the hook has to be armed again for the close further
    // down.
    QVERIFY(!w->Save());
    platform::FailNthWrite(0);
    QVERIFY(ws->boxes.SawText("Unable to save"));
    QVERIFY(w->Modified());
    QVERIFY(ws->form->StatusPanel(0)->text().toStdString().find("saved!") == std::string::npos);
    // Yes on the close question with a failing store keeps the window open.
    QPointer<TMessageInWin> guard(w);
    ws->boxes.Answer(platform::IDYES);
    platform::FailNthWrite(1);
    w->close();
    platform::FailNthWrite(0);
    QVERIFY(guard);
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(kMessage).Text());
}

// ---------------------------------------------------------------- decrypt

void MsgInTest::decryptWithGpgMessages_data()
{
    QTest::addColumn<QStringList>("how");
    QTest::addColumn<bool>("markerFirst");
    QTest::newRow("default-cipher") << QStringList{"--symmetric"} << false;
    QTest::newRow("cast5") << QStringList{"--symmetric", "--cipher-algo", "CAST5"} << false;
    QTest::newRow("idea") << QStringList{"--symmetric", "--cipher-algo", "IDEA"} << false;
    // The armour is the entire message here, so its BEGIN line is the one the minimum view would
    // drop as a header.
    QTest::newRow("marker-as-first-line") << QStringList{"--symmetric"} << true;
}

void MsgInTest::decryptWithGpgMessages()
{
    QFETCH(QStringList, how);
    QFETCH(bool, markerFirst);
    StartWithMix();
    const std::string armour = GpgArmor(QStringList{"--passphrase", "right one"} + how, "secret\nsecond line\n");
    QVERIFY(!armour.empty());
    // The armour from gpg ends with a line end, so "after" starts a line of its own.
    const std::string stored = markerFirst ? armour
                                           : "From: a@x.invalid\r\nSubject: enc\r\n\r\nbefore\r\n" + armour + "after";
    PutMessage("inbox", kReadEntry, stored);
    const std::string before = TStringList(stored).Text();
    TMessageInWin* w = Open("inbox", kReadEntry);
    QVERIFY(w->PGPcdecBtn()->isVisible());
    QVERIFY(w->PGPcdecBtn()->isEnabled());
    // A wrong pass phrase first.
    TypePhrase("wrong");
    w->PGPcdecBtn()->click();
    // The wrong phrase is tried against the real library, and its error arrives as the text that
    // PgpErrorText gives for -2.
    QCOMPARE(ws->boxes.Last().text, std::string("Unable to decrypt! Bad passphrase"));
    QCOMPARE(ws->boxes.Last().caption, std::string("PGP Error"));
    QVERIFY(!w->Modified());
    TypePhrase("right one");
    w->PGPcdecBtn()->click();
    const TStringList view = w->Editor()->Lines();
    const int b = view.IndexOf("-----BEGIN PGP DECRYPTED MESSAGE-----");
    QVERIFY(b >= 0);
    QCOMPARE(view[b + 1], std::string("secret"));
    QCOMPARE(view[b + 2], std::string("second line"));
    QCOMPARE(view[b + 3], std::string("-----END PGP DECRYPTED MESSAGE-----"));
    if (!markerFirst) {
        QCOMPARE(b, 4);
        QCOMPARE(view[0], std::string("From: a@x.invalid"));
        QCOMPARE(view[view.Count() - 1], std::string("after"));
    } else {
        // Nothing stands before the armour, so the decrypted text starts the view.
        QCOMPARE(b, 0);
    }
    // The cursor is put on the BEGIN line, which brings the decrypted part into view in a long
    // message.
    QCOMPARE(w->Editor()->textCursor().blockNumber(), b);
    QVERIFY(w->Modified());
    // Both buttons are down as in edit mode, but the editor stays read-only and ShowAll stays 0,
    // so the buttons alone do not tell which state the window is in.
    QVERIFY(w->HeadersBtn()->isChecked() && w->EditBtn()->isChecked());
    QVERIFY(w->Editor()->isReadOnly());
    QVERIFY(!w->PGPcdecBtn()->isEnabled());
    QCOMPARE(w->ShowAll, 0);
    // Decrypting changes the view and not the database. The plain text is stored only if the user
    // agrees to save.
    QCOMPARE(Decoded(w->DbKey), before);
    // Save is offered; OK asks, and No leaves the ciphertext stored.
    w->PopupMenu1()->popup(QPoint(0, 0));
    QVERIFY(w->PopupMenu1()->findChild<QAction*>("PopupSaveItem")->isEnabled());
    w->PopupMenu1()->hide();
    QPointer<TMessageInWin> guard(w);
    ws->boxes.Answer(platform::IDNO);
    w->OkBtn()->click();
    QTRY_VERIFY(!guard);
    QCOMPARE(ws->boxes.Last().text, std::string("Save changes to message?"));
    QCOMPARE(Decoded(Key({"Mailboxes", "inbox", kReadEntry})), before);
}

void MsgInTest::decryptFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("box");
    // The text for messages whose markers cannot be matched up. The two rows that use it differ in
    // the cause: an END before the first BEGIN, and a BEGIN that does not start its line.
    const QString marker = "Unable to decrypt message!\n\nThis message has some appearances of being\nPGP encrypted, "
                           "but I have found a problem in\nthe beginning and/or ending PGP markers.";
    QTest::newRow("end-before-begin") << "end-first" << marker;
    QTest::newRow("indented-marker") << "indented" << marker;
    // Only the start of the text is compared, so this row does not depend on which reason the
    // library gives.
    QTest::newRow("public-key-message") << "public"
                                        << "Unable to decrypt! ";
}

void MsgInTest::decryptFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, box);
    StartWithMix();
    std::string stored;
    if (kind == "end-first")
        stored = "To: t\r\n\r\n-----END PGP MESSAGE-----\r\nxx\r\n-----BEGIN PGP MESSAGE-----\r\nyy\r\n"
                 "-----END PGP MESSAGE-----";
    else if (kind == "indented")
        stored = "To: t\r\n\r\n -----BEGIN PGP MESSAGE-----\r\nyy\r\n-----END PGP MESSAGE-----";
    else {
        // The empty pass phrase leaves the new key unprotected, so gpg has nothing to ask for. The
        // key stays in the shared key directory for the rest of the run.
        QCOMPARE(Gpg({"--passphrase", "", "--quick-gen-key", "Tester <t@x.invalid>", "default", "default", "never"}, {},
                     nullptr),
                 0);
        stored = "To: t\r\n\r\n" +
            GpgArmor({"--trust-model", "always", "--encrypt", "-r", "t@x.invalid"}, "to a key\n");
    }
    PutMessage("inbox", kReadEntry, stored);
    TMessageInWin* w = Open("inbox", kReadEntry);
    // The button does not vouch for the markers: it is enabled even in the rows where they are
    // broken, and the error comes after the click.
    QVERIFY(w->PGPcdecBtn()->isEnabled());
    const std::string before = Text(w);
    TypePhrase("any");
    w->PGPcdecBtn()->click();
    QVERIFY(QString::fromStdString(ws->boxes.Last().text).startsWith(box));
    QCOMPARE(ws->boxes.Last().caption, std::string("PGP Error"));
    QCOMPARE(Text(w), before);
    QVERIFY(!w->Modified());
    QVERIFY(w->PGPcdecBtn()->isEnabled());
    // Cancel on the pass phrase: nothing at all.
    ws->boxes.Clear();
    OnModal<core::TPgpPassForm>([](core::TPgpPassForm* dialog) { dialog->CancelBtn->click(); });
    w->PGPcdecBtn()->click();
    // No box even for broken markers, so the pass phrase is asked for before the markers are
    // examined.
    QCOMPARE(ws->boxes.Count(), 0);
}

void MsgInTest::decryptCodesFromScriptedLibrary_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // There is no row for -2, which decryptWithGpgMessages gets from the real library with a wrong
    // phrase.
    QTest::newRow("-3") << -3 << "Unable to decrypt! Bad signature";
    QTest::newRow("-1") << -1 << "Unable to decrypt! The message can't be read!";
    QTest::newRow("2") << 2 << "Unable to decrypt! Message is not an OpenPGP message";
    QTest::newRow("3") << 3 << "Unable to decrypt! Message does not contain user data.";
    QTest::newRow("4") << 4 << "Unable to decrypt! Can't verify signature";
    QTest::newRow("5-unnamed") << 5 << "Unable to decrypt! ";
}

void MsgInTest::decryptCodesFromScriptedLibrary()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    mainwin_test::WriteAll(ws->dir.registry, ws->dir.MixRegistry());
    // A scripted library takes the place of the real one, so StartWithMix() is not used here.
    // QFile::copy does not replace an existing file, and a library installed earlier would stay.
    QFile::copy(MIXBIND_SCRIPTED, QString::fromStdString(ws->dir.mixDir + "mixlib.so"));
    // Tells the scripted library which code to return. cleanup() removes the variable again.
    qputenv("MIXBIND_PGP_RESULT", QByteArray::number(code));
    ws->Start();
    PutMessage("inbox", kReadEntry, "To: t\r\n\r\n-----BEGIN PGP MESSAGE-----\r\nx\r\n-----END PGP MESSAGE-----");
    TMessageInWin* w = Open("inbox", kReadEntry);
    TypePhrase("p");
    w->PGPcdecBtn()->click();
    QCOMPARE(QString::fromStdString(ws->boxes.Last().text), text);
}

void MsgInTest::noMixmasterHidesDecrypt()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, "To: t\r\n\r\n-----BEGIN PGP MESSAGE-----\r\nx\r\n-----END PGP MESSAGE-----");
    TMessageInWin* w = Open("inbox", kReadEntry);
    QVERIFY(!w->PGPcdecBtn()->isVisible());
    // The wrap panel moves 32 pixels left from its place beside the button.
    QCOMPARE(w->PGPcdecBtn()->geometry().right() + 3 - w->WordWrap()->parentWidget()->x(), 32);
}

void MsgInTest::damagedDatabaseOpensEmpty()
{
    StartWithMix(false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    // Kept so that the database can be put back once the damaged file has been tried.
    const std::string intact = mainwin_test::ReadAll(core::MainDbFile());
    mainwin_test::WriteAll(core::MainDbFile(), "lwdb1 damaged");
    ws->boxes.Clear();
    // A file that cannot be opened: a box, and no window.
    QVERIFY(!workspace::OpenIncomingMessage("inbox", kReadEntry));
    QVERIFY(ws->boxes.SawText("The database could not be opened"));
    // The open window's rebuilds say so and show nothing.
    ws->boxes.Clear();
    w->HeadersBtn()->click();
    QVERIFY(ws->boxes.SawText("The database could not be opened"));
    // The editor is emptied rather than left with the old text, which could pass for the stored
    // message.
    QCOMPARE(Text(w), std::string());
    mainwin_test::WriteAll(core::MainDbFile(), intact);
    // With the file restored, reading works again at once, so the failed attempts have left
    // nothing behind that blocks the database.
    QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
}

// Provides main() and hands the test class to QTest.
QTEST_MAIN(MsgInTest)
#include "msgin_test.moc"
