// The outgoing road through the real main window: the queue box, the
// newsgroups limit, the compose window's checks, and send sessions against
// a scripted SMTP server on 127.0.0.1.
#include "compose_fixture.h"
#include "tests/outside/internet/SmtpServer.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "platform/Cp1252.h"
#include "platform/LockedFile.h"
#include "core/PGPpassEx.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "workspace/compose/DelGrpsDlg.h"
#include "workspace/main/MainMessages.h"
#include "workspace/main/MainPeers.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/compose/QueueDlg.h"
#include "workspace/compose/SendRoad.h"
#include "workspace/send/SmtpDlg.h"
#include "workspace/text/TextWin.h"
#include "platform/LockedFile.h"
#include "transport/MsgPrep.h"
#include "transport/TMimeMan.h"
#include "transport/TMixMessage.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using compose_test::Key;
using compose_test::Put;
using compose_test::Stored;
using platform::TStringList;
using workspace::TMessageWin;
using namespace mainwin_test;

namespace {

// Opens the text in a compose window inside the running main window, so a workspace must already
// have started. The caller gets a plain pointer; sendFromTheComposeWindow puts it in a QPointer
// because that window goes away once its message is sent.
TMessageWin* Compose(const std::string& text)
{
    auto* window = new TMessageWin(TStringList(text), workspace::MainForm(), {}, {});
    workspace::ShowTextChild(window);
    return window;
}

// Gives a snapshot of the session's text at the moment of the call. The polling handlers call it
// again on each tick, since the display keeps growing while the session runs.
std::string Transcript(workspace::TSmtpForm* f)
{
    std::string out;
    platform::FromWidgetText(f->Display->toPlainText(), out);
    return out;
}

// The send button's caption when the last session ended.
QString gLastCaption;

// Runs one send session; during (when given) runs once the window shows,
// and the window is closed once its summary is there. The transcript.
std::string RunSession(std::function<void(workspace::TSmtpForm*)> during = {}, bool fromTheMenu = false)
{
    std::string transcript;
    // The timer is armed before the session starts because the result is collected while the send
    // call further down is still running. Setting it up after that call would be too late: the
    // window it polls for would be gone.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    // Both values sit behind shared pointers because a lambda's own copies are const: the handler
    // has to flip the flag on one tick and find it flipped on the next. The transcript is captured
    // by reference instead, since it is this function's result.
    auto started = std::make_shared<bool>(false);
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, during, started, elapsed, &transcript] {
        workspace::TSmtpForm* f = workspace::SendWindow();
        if (!f || !f->isVisible())
            return;
        if (!*started) {
            *started = true;
            // The hook runs once, on the first tick that finds the window visible, and before the
            // same tick looks for the end of the session. A hook that installs its own poll timer
            // therefore has it in place before the window can be closed from here.
            if (during)
                during(f);
        }
        const std::string text = Transcript(f);
        // Polling ends at the summary or 30 seconds after RunSession began. In the second case the
        // unfinished text is returned, which is why callers look for "Session finished" or a later
        // phrase themselves and print the transcript when it is absent.
        if (text.find("Session finished") != std::string::npos || elapsed->elapsed() > 30000) {
            // The timer is stopped before the click, so the handler cannot be entered again while
            // the window closes. It is released with deleteLater because this code is running
            // inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            transcript = text;
            // The caption is read before the click that closes the window. sessionOutcomes uses it
            // to tell a session that ended well ("Close") from one that failed ("Curses!").
            gLastCaption = f->CancelBtn->text();
            f->CancelBtn->click();
        }
    });
    timer->start();
    if (fromTheMenu) {
        // "Send Queued Messages" of the main window's File menu, its state
        // brought up to date as when no text window is active.
        workspace::SendToMain(core::UM_EDITSTATE, 0);
        auto* main = static_cast<QWidget*>(workspace::MainForm());
        // Emitting aboutToShow by hand runs whatever is connected to the menu's opening, as if a
        // user had pulled it down, so the item's enabled state is current when it is tested below.
        if (auto* menu = main->findChild<QMenu*>("FileMenu"))
            QMetaObject::invokeMethod(menu, "aboutToShow");
        auto* send = main->findChild<QAction*>("FileSendMessageItem");
        // A missing or disabled item gives a warning and no session. The transcript then stays
        // empty, and the menu-driven tests fail on their check for "Session finished".
        if (!send || !send->isEnabled())
            qWarning("no Send Mail Now item to trigger");
        else
            send->trigger();
    } else {
        workspace::SendQueuedMail(workspace::MainForm()->Peers().smtp);
    }
    return transcript;
}

// Lists the entry names directly under a folder of the main database, the folder being given as a
// Key path or one of the core constants. A folder from which nothing is read gives a count of 0,
// which the tests use as "nothing was queued" or "nothing was filed".
TStringList Names(std::string_view folder)
{
    TStringList names;
    core::ReadDbStrings(names, folder, core::MainDbFile());
    return names;
}

// Passed as the first argument to TSmtpServer by the tests that need --stall-data, --after-dot,
// --mid-data-reply or --hold. QStringLiteral needs a string literal, so the build has to define
// the macro with its quotes.
const QString kHostile = QStringLiteral(LW_SMTP_HOSTILE);

// Body lines of about n MB.
std::string LargeBody(int megabytes)
{
    std::string body;
    for (int i = 0; body.size() < size_t(megabytes) * 1024 * 1024; ++i)
        body += "line " + std::to_string(i) + " " + std::string(70, char('a' + i % 26)) + "\r\n";
    return body;
}

// The banner of a "Problems Queue" entry read back as the lines it was made of.
std::string BannerText(const TStringList& entry)
{
    std::string text;
    // Reads the leading run of lines that start with "#" and stops at the first other line, so an
    // entry without a banner gives an empty string. Three characters are cut from each: "#  SMTP
    // Error: 550" becomes "SMTP Error: 550". The pieces are joined with nothing between them, so a
    // sentence that was folded over several banner lines can be searched for as one string.
    for (int i = 0; i < entry.Count() && !entry[i].empty() && entry[i][0] == '#'; ++i)
        text += entry[i].size() > 3 ? entry[i].substr(3) : std::string();
    return text;
}

const char* kPlain = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: Me <me@home.org>\r\nTo: a@b.org\r\n"
                     "Bcc: c@d.org\r\nBcc: e@f.org\r\nFcc: sent\r\nSubject: hello\r\n\r\nfirst\r\n.\r\n..\r\n.x\r\n";

// The main window with the real Mixmaster library, "mix" and the fixture
// remailers in its Mix directory.
struct TMixWorkspace {
    // Everything is put into the directory before the form is built. Started() is asked straight
    // after the construction, so start-up has run by then, and a plug-in, library or remailer list
    // copied later would come too late for it.
    explicit TMixWorkspace(bool withPgp = false)
    {
        if (withPgp)
            QFile::copy(PGPTEST_PLUGIN, QString::fromStdString(dir.dir + "LWpgp.so"));
        WriteAll(dir.registry, dir.MixRegistry());
        dir.InstallMixlib();
        QFile::copy(LW_BINARY_DIR "/mixmaster/mix", QString::fromStdString(dir.mixDir + "mix"));
        // "mix" is a program, so the owner needs execute permission on the copy as well as read
        // and write.
        QFile::setPermissions(QString::fromStdString(dir.mixDir + "mix"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char* f : {"pubring.mix", "type2.list"})
            QFile::copy(QString(LW_SOURCE_DIR "/tests/outside/mix/fixtures/") + f,
                        QString::fromStdString(dir.mixDir + f));
        WriteAll(dir.mixDir + "mix.cfg",
                 "###### Client Config ######\r\nSENDMAIL outfile\r\nERRLOG errlog\r\nREMAIL n");
        form = new compose_test::TCountingForm;
        // A constructor cannot fail a test, so a main window that did not reach Run is deleted and
        // the pointer left null. Each test that builds this struct therefore checks form with
        // QVERIFY before doing anything else.
        if (form->Started() != workspace::TMainForm::StartResult::Run) {
            delete form;
            form = nullptr;
            return;
        }
        form->show();
    }
    ~TMixWorkspace()
    {
        // The form goes first and the modules after it. The directory and the box responder are
        // members, so they are destroyed after this body has run and are still there while the
        // window closes.
        delete form;
        workspace::ReleaseModules();
    }
    mainwin_test::TProgramDir dir{true};
    platform::BoxResponder boxes;
    compose_test::TCountingForm* form = nullptr;
};

} // namespace

class SendRoadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<compose_test::TWorkspace> ws;

private slots:
    // QtTest calls this before each test function and again for each data row, so every row begins
    // with its own workspace and exact entry counts can be asserted. Tests that need Mixmaster or
    // the plug-in reset ws first and build a TMixWorkspace in its place, as workspace::MainForm()
    // has to mean one window.
    void init()
    {
        ws = std::make_unique<compose_test::TWorkspace>();
        ws->Start();
    }
    void cleanup()
    {
        // The modal check runs while the workspace still stands. The reset after it does nothing
        // when the test has already given ws up.
        testutil::ExpectModalsAnswered();
        ws.reset();
        // The port is cleared here and not at the end of each test because a failing QVERIFY
        // returns from the test early. Otherwise the next test could inherit the port of a server
        // that has gone.
        unsetenv("LW_SMTP_PORT");
    }

    void pureRules();
    void queueBox();
    void queueCancel_data();
    void queueCancel();
    void fixNewsgroups_data();
    void fixNewsgroups();
    void newsgroupsFilledOnShow();
    void composeChecks();
    void problemQuestion();
    void sendFromTheComposeWindow();
    void sessionOutcomes_data();
    void sessionOutcomes();
    void attachments();
    void afterTheFinalDot_data();
    void afterTheFinalDot();
    void replyInMidData();
    void writesThatFail_data();
    void writesThatFail();
    void eightBitText_data();
    void eightBitText();
    void jobLinesAsTheyCome_data();
    void jobLinesAsTheyCome();
    void failedChainSaysWhy();
    void transcriptMargins();
    void wrapWidthFromTheEditor();
    void cancelInTheFirstMoment();
    void exceptionInAStep();
    void logKeepsSixteen();
    void chainedThroughThePool();
    void conventionalEncryption();
    void pluginJob_data();
    void pluginJob();
};

void SendRoadTest::pureRules()
{
    // The line between header and body holds a space and a tab. It has to become truly empty,
    // because an empty line is what ends a mail header.
    TStringList lines("To: a\r\n \t\r\n\r\nx");
    QVERIFY(workspace::ClearSeparatorLine(lines));
    QCOMPARE(lines[1], std::string());
    // With two cut marks the text is cut at the last one: the first "~~" and the "y" after it
    // stay, while "~~ " and "z" go. The trailing space on the second mark does not stop it from
    // counting.
    TStringList cut("To: a\r\n\r\nx\r\n~~\r\ny\r\n~~ \r\nz");
    QVERIFY(workspace::TrimAtCutmarks(cut, "~~"));
    QCOMPARE(cut.Text(), std::string("To: a\r\n\r\nx\r\n~~\r\ny\r\n"));
    // A mark above the blank line belongs to the header and is no cut mark, so the call reports
    // false.
    TStringList top("~~\r\n\r\nx");
    QVERIFY(!workspace::TrimAtCutmarks(top, "~~"));
    // The first comma gets a line break followed by a space and the second stays as it is. The
    // space is what makes the next line a continuation of the same header.
    QCOMPARE(workspace::FoldGroups("a.b,c.d,e"), std::string("a.b,\r\n c.d,e"));
    // "Subject: " is 9 characters, so with 71 more the line is exactly 80 and passes. One more
    // makes 81, and the index of that line, 0, comes back instead of -1. The 100-character body
    // line shows that the search ends with the header.
    TStringList header(std::string("Subject: ") + std::string(71, 's') + "\r\n\r\n" + std::string(100, 'b'));
    QCOMPARE(workspace::LongHeaderLine(header), -1);
    header[0] += "s";
    QCOMPARE(workspace::LongHeaderLine(header), 0);
}

void SendRoadTest::queueBox()
{
    // The two "#" lines at the very top are an old problem banner and must not be queued again,
    // while "#keep" stands after a header line and has to survive. The stored entry gains a
    // Word-Wrap line carrying the width passed in; the editor loses the banner too but does not
    // get that line.
    TMessageWin* w = Compose("#####\r\n#  old banner\r\nTo: a@b.org\r\n#keep\r\n\r\nbody");
    w->SetModified(true);
    QVERIFY(workspace::QueueMessage(w->Editor(), 72, true));
    const TStringList names = Names(core::kDbMailQueue);
    QCOMPARE(names.Count(), 1);
    const TStringList stored = Stored(Key({"Mail Queue", names[0]}));
    QCOMPARE(stored.Text(), std::string("Word-Wrap: 72\r\nTo: a@b.org\r\n#keep\r\n\r\nbody\r\n"));
    QCOMPARE(w->Editor()->Lines().Text(), std::string("To: a@b.org\r\n#keep\r\n\r\nbody\r\n"));
    // The same message again in the same second keeps both.
    QVERIFY(workspace::QueueMessage(w->Editor(), 72, false));
    QCOMPARE(Names(core::kDbMailQueue).Count(), 2);
}

void SendRoadTest::queueCancel_data()
{
    QTest::addColumn<bool>("afterWrite");
    QTest::newRow("before the write") << false;
    QTest::newRow("after the write") << true;
}

void SendRoadTest::queueCancel()
{
    QFETCH(bool, afterWrite);
    TMessageWin* w = Compose("To: a@b.org\r\n\r\nbody");
    // The handler is registered before QueueMessage is called, because that call does not return
    // until the box has been dealt with.
    OnModal<workspace::TQueueForm>([afterWrite](workspace::TQueueForm* box) {
        if (!afterWrite) {
            box->CancelBtn->click();
            return;
        }
        // Cancelling after the write means waiting until the box reports the name it wrote, at
        // which point the entry is already in the database. The final count of 0 then proves that
        // the cancel took the entry back. The timer is a child of the box, so it cannot outlive
        // it.
        auto* poll = new QTimer(box);
        QObject::connect(poll, &QTimer::timeout, box, [box, poll] {
            if (!box->WrittenName().empty()) {
                poll->stop();
                box->CancelBtn->click();
            }
        });
        poll->start(5);
    });
    QVERIFY(!workspace::QueueMessage(w->Editor(), 0, true));
    QVERIFY(ws->boxes.SawText("      Operation cancelled!      "));
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
}

void SendRoadTest::fixNewsgroups_data()
{
    QTest::addColumn<std::string>("groups");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("result");
    QTest::addColumn<std::string>("after");
    // 30 letters, a comma and 37 letters make 68, the longest value accepted; adding "c" gives 69.
    // The box speaks of 80 because "Newsgroups: " takes another 12 characters: 12 + 68 = 80.
    const std::string g68 = std::string(30, 'a') + "," + std::string(37, 'b'); // 68
    QTest::newRow("68 accepted") << g68 << "ok" << true << g68;
    QTest::newRow("69 refused, then one removed")
        << (g68 + "c") << "drop-first" << true << (std::string(37, 'b') + "c");
    QTest::newRow("select all") << (g68 + "c") << "all" << true << std::string();
    QTest::newRow("cancel") << (g68 + "c") << "cancel" << false << (g68 + "c");
}

void SendRoadTest::fixNewsgroups()
{
    QFETCH(std::string, groups);
    QFETCH(QString, action);
    QFETCH(bool, result);
    QFETCH(std::string, after);
    // Groups selected in the list are the ones removed on OK. Selecting all of them leaves an
    // empty value and still counts as success, while Cancel returns false and leaves the caller's
    // string as it was.
    OnModal<workspace::TDelGroupsDlg>([action](workspace::TDelGroupsDlg* d) {
        if (action == "cancel") {
            d->CancelBtn->click();
            return;
        }
        if (action == "ok" || action == "drop-first") {
            if (action == "drop-first") {
                d->OkBtn->click(); // still too long: a box, and the dialog stays
                d->ListBox1->item(0)->setSelected(true);
            }
            d->OkBtn->click();
            return;
        }
        d->ListBox1->selectAll();
        d->OkBtn->click();
    });
    std::string value = groups;
    QCOMPARE(workspace::FixNewsgroups(value, nullptr), result);
    QCOMPARE(value, after);
    if (action == "drop-first")
        QVERIFY(ws->boxes.SawText("Newsgroups total length is still\nmore than 80 chars!\n"));
}

// The length and the list are filled when the dialog shows.
void SendRoadTest::newsgroupsFilledOnShow()
{
    workspace::TDelGroupsDlg d(nullptr, "alt.a, alt.b");
    QCOMPARE(d.LengthEd->text(), QString(" Length:"));
    QCOMPARE(d.ListBox1->count(), 0);
    d.show();
    // 24 is the 12 characters of "Newsgroups: " plus the 12 of "alt.a, alt.b".
    QCOMPARE(d.LengthEd->text(), QString(" Length: 24"));
    QCOMPARE(d.ListBox1->count(), 2);
    d.ListBox1->item(0)->setSelected(true);
    // Selecting "alt.a" marks it for removal, and the length follows at once: 12 for the header
    // name and 5 for "alt.b" make 17. The label shows what would remain, not what is selected.
    QCOMPARE(d.LengthEd->text(), QString(" Length: 17"));
}

void SendRoadTest::composeChecks()
{
    // A chained message's header line of 81 characters stops the road with the caret on it.
    const std::string subject81 = "Subject: " + std::string(72, 's');
    // The subject is 9 + 72 = 81 characters and stands on the third line, hence block number 2
    // when counting from 0. The header line is refused before the chain is looked at: the first
    // box is about its length, although Mixmaster is not installed either.
    TMessageWin* w = Compose("Chain: a,b\r\nTo: a@b.org\r\n" + subject81 + "\r\n\r\nbody");
    ws->boxes.Clear();
    QVERIFY(!workspace::QueueThisMessage(w, false));
    QCOMPARE(ws->boxes.Boxes().at(0).caption, std::string("Header Length Problem"));
    QCOMPARE(w->Editor()->textCursor().blockNumber(), 2);
    // At 80 it passes to the checks; without Mixmaster's key the chain is refused.
    TMessageWin* ok = Compose("Chain: a,b\r\nHost: h\r\nFrom: me@x.org\r\nTo: a@b.org\r\n" + subject81.substr(0, 80) +
                              "\r\n\r\nbody");
    ws->boxes.Clear();
    QVERIFY(!workspace::QueueThisMessage(ok, false));
    QCOMPARE(ws->boxes.Boxes().at(0).text,
             std::string("Message contains a 'Chain:' header, but\nMixmaster is not installed!\n\n"
                         "Please remove the 'Chain:' header."));
    // Delivery headers.
    const std::pair<std::string, std::string> rows[] = {
        {"Host: \r\nFrom: a@x\r\nTo: b@y", "Valid entries"},
        {"Host: h\r\nFrom: @x\r\nTo: b@y", "Valid entries"},
        {"Host: h\r\nFrom: a@x", "Valid entries"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: \xFF"
         "box",
         "\"\xFF"
         "box\"is not a valid mailbox name!"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: b\xFFox", "is not a valid mailbox name!"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: box\r\n more", "is not a valid mailbox name!"},
    };
    // Each row breaks one thing: a blank Host, a From with nothing before the "@", no To at all,
    // and then Fcc names that begin with byte FF, contain it, or run on to a folded second line.
    // The good message after the loop shows that the same header with an ordinary Fcc passes.
    for (const auto& [header, box] : rows) {
        TMessageWin* m = Compose(header + "\r\n\r\nbody");
        ws->boxes.Clear();
        QVERIFY2(!workspace::ValidateHeaders(*m), header.c_str());
        QVERIFY2(ws->boxes.SawText(box), header.c_str());
    }
    TMessageWin* good = Compose("Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: Sent\r\n\r\nbody");
    QVERIFY(workspace::ValidateHeaders(*good));
    // With both wrap settings off the width is 0. With the character limit on but its count empty,
    // the width falls back to 68.
    core::PutSetting("SendWrapWin", "0");
    core::PutSetting("SendWrapChars", "0");
    QCOMPARE(workspace::SendWrapWidth(*good), 0);
    core::PutSetting("SendWrapChars", "1");
    core::PutSetting("SendWrapCharsCount", "");
    QCOMPARE(workspace::SendWrapWidth(*good), 68);
    // A failed write keeps the window open and modified: a short write,
    // which root meets as well, and a database file that cannot be opened
    // for writing.
    good->SetModified(true);
    ws->boxes.Clear();
    // The fault is armed for the next write alone and disarmed before anything is checked. The
    // result is kept in a variable for that reason: a QVERIFY that failed in between would return
    // and leave the fault armed for later tests.
    platform::FailNthWrite(1);
    const bool shortWritten = workspace::QueueThisMessage(good, false);
    platform::FailNthWrite(0);
    QVERIFY(!shortWritten);
    QVERIFY(ws->boxes.SawText("could not be queued"));
    QVERIFY(good->Modified());
    // The database is made read-only for a single attempt and the permission restored before the
    // checks, for the same reason as the write fault above. Root may write to the file regardless,
    // so the outcome is asserted for other users only.
    QFile::setPermissions(QString::fromStdString(core::MainDbFile()), QFileDevice::ReadOwner);
    ws->boxes.Clear();
    const bool queued = workspace::QueueThisMessage(good, false);
    QFile::setPermissions(QString::fromStdString(core::MainDbFile()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (::getuid() != 0) {
        QVERIFY(!queued);
        QVERIFY(ws->boxes.SawText("could not be queued"));
        QVERIFY(good->Modified());
    }
}

void SendRoadTest::problemQuestion()
{
    TMessageWin* w = Compose("Host: h\r\nFrom: a@x\r\nTo: b@y\r\n\r\nbody");
    // One waiting problem gives the singular wording and two give the plural. Cancel and Yes both
    // end the call with false, and the mail queue is still empty at the end, so answering this
    // question never queues the message by itself.
    Put(Key({"Problems Queue", "one"}), "To: x\r\n\r\ny");
    ws->boxes.Answer(platform::IDCANCEL);
    QVERIFY(!workspace::SendThisMessage(w));
    QCOMPARE(ws->boxes.Boxes().at(0).text,
             std::string("There is 1 message in the PROBLEM Queue.\n\nTake a look, now?"));
    Put(Key({"Problems Queue", "two"}), "To: x\r\n\r\ny");
    ws->boxes.Clear();
    ws->boxes.Answer(platform::IDYES);
    // Yes opens the problems queue's chooser.
    OnModal<QDialog>([](QDialog* d) { d->reject(); });
    QVERIFY(!workspace::SendThisMessage(w));
    QCOMPARE(ws->boxes.Boxes().at(0).text,
             std::string("There are 2 messages in the PROBLEM Queue.\n\nTake a look, now?"));
    QCOMPARE(ws->form->counts[int(core::UM_OPENPROBLEMS)], 1);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
}

void SendRoadTest::sendFromTheComposeWindow()
{
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    // The port must be in the environment before the session connects. The server picks its own
    // port, so it has to be read back from the running server.
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    TMessageWin* w = Compose("Host: 127.0.0.1\r\nFrom: Me <me@home.org>\r\nTo: a@b.org\r\nBcc: c@d.org\r\n"
                             "Fcc: sent\r\nSubject: hello\r\n\r\nbody text\r\n~~\r\nsignature");
    // A QPointer turns null when its object is destroyed. That is how the test sees that the
    // compose window has closed after its message was sent, without touching a deleted window.
    QPointer<TMessageWin> guard(w);
    std::string transcript;
    // The session starts from the send timer once Send has queued the message.
    auto* timer = new QTimer(this);
    // RunSession cannot be used here because SendThisMessage starts the session itself. This timer
    // does the same work: it waits for the summary, takes the text and then closes the window.
    connect(timer, &QTimer::timeout, this, [&] {
        workspace::TSmtpForm* f = workspace::SendWindow();
        if (f && Transcript(f).find("Session finished") != std::string::npos) {
            timer->stop();
            transcript = Transcript(f);
            f->CancelBtn->click();
        }
    });
    timer->start(5);
    QVERIFY(workspace::SendThisMessage(w));
    QTRY_VERIFY_WITH_TIMEOUT(!transcript.empty(), 30000);
    QTRY_VERIFY(!guard);
    QCOMPARE(server.Count(), 1);
    // The HELO name is the domain of the From address. It is followed by the sender and then the
    // recipients, with the Bcc address last.
    QCOMPARE(server.Envelope(1), (QStringList{"home.org", "me@home.org", "a@b.org", "c@d.org"}));
    // Host, Bcc and Fcc steer the program and are left out of what is sent, and the text from the
    // cut mark on is gone. The message arrives with one empty line after its last line.
    QCOMPARE(server.Message(1),
             QByteArray("From: Me <me@home.org>\r\nTo: a@b.org\r\nSubject: hello\r\n\r\nbody text\r\n\r\n"));
    QVERIFY(transcript.find("All mail sent") != std::string::npos);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
    const TStringList sent = Names(Key({"Mailboxes", "sent"}));
    QCOMPARE(sent.Count(), 1);
    // The copy filed in the mailbox keeps the Bcc line that the recipients never see, so the user
    // can still look up who got the message.
    QVERIFY(Stored(Key({"Mailboxes", "sent", sent[0]})).Text().find("Bcc: c@d.org") != std::string::npos);
    const TStringList logs = Names(core::kDbSmtpLog);
    QCOMPARE(logs.Count(), 1);
    QVERIFY(logs[0].find(" All mail sent") != std::string::npos);
}

void SendRoadTest::sessionOutcomes_data()
{
    // The "where" column does two jobs. It names the place the message must end up, and it shapes
    // the run: a "-large" ending adds a 12 MB body, a "queue" start presses Cancel during the
    // transfer, and "problems-norcpt" swaps in a message without recipients. The word "hostile" in
    // front of the options is a marker for the test and is removed before the options reach the
    // server.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason");
    QTest::newRow("plain") << QStringList{} << "sent"
                           << " All mail sent"
                           << "";
    QTest::newRow("rcpt refused") << QStringList{"--refuse-rcpt", "c@d.org"} << "problems"
                                  << " Error: send aborted"
                                  << "#  SMTP Error: 550 No such user here";
    QTest::newRow("refused after the dot") << QStringList{"--refuse-data"} << "problems"
                                           << " Error: send aborted"
                                           << "#  SMTP Error: 554 Content refused";
    // A body larger than the sockets hold: the final "." never goes out.
    QTest::newRow("dropped in mid-data") << QStringList{"--drop-data"} << "problems-large"
                                         << " Error: send aborted"
                                         << "#  Winsock Error: 10054";
    QTest::newRow("cancel during data") << QStringList{"hostile", "--stall-data"} << "queue-large"
                                        << " Send cancelled by user"
                                        << "";
    QTest::newRow("no recipients") << QStringList{} << "problems-norcpt"
                                   << " Error: send aborted"
                                   << "#  PROBLEM: No recipients!";
}

void SendRoadTest::sessionOutcomes()
{
    QFETCH(QStringList, options);
    QFETCH(QString, where);
    QFETCH(QString, log);
    QFETCH(QString, reason);
    const bool hostile = options.value(0) == "hostile";
    // Both branches build a temporary of the same type, so the server is constructed directly in
    // the variable and neither copied nor moved.
    smtp_test::TSmtpServer server = hostile ? smtp_test::TSmtpServer(kHostile, options.mid(1))
                                            : smtp_test::TSmtpServer(options);
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    std::string text = kPlain;
    if (where == "problems-norcpt")
        text = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nSubject: s\r\n\r\nx\r\n";
    if (where.endsWith("-large"))
        text += LargeBody(12); // more than the sockets and the client hold
    // The entry name is split into several literals because a hex escape swallows all hex digits
    // that follow it. Written in one piece, the "a" of the address would be read as part of the
    // escape before it.
    const std::string name = "2026-03-14 09:26:59 ->\xA9S\xAD"
                             "a@b.org\xAD"
                             "hello\xAD"
                             "99";
    Put(Key({"Mail Queue", name}), text);
    if (where == "problems" || where == "sent") {
        // A long line arrives whole, in pieces of at most 997.
        TStringList lines = Stored(Key({"Mail Queue", name}));
        lines.Add(std::string(3000, 'w'));
        QCOMPARE(core::WriteDbStrings(Key({"Mail Queue", name}), &lines, core::MainDbFile()), 0);
    }
    std::function<void(workspace::TSmtpForm*)> during;
    if (where.startsWith("queue"))
        during = [](workspace::TSmtpForm* f) {
            auto* poll = new QTimer(f);
            QObject::connect(poll, &QTimer::timeout, f, [f, poll] {
                if (f->TransferCount > 0) {
                    poll->stop();
                    f->CancelBtn->click();
                }
            });
            poll->start(2);
        };
    const std::string transcript = RunSession(during, true);
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    const TStringList problems = Names(core::kDbProblemsQueue), queue = Names(core::kDbMailQueue);
    if (where == "sent") {
        QCOMPARE(problems.Count(), 0);
        QCOMPARE(queue.Count(), 0);
        QCOMPARE(server.Count(), 1);
        QCOMPARE(server.Envelope(1), (QStringList{"home.org", "me@home.org", "a@b.org", "c@d.org"}));
        const QByteArray body = server.Message(1);
        QVERIFY(body.startsWith(
            "From: Me <me@home.org>\r\nTo: a@b.org\r\nSubject: hello\r\n\r\nfirst\r\n.\r\n..\r\n.x\r\n"));
        // Pieces of at most 997 need at least four lines for 3000 letters, since 3 x 997 is 2991.
        // Taking out the line ends and counting "w" proves that none was lost, as no other part of
        // this message holds a small "w". The copy is there because replace changes the array it
        // is called on.
        QCOMPARE(QByteArray(body).replace("\r\n", "").count('w'), 3000);
        QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 1);
        QCOMPARE(gLastCaption, QString("Close"));
    } else if (where.startsWith("problems")) {
        QCOMPARE(problems.Count(), 1);
        QCOMPARE(queue.Count(), 0);
        QCOMPARE(server.Count(), 0);
        // The failed message keeps its name but gains a banner, whose first line is 54 "#"
        // characters, and loses its Word-Wrap line.
        const TStringList failed = Stored(Key({"Problems Queue", name}));
        QCOMPARE(failed[0], std::string(54, '#'));
        QVERIFY(failed.Text().find("Word-Wrap: ") == std::string::npos);
        QVERIFY2(failed.Text().find(reason.toStdString()) != std::string::npos, failed.Text().substr(0, 800).c_str());
        if (where != "problems-norcpt")
            QCOMPARE(gLastCaption, QString("Curses!"));
        // Socket wording only for a socket fault; a refusal is the server's reply.
        const bool socketFault = reason.contains("Winsock");
        // The comparison works both ways. A dropped connection must show the socket wording, and a
        // refusal or a missing recipient must not, in the banner as well as in the transcript.
        QCOMPARE(failed.Text().find("Winsock Error") != std::string::npos, socketFault);
        QCOMPARE(transcript.find("Winsock Error") != std::string::npos, socketFault);
        // mid(3) takes off the "#  " that marks a banner line, as the transcript shows the same
        // words without it.
        if (reason.contains("SMTP Error"))
            QVERIFY(transcript.find(reason.mid(3).toStdString()) != std::string::npos);
        QVERIFY(transcript.find("ERROR: 1 unsent message in PROBLEM Queue!") != std::string::npos);
        // None of these rows leaves the delivery in doubt. Even the refusal after the dot is a
        // clear answer from the server, so the message counts as unsent.
        QVERIFY(transcript.find("may already have been delivered") == std::string::npos);
        QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 0);
    } else {
        // A cancel before the final dot puts the message back in the queue and makes no problem
        // entry, so the next session can send it.
        QCOMPARE(problems.Count(), 0);
        QCOMPARE(queue.Count(), 1);
        QVERIFY(transcript.find("Send cancelled by user!") != std::string::npos);
        QVERIFY(transcript.find("1 unsent message in Mail Queue!") != std::string::npos);
    }
    // One summary only.
    QCOMPARE(int(QString::fromStdString(transcript).count("Session finished")), 1);
    const TStringList logs = Names(core::kDbSmtpLog);
    QCOMPARE(logs.Count(), 1);
    QVERIFY2(logs[0].find(log.toStdString()) != std::string::npos, logs[0].c_str());
}

void SendRoadTest::attachments()
{
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    QTemporaryDir files;
    const QString first = files.filePath("Report.Txt"), second = files.filePath("Photo One.JPG");
    QByteArray a, b;
    // The step 7 is odd, so the bytes run through all 256 values before they repeat, and 1000
    // bytes cover the full set. The second file does the same with step 13. An encoding that
    // damaged any byte value, line ends and zero included, would show in the comparison at the
    // end.
    for (int i = 0; i < 1000; ++i)
        a += char(i * 7);
    for (int i = 0; i < 4099; ++i)
        b += char(i * 13 + 5);
    WriteAll(first.toStdString(), a.toStdString());
    WriteAll(second.toStdString(), b.toStdString());
    // Two files share one Attachment line, separated by a comma. The second path is in quotes
    // because its name contains a space.
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: a@b.org\r\nAttachment: " + first.toStdString() +
            ", \"" + second.toStdString() + "\"\r\nSubject: files\r\n\r\nsee attached\r\n");
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 1);
    // The parts as a mail reader takes them apart.
    QProcess py;
    // Python's mail parser does the decoding, so the program's own MIME code is not used to check
    // itself. Parts with a file name are tested first; otherwise the attached text file would be
    // printed as body text, since its type is text/plain too.
    py.start(LW_PYTHON,
             {"-c",
              "import email,sys\n"
              "m=email.message_from_bytes(open(sys.argv[1],'rb').read())\n"
              "print(m.get_content_type())\n"
              "for p in m.walk():\n"
              "  if p.get_filename():\n"
              "    open(sys.argv[2]+'/'+p.get_filename(),'wb').write(p.get_payload(decode=True))\n"
              "    print(p.get_filename(), p.get_content_type())\n"
              "  elif p.get_content_type()=='text/plain': print('text', p.get_payload().strip())\n",
              server.Dir() + "/1.eml", files.path()});
    QVERIFY(py.waitForFinished(20000));
    // Both file names arrive in small letters although the files on disk have capitals, and the
    // decoded copies are read back under the small names.
    QCOMPARE(
        QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
        (QStringList{"multipart/mixed", "text see attached", "report.txt text/plain", "photo one.jpg image/jpeg"}));
    QCOMPARE(QByteArray::fromStdString(ReadAll(files.filePath("report.txt").toStdString())), a);
    QCOMPARE(QByteArray::fromStdString(ReadAll(files.filePath("photo one.jpg").toStdString())), b);
    QVERIFY(!server.Message(1).contains("Attachment:"));
}

void SendRoadTest::afterTheFinalDot_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("cancel");
    // A timeout of 0 leaves the program's own limit in force; 1500 shortens it so that the row
    // with the silent server ends quickly.
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("log");
    QTest::newRow("cancel while the reply is awaited")
        << QStringList{"--after-dot", "stall"} << true << 0 << "Send cancelled by user after the final"
        << " Send cancelled by user";
    QTest::newRow("dropped after the dot") << QStringList{"--after-dot", "drop"} << false << 0 << "Winsock Error: 10054"
                                           << " Error: send aborted";
    QTest::newRow("no reply after the dot")
        << QStringList{"--after-dot", "stall"} << false << 1500 << "Winsock Error: 10060"
        << " Error: send aborted";
}

// RFC 5321 §6.1: once the final "." is out, the message is never put back
// to be sent again on its own; without the reply it waits in "Problems
// Queue" marked as possibly delivered.
void SendRoadTest::afterTheFinalDot()
{
    QFETCH(QStringList, options);
    QFETCH(bool, cancel);
    QFETCH(int, timeoutMs);
    QFETCH(QString, reason);
    QFETCH(QString, log);
    if (timeoutMs > 0)
        setenv("LW_SMTP_REPLY_TIMEOUT_MS", std::to_string(timeoutMs).c_str(), 1);
    smtp_test::TSmtpServer server(kHostile, options);
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    const std::string name = "2026-03-14 09:26:59 ->\xA9S\xAD"
                             "a@b.org\xAD"
                             "hello\xAD"
                             "99";
    Put(Key({"Mail Queue", name}), kPlain);
    std::function<void(workspace::TSmtpForm*)> during;
    if (cancel)
        during = [&server](workspace::TSmtpForm* f) {
            auto* poll = new QTimer(f);
            QObject::connect(poll, &QTimer::timeout, f, [f, poll, &server] {
                // A count of 1 means that the server has the whole message with its final dot, and
                // under "stall" it sends no reply. Cancel pressed now therefore falls into the
                // wait for that reply.
                if (server.Count() == 1) {
                    poll->stop();
                    f->CancelBtn->click();
                }
            });
            poll->start(2);
        };
    const std::string transcript = RunSession(during, true);
    // The shortened timeout is taken back before the first check, so a failing check cannot leave
    // it set for other tests. The second session below runs without it as well.
    unsetenv("LW_SMTP_REPLY_TIMEOUT_MS");
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 1);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const TStringList entry = Stored(Key({"Problems Queue", name}));
    const std::string banner = BannerText(entry);
    QVERIFY2(banner.find("the message may already have been delivered") != std::string::npos, banner.c_str());
    QVERIFY2(banner.find(reason.toStdString()) != std::string::npos, banner.c_str());
    QVERIFY(entry.Text().find("Subject: hello\r\n\r\nfirst\r\n") != std::string::npos);
    QVERIFY(transcript.find("the message may already have been delivered") != std::string::npos);
    QVERIFY2(transcript.find("ERROR: 1 message in PROBLEM Queue may already have been delivered!") != std::string::npos,
             transcript.c_str());
    // The word "unsent" would invite the user to send the message again, so the summary has to use
    // the other wording when delivery is merely uncertain.
    QVERIFY(transcript.find("unsent message") == std::string::npos);
    QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 0);
    QVERIFY(Names(core::kDbSmtpLog)[0].find(log.toStdString()) != std::string::npos);
    // The next session does not deliver it a second time.
    const std::string next = RunSession();
    QVERIFY(next.find("ERROR: 1 message in PROBLEM Queue may already have been delivered!") != std::string::npos);
    QCOMPARE(server.Count(), 1);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
}

// A reply in the middle of the data ends the transfer at once and is the
// reason shown, in the server's words.
void SendRoadTest::replyInMidData()
{
    const int megabytes = 8;
    // The server answers after 65,536 bytes of an 8 MB body, long before the client has written
    // everything. The client must therefore look for replies while it is still sending, not only
    // after the final dot.
    smtp_test::TSmtpServer server(kHostile,
                                  {"--mid-data-reply", "552 5.3.4 Message too big", "--mid-data-after", "65536"});
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    const std::string name = "2026-03-14 09:26:59 ->\xA9S\xAD"
                             "a@b.org\xAD"
                             "hello\xAD"
                             "99";
    Put(Key({"Mail Queue", name}), kPlain + LargeBody(megabytes));
    const std::string transcript = RunSession({}, true);
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const std::string banner = BannerText(Stored(Key({"Problems Queue", name})));
    QVERIFY2(banner.find("SMTP Error: 552 5.3.4 Message too big") != std::string::npos, banner.c_str());
    // The reply is the cause to show. If writing to the connection fails afterwards, that must not
    // replace the server's words with a socket error.
    QVERIFY(banner.find("Winsock") == std::string::npos);
    QVERIFY(banner.find("may already") == std::string::npos);
    QVERIFY(transcript.find("SMTP Error: 552 5.3.4 Message too big") != std::string::npos);
    QVERIFY2(transcript.find("Winsock") == std::string::npos, transcript.c_str());
    QVERIFY(transcript.find("ERROR: 1 unsent message in PROBLEM Queue!") != std::string::npos);
    // What reached the server after its reply: far less than the rest of the body.
    QTRY_VERIFY_WITH_TIMEOUT(server.Has("after-reply.txt"), 20000);
    const qint64 after = server.File("after-reply.txt").trimmed().toLongLong();
    // Half of 8 MB is 4,194,304 bytes. Data already under way when the reply was sent may still
    // arrive, so the bound is generous, but a client that went on to the end would exceed it.
    QVERIFY2(after < qint64(megabytes) * 1024 * 1024 / 2, qPrintable(QString::number(after)));
}

void SendRoadTest::writesThatFail_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("Fcc into a name that is no mailbox") << "fcc";
    QTest::newRow("banner into a locked database") << "banner";
}

// A write that fails is said in a box naming what was not written, and
// nothing is deleted on its strength.
void SendRoadTest::writesThatFail()
{
    QFETCH(QString, what);
    const bool fcc = what == "fcc";
    // The Fcc row needs a delivery that succeeds, so it uses the plain server. The banner row
    // needs a refusal at a moment the test controls, hence a server that holds back its answer to
    // the recipient until it is released.
    smtp_test::TSmtpServer server = fcc
        ? smtp_test::TSmtpServer(QStringList{})
        : smtp_test::TSmtpServer(kHostile, {"--refuse-rcpt", "c@d.org", "--hold", "rcpt"});
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    const std::string name = "2026-03-14 09:26:59 ->\xA9S\xAD"
                             "a@b.org\xAD"
                             "hello\xAD"
                             "99";
    std::string text = kPlain;
    if (fcc) {
        // An entry, not a folder, under the mailboxes' name.
        Put(Key({"Mailboxes", "notabox"}), "plain entry");
        // 9 is the length of "Fcc: sent", so exactly that line is exchanged and the rest of the
        // message stays the same.
        text.replace(text.find("Fcc: sent"), 9, "Fcc: notabox");
    }
    Put(Key({"Mail Queue", name}), text);
    // The lock is shared by three places: the poll handler takes it, the box handler frees it, and
    // the test frees it again in case the box never came.
    auto lock = std::make_shared<std::unique_ptr<platform::TLockedFile>>();
    // Closing the lock when the error box appears lets the session carry on with the database
    // after the one write that was meant to fail.
    ws->boxes.AnswerWith([lock](const platform::BoxRequest& box) {
        if (box.caption == "Send Problem")
            lock->reset();
        return platform::IDOK;
    });
    std::function<void(workspace::TSmtpForm*)> during;
    if (!fcc)
        during = [&server, lock](workspace::TSmtpForm* f) {
            auto* poll = new QTimer(f);
            QObject::connect(poll, &QTimer::timeout, f, [poll, &server, lock] {
                // "held" says that the client is waiting for the answer to its recipient. The lock
                // is taken first and the server released second; the other way round, the refusal
                // could arrive and the banner be written before the file was locked.
                if (server.Has("held")) {
                    poll->stop();
                    *lock = std::make_unique<platform::TLockedFile>(core::MainDbFile(),
                                                                    platform::TLockedFile::Mode::OpenReadWrite);
                    server.Release();
                }
            });
            poll->start(2);
        };
    const std::string transcript = RunSession(during, true);
    // The test reads the same database next, so the lock must be gone by now whichever way the
    // session went.
    lock->reset();
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const TStringList entry = Stored(Key({"Problems Queue", name}));
    if (fcc) {
        QCOMPARE(server.Count(), 1);
        QVERIFY(ws->boxes.SawText("The sent message could not be filed in the mailbox \"notabox\""));
        // The plain entry that stood in the way is unchanged: a failed filing must not overwrite
        // it. The delivered message waits in the problems queue instead, marked as delivered and
        // not as unsent.
        QCOMPARE(Stored(Key({"Mailboxes", "notabox"})).Text(), std::string("plain entry\r\n"));
        QVERIFY(BannerText(entry).find("Delivered, but not filed") != std::string::npos);
        QVERIFY(entry.Text().find("Subject: hello\r\n\r\nfirst\r\n") != std::string::npos);
        QVERIFY(transcript.find("ERROR: 1 delivered message in PROBLEM Queue could not be filed!") !=
                std::string::npos);
        QVERIFY(transcript.find("unsent message") == std::string::npos);
    } else {
        QCOMPARE(server.Count(), 0);
        QVERIFY(ws->boxes.SawText("The error note of the message in the PROBLEM Queue could not be written"));
        QVERIFY(ws->boxes.SawText("SMTP Error: 550 No such user here"));
        // The in-flight copy stands as it was queued.
        QCOMPARE(entry.Text(), TStringList(text).Text());
    }
}

void SendRoadTest::eightBitText_data()
{
    QTest::addColumn<std::string>("header");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QStringList>("facts");
    // In Windows-1252 the bytes 85 and 80 are the ellipsis and the euro sign, while in ISO-8859-1
    // they are control codes, so a wrong label shows up in the decoded subject. The literal is
    // split after DF because the "e" that follows would be read as another hex digit.
    const std::string greeting = "Gr\xFC\xDF"
                                 "e \x85 5 \x80";
    QTest::newRow("plain, 8-bit subject and body") << ("Subject: " + greeting) << (greeting + "\r\n") << false
                                                   << QStringList{"mime=1.0",
                                                                  "type=text/plain",
                                                                  "charset=windows-1252",
                                                                  "cte=8bit",
                                                                  "subject='Gr\\xfc\\xdfe \\u2026 5 \\u20ac'",
                                                                  "from=''|me@home.org"};
    QTest::newRow("7-bit: no label") << std::string("Subject: plain") << std::string("plain\r\n") << false
                                     << QStringList{"mime=", "type=text/plain", "charset=",
                                                    "cte=",  "subject='plain'", "from=''|me@home.org"};
    // The 8-bit text is in the header alone. Encoded words carry their own charset, so the message
    // needs no MIME label as long as its body is 7-bit; the long subject below follows the same
    // rule.
    QTest::newRow("display name in From")
        << std::string("Subject: s\r\nFrom: J\xFCrgen M\xFCller <me@home.org>") << std::string("x\r\n") << false
        << QStringList{"mime=", "type=text/plain", "charset=",
                       "cte=",  "subject='s'",     "from='J\\xfcrgen M\\xfcller'|me@home.org"};
    QTest::newRow("long subject folds")
        << ("Subject: " + greeting + " " + std::string(50, 'x') + " " + greeting + " " + greeting + " " + greeting)
        << std::string("x\r\n") << false
        << QStringList{
               "mime=",
               "type=text/plain",
               "charset=",
               "cte=",
               "subject='Gr\\xfc\\xdfe \\u2026 5 \\u20ac " + QString(50, 'x') +
                   " Gr\\xfc\\xdfe \\u2026 5 \\u20ac Gr\\xfc\\xdfe \\u2026 5 \\u20ac Gr\\xfc\\xdfe \\u2026 5 \\u20ac'",
               "from=''|me@home.org"};
    QTest::newRow("remailer lines in the body stay")
        << std::string("Subject: s")
        << ("::\r\nAnon-To: bob@example.org\r\n\r\n##\r\nSubject: " + greeting + "\r\n\r\n" + greeting + "\r\n")
        << false << QStringList{"mime=1.0", "type=text/plain", "charset=windows-1252",
                                "cte=8bit", "subject='s'",     "from=''|me@home.org"};
    // An Anon-To line is meant for a remailer, so its bytes go out as typed and are not turned
    // into encoded words.
    QTest::newRow("remailer header stays")
        << std::string("Subject: s\r\nAnon-To: J\xFCrgen <bob@example.org>") << std::string("x\r\n") << false
        << QStringList{"mime=", "type=text/plain", "charset=", "cte=", "subject='s'", "from=''|me@home.org"};
    // With an attachment the label moves from the message to its text part, which is why charset
    // and cte are empty at the top. The part is labelled windows-1252 and 8bit here; in the next
    // row, with 7-bit text, it is iso-8859-1 and 7bit.
    QTest::newRow("attachment, 8-bit text")
        << std::string("Subject: s") << (greeting + "\r\n") << true << QStringList{"mime=1.0",
                                                                                   "type=multipart/mixed",
                                                                                   "charset=",
                                                                                   "cte=",
                                                                                   "subject='s'",
                                                                                   "from=''|me@home.org",
                                                                                   "part=windows-1252|8bit"};
    QTest::newRow("attachment, 7-bit text")
        << std::string("Subject: s") << std::string("plain\r\n") << true << QStringList{"mime=1.0",
                                                                                        "type=multipart/mixed",
                                                                                        "charset=",
                                                                                        "cte=",
                                                                                        "subject='s'",
                                                                                        "from=''|me@home.org",
                                                                                        "part=iso-8859-1|7bit"};
}

// RFC 2045-2047: 8-bit text leaves labelled as Windows-1252, header values
// as encoded words; the body's bytes are never changed.
void SendRoadTest::eightBitText()
{
    QFETCH(std::string, header);
    QFETCH(std::string, body);
    QFETCH(bool, attach);
    QFETCH(QStringList, facts);
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    QTemporaryDir files;
    const QString file = files.filePath("a.bin");
    WriteAll(file.toStdString(), "\x01\x02\x03");
    std::string text = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\n";
    // The default sender is added only when the row brings no From line of its own; otherwise the
    // message would have two.
    if (header.find("From: ") == std::string::npos)
        text += "From: me@home.org\r\n";
    text += "To: a@b.org\r\n" + header + "\r\n";
    if (attach)
        text += "Attachment: " + file.toStdString() + "\r\n";
    text += "\r\n" + body;
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        text);
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 1);
    const QByteArray sent = server.Message(1);
    // The body's bytes as written.
    QVERIFY(sent.contains(QByteArray::fromStdString(body)));
    QCOMPARE(server.Envelope(1).value(1), QString("me@home.org"));
    const qsizetype end = sent.indexOf("\r\n\r\n");
    // Splitting at the line feed leaves the carriage return on each line, and it counts towards
    // the 78. The limit applies to lines with an encoded word; others may be longer. The cast to
    // unsigned matters where char is signed, as a byte such as FC would then be negative and pass
    // the test against 80 hex.
    for (const QByteArray& line : sent.left(end).split('\n')) {
        QVERIFY2(line.size() <= 78 || !line.contains("=?"), line.constData());
        // Only the remailer's own line may keep 8-bit bytes in the header.
        if (!line.startsWith("Anon-To:"))
            for (char c : line)
                QVERIFY2(static_cast<unsigned char>(c) < 0x80, line.constData());
    }
    if (header == "Subject: plain")
        QCOMPARE(sent, QByteArray("From: me@home.org\r\nTo: a@b.org\r\nSubject: plain\r\n\r\nplain\r\n\r\n"));
    if (header.find("Anon-To:") != std::string::npos)
        QVERIFY(sent.contains(QByteArray::fromStdString(header.substr(header.find("Anon-To:")))));
    QProcess py;
    py.start(LW_PYTHON,
             {"-c",
              "import email,sys\n"
              "from email.header import decode_header, make_header\n"
              "from email.utils import parseaddr\n"
              "m=email.message_from_bytes(open(sys.argv[1],'rb').read())\n"
              "dec=lambda v: str(make_header(decode_header(v))) if v else ''\n"
              "print('mime=%s' % m.get('MIME-Version',''))\n"
              "print('type=%s' % m.get_content_type())\n"
              "print('charset=%s' % (m.get_content_charset() or ''))\n"
              "print('cte=%s' % m.get('Content-Transfer-Encoding',''))\n"
              "print('subject=%s' % ascii(dec(m.get('Subject'))))\n"
              "n,a=parseaddr(m.get('From'))\n"
              "print('from=%s|%s' % (ascii(dec(n)), a))\n"
              "if m.is_multipart():\n"
              "  for p in m.walk():\n"
              "    if p.get_content_type()=='text/plain':\n"
              "      print('part=%s|%s' % (p.get_content_charset(), p.get('Content-Transfer-Encoding')))\n",
              server.Dir() + "/1.eml"});
    QVERIFY(py.waitForFinished(20000));
    // The facts are compared as one list in the order the script prints them, so a new print needs
    // an entry at the same place in each row.
    QCOMPARE(QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), facts);
}

void SendRoadTest::jobLinesAsTheyCome_data()
{
    QTest::addColumn<bool>("chain");
    QTest::addColumn<QString>("line");
    QTest::newRow("attachment job") << false << " Mime encoding file: ";
    QTest::newRow("Mixmaster job") << true << "Mixmaster encrypting... ";
}

// The attachment job's and the Mixmaster job's lines show while the job runs.
void SendRoadTest::jobLinesAsTheyCome()
{
    QFETCH(bool, chain);
    QFETCH(QString, line);
    std::unique_ptr<TMixWorkspace> mix;
    if (chain) {
        // The plain workspace must be gone before the Mixmaster one is built, because both bring
        // up a main window.
        ws.reset();
        mix = std::make_unique<TMixWorkspace>();
        QVERIFY(mix->form);
    }
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    QTemporaryDir files;
    const QString file = files.filePath("big.bin");
    // 3 MB give the attachment job enough work for a poll every millisecond to catch it running.
    WriteAll(file.toStdString(), std::string(3 * 1024 * 1024, 'z'));
    const std::string steering = chain ? "Chain: alpha,bravo" : "Attachment: " + file.toStdString();
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "bob\xAD"
             "s\xAD"
             "1"}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: bob@example.org\r\n" + steering +
            "\r\nSubject: s\r\n\r\nbody line\r\n");
    bool seen = false;
    const std::string text = line.toStdString();
    const std::string transcript = RunSession([&seen, text](workspace::TSmtpForm* f) {
        auto* poll = new QTimer(f);
        QObject::connect(poll, &QTimer::timeout, f, [f, &seen, text] {
            // The line counts only if a job object exists in the same tick. Output that was held
            // back and shown after the job had ended would leave "seen" false.
            const bool running = transport::MimeJob() != nullptr || f->MixJob != nullptr;
            if (running && Transcript(f).find(text) != std::string::npos)
                seen = true;
        });
        poll->start(1);
    });
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QVERIFY(seen);
}

// A chain that Mixmaster refuses says why, in the banner and the transcript,
// and the session ends with its summary.
void SendRoadTest::failedChainSaysWhy()
{
    ws.reset();
    TMixWorkspace mix;
    QVERIFY(mix.form);
    const std::string name = "2026-03-14 09:00:00 ->\xA9S\xAD"
                             "bob\xAD"
                             "s\xAD"
                             "1";
    // "nosuchhop" is not a remailer the chain can be built with, while the second hop is a real
    // one from the fixtures. No mail server is started, as the message has to fail before one is
    // needed.
    Put(Key({"Mail Queue", name}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: bob@example.org\r\nChain: nosuchhop,bravo\r\n"
        "Subject: chained\r\n\r\nbody line\r\n");
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    QVERIFY(transcript.find("Aborting...") != std::string::npos);
    QVERIFY(transcript.find("ERROR: 1 unsent message in PROBLEM Queue!") != std::string::npos);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    const std::string banner = BannerText(Stored(Key({"Problems Queue", name})));
    QVERIFY2(banner.find("Mixmaster Error: ( ") != std::string::npos, banner.c_str());
    QVERIFY2(transcript.find("Error: ( ") != std::string::npos, transcript.c_str());
}

// The transcript's text area: 3 pixels from the left, 8 from the right.
void SendRoadTest::transcriptMargins()
{
    QRect viewport, contents;
    // The start value of -1 makes the first check below fail if the hook never ran, instead of
    // comparing empty rectangles.
    qreal margin = -1;
    bool scrollBar = false;
    int scrollWidth = 0;
    // The queue is empty; the session is run just to bring the window up. The numbers are copied
    // out in the hook because the window is gone when RunSession returns.
    RunSession([&](workspace::TSmtpForm* f) {
        viewport = f->Display->viewport()->geometry();
        contents = f->Display->contentsRect();
        margin = f->Display->document()->documentMargin();
        scrollBar = f->Display->verticalScrollBar()->isVisible();
        scrollWidth = f->Display->verticalScrollBar()->width();
    });
    QCOMPARE(margin, qreal(0));
    QCOMPARE(viewport.left() - contents.left(), 3);
    QCOMPARE(viewport.top(), contents.top());
    // QRect::right() is the last pixel inside the rectangle, so the difference of two of them is
    // the exact gap between the edges. A visible scroll bar lies within that gap and is taken off
    // before the comparison with 8.
    QCOMPARE(contents.right() - viewport.right() - (scrollBar ? scrollWidth : 0), 8);
}

// "SendWrapWin": the editor's client width in widths of "X".
void SendRoadTest::wrapWidthFromTheEditor()
{
    core::PutSetting("SendWrapWin", "1");
    TMessageWin* w = Compose("Host: h\r\nFrom: a@x\r\nTo: b@y\r\n\r\nbody");
    w->resize(525, 321);
    // Pending events are processed so that the new size has reached the editor before it is
    // measured.
    QApplication::processEvents();
    QPlainTextEdit* e = w->Editor();
    const int x = QFontMetrics(e->font()).horizontalAdvance('X');
    QVERIFY(x > 0);
    // The editor's outer width less its frame and its vertical scroll bar;
    // the text margins inside that width count.
    const int client = e->width() - 2 * e->frameWidth() -
        (e->verticalScrollBar()->isVisible() ? e->verticalScrollBar()->width() : 0);
    // This makes sure that the client width and the viewport width differ. If they were equal, the
    // next check could not tell which of them the program had used. The division drops the
    // remainder: 500 pixels with an "X" of 8 give 62.
    QVERIFY(client > e->viewport()->width());
    QCOMPARE(workspace::SendWrapWidth(*w), client / x);
}

void SendRoadTest::cancelInTheFirstMoment()
{
    Put(Key({"Mail Queue",
             "2026-03-14 09:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        kPlain);
    Put(Key({"Problems Queue",
             "2026-03-14 08:00:00 ->\xA9S\xAD"
             "a\xAD"
             "s\xAD"
             "1"}),
        kPlain);
    // Cancel is pressed on the first tick that finds the window visible. Neither entry may move,
    // and the queued one must match its original text, so nothing may have been rewritten or lost
    // on the way.
    RunSession([](workspace::TSmtpForm* f) { f->CancelBtn->click(); });
    QCOMPARE(Names(core::kDbMailQueue).Count(), 1);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    QCOMPARE(Stored(Key({"Mail Queue", Names(core::kDbMailQueue)[0]})).Text(), std::string(kPlain));
}

void SendRoadTest::exceptionInAStep()
{
    const std::string name = "2026-03-14 09:00:00 ->\xA9S\xAD"
                             "a\xAD"
                             "s\xAD"
                             "1";
    Put(Key({"Mail Queue", name}), kPlain);
    bool thrown = false;
    workspace::MainForm()->Peers().smtp.beforeStep = [&thrown](workspace::TSmtpForm& f) {
        // The first step has taken nothing yet: a guard case for the empty name.
        if (!thrown && f.SentCount == 0) {
            thrown = true;
            // The flag is set before the throw, so just one step fails and the session can still
            // reach its end. The exception has to appear in the transcript and leave the message
            // in the mail queue, not in the problems queue.
            throw std::runtime_error("step failed");
        }
    };
    const std::string transcript = RunSession();
    QVERIFY(transcript.find("Exception: step failed") != std::string::npos);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 1);
    QCOMPARE(Stored(Key({"Mail Queue", name})).Text(), std::string(kPlain));
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
}

void SendRoadTest::logKeepsSixteen()
{
    auto seconds = std::make_shared<int>(0);
    // The clock moves on by one second per call, so the sessions get different times without any
    // waiting. Twenty of them run from 09:00:00 to 09:00:19; with the last 16 kept, the oldest is
    // the one at 09:00:04, which is the name expected first.
    workspace::MainForm()->Peers().smtp.logClock = [seconds] {
        return QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0)).addSecs((*seconds)++);
    };
    for (int i = 0; i < 20; ++i)
        RunSession();
    QCOMPARE(Names(core::kDbSmtpLog).Count(), 16);
    QVERIFY(Names(core::kDbSmtpLog)[0].find("09:00:04") != std::string::npos);
}

// A chained message: its packet goes to the first hop's address and carries
// no steering line; the message is filed after its last packet.
void SendRoadTest::chainedThroughThePool()
{
    ws.reset();
    TMixWorkspace mix;
    QVERIFY(mix.form);
    smtp_test::TSmtpServer server;
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    const std::string name = "2026-03-14 09:00:00 ->\xA9S\xAD"
                             "bob\xAD"
                             "s\xAD"
                             "1";
    // The entry carries every steering line that could leak: a Sign-On name, a second Host, Bcc,
    // Fcc and the Chain itself. The checks on the decoded message look for each of them.
    Put(Key({"Mail Queue", name}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nSign-On: secret.helo\r\nTo: bob@example.org\r\n"
        "Bcc: hidden@example.org\r\nFcc: sent\r\nHost: second.host\r\nChain: alpha,bravo\r\nSubject: chained\r\n\r\n"
        "body line\r\n");
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QVERIFY(transcript.find("Mixmaster Chain  1 of 1") != std::string::npos);
    QCOMPARE(server.Count(), 1);
    const QStringList env = server.Envelope(1);
    // A packet carries only its Host and From lines: HELO names the From domain.
    QCOMPARE(env.value(0), QString("home.org"));
    // The envelope names the first hop and not the real recipient, whose address may be visible
    // only after the last hop has been opened.
    QCOMPARE(env.mid(1), (QStringList{"me@home.org", "mix@alpha.example"}));
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
    QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 1);
    // The chaining tests' decoder plays both hops.
    QProcess py;
    // The decoder gets the saved packet with a line "X" and the To line in front of its body,
    // follows the hops and prints the chain, then the recipients, then one "H" line per header.
    // The exit code is checked before the output is read, so a decoder error is reported with its
    // own message.
    py.start(LW_PYTHON,
             {"-c",
              "import sys,time\n"
              "sys.path.insert(0, sys.argv[1])\n"
              "import mixdecode as md\n"
              "rem=md.load_remailers(sys.argv[1]+'/fixtures/pubring.mix', sys.argv[1]+'/fixtures/secring.json')\n"
              "raw=open(sys.argv[2],'rb').read().decode('latin-1').replace('\\r\\n','\\n')\n"
              "head,body=raw.split('\\n\\n',1)\n"
              "to=[l for l in head.split('\\n') if l.lower().startswith('to:')][0]\n"
              "d=int(time.time()//86400)\n"
              "hops,final,first=md.follow(rem,'X\\n'+to+'\\n\\n'+body,(d,d))\n"
              "out=md.deliver(*md.parse_payload(md.reassemble([final])))\n"
              "print(','.join(hops))\n"
              "print(','.join(out['recipients']))\n"
              "for h in out['headers']: print('H', h)\n",
              LW_SOURCE_DIR "/tests/outside/mix", server.Dir() + "/1.eml"});
    QVERIFY(py.waitForFinished(30000));
    const QString out = QString::fromLatin1(py.readAllStandardOutput());
    QVERIFY2(py.exitCode() == 0, qPrintable(out + QString::fromLatin1(py.readAllStandardError())));
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QString("alpha,bravo"));
    QCOMPARE(lines.value(1), QString("bob@example.org"));
    for (const QString& l : lines.mid(2))
        for (const char* steering : {"Sign-On", "Host", "Bcc", "Fcc", "Chain"})
            QVERIFY2(!l.startsWith(QString("H ") + steering), qPrintable(l));
}

// Without the plug-in the encrypt toggle encrypts the body with a pass
// phrase; gpg opens what was queued.
void SendRoadTest::conventionalEncryption()
{
    ws.reset();
    TMixWorkspace mix;
    QVERIFY(mix.form);
    // Wrapping is switched off so that the stored entry must begin with "Word-Wrap: 0".
    core::PutSetting("SendWrapWin", "0");
    core::PutSetting("SendWrapChars", "0");
    const std::string text = "Host: h\r\nFrom: me@x.org\r\nTo: a@b.org\r\nSubject: s\r\n\r\nsecret body\r\n~~\r\nsig";
    // Cancelling the pass phrase leaves the toggle down and queues nothing.
    TMessageWin* w = Compose(text);
    w->PGPencBtn()->setChecked(true);
    // The first attempt is cancelled and the second uses the same window. The toggle still being
    // down is thus more than a detail: it is what makes the second attempt encrypt.
    OnModal<core::TPgpPassForm>([](core::TPgpPassForm* f) { f->CancelBtn->click(); });
    QVERIFY(!workspace::QueueThisMessage(w, false));
    QVERIFY(w->PGPencBtn()->isChecked());
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    OnModal<core::TPgpPassForm>([](core::TPgpPassForm* f) {
        QTest::keyClicks(f->Phrase, "correct horse battery");
        QTest::keyClicks(f->Cnfrm, "correct horse battery");
        f->OkBtn->click();
    });
    QVERIFY(workspace::QueueThisMessage(w, false));
    QVERIFY(!w->PGPencBtn()->isChecked());
    const TStringList names = Names(core::kDbMailQueue);
    QCOMPARE(names.Count(), 1);
    const TStringList stored = Stored(Key({"Mail Queue", names[0]}));
    QCOMPARE(stored[0], std::string("Word-Wrap: 0"));
    QCOMPARE(stored[1], std::string("Host: h"));
    QCOMPARE(stored[5], std::string(""));
    const std::string all = stored.Text();
    const size_t begin = all.find("-----BEGIN PGP MESSAGE-----");
    QVERIFY2(begin != std::string::npos, all.c_str());
    QTemporaryDir home;
    QProcess gpg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A temporary home keeps gpg away from the user's own keys and settings. The agent that may
    // have been started for it is stopped at the end.
    env.insert("GNUPGHOME", home.path());
    gpg.setProcessEnvironment(env);
    gpg.start("gpg",
              {"--batch", "--quiet", "--no-tty", "--pinentry-mode", "loopback", "--passphrase", "correct horse battery",
               "--decrypt"});
    gpg.write(QByteArray::fromStdString(all.substr(begin)));
    gpg.closeWriteChannel();
    QVERIFY(gpg.waitForFinished(60000));
    // The decrypted text ends before the cut mark, so the signature was removed before the body
    // was encrypted.
    QCOMPARE(QString::fromLatin1(gpg.readAllStandardOutput()).trimmed(), QString("secret body"));
    QProcess::execute("gpgconf", {"--homedir", home.path(), "--kill", "gpg-agent"});
}

void SendRoadTest::pluginJob_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<bool>("sign");
    // The mark travels to the test plug-in in the X-Pgp-Test header and chooses its answer. An
    // empty "to" leaves the To line out altogether.
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("called");
    QTest::addColumn<bool>("queued");
    QTest::newRow("both down: encrypt only") << true << true << "keep"
                                             << "a@b.org"
                                             << "encrypt" << true;
    QTest::newRow("sign") << false << true << "keep"
                          << "a@b.org"
                          << "sign" << true;
    QTest::newRow("null answer") << true << false << "cancel"
                                 << "a@b.org"
                                 << "encrypt" << false;
    QTest::newRow("empty answer") << false << true << "fail"
                                  << "a@b.org"
                                  << "sign" << false;
    QTest::newRow("job before the checks") << true << false << "keep"
                                           << ""
                                           << "encrypt" << false;
}

// With the plug-in its export runs over the whole text before the header checks.
void SendRoadTest::pluginJob()
{
    QFETCH(bool, encrypt);
    QFETCH(bool, sign);
    QFETCH(QString, mark);
    QFETCH(QString, to);
    QFETCH(QString, called);
    QFETCH(bool, queued);
    ws.reset();
    TMixWorkspace mix(true);
    QVERIFY(mix.form);
    QVERIFY(core::PgpPluginLoaded());
    const std::string log = mix.dir.base + "pgp.log";
    // The plug-in reads the log's name from the environment, so it is set before the message is
    // queued and cleared before the first check can end the test.
    setenv("LW_TEST_PGP_LOG", log.c_str(), 1);
    const std::string text = "Host: h\r\nFrom: me@x.org\r\n" +
        (to.isEmpty() ? std::string() : "To: " + to.toStdString() + "\r\n") + "X-Pgp-Test: " + mark.toStdString() +
        "\r\n\r\nbody";
    TMessageWin* w = Compose(text);
    w->PGPencBtn()->setChecked(encrypt);
    w->PGPsigBtn()->setChecked(sign);
    const bool result = workspace::QueueThisMessage(w, false);
    unsetenv("LW_TEST_PGP_LOG");
    QCOMPARE(result, queued);
    // The whole log is compared, so exactly one call may have been made. With both toggles down
    // that call is the encryption, and no separate signing follows.
    QCOMPARE(QString::fromStdString(ReadAll(log)), called + "\n");
    QCOMPARE(Names(core::kDbMailQueue).Count(), queued ? 1 : 0);
    const std::string now = w->Editor()->Lines().Text();
    if (mark == "keep") {
        // The new text and the released toggles are expected even in the row without a recipient,
        // where queueing is refused: the plug-in's work is already in the editor when the header
        // check fails.
        QVERIFY(now.find(encrypt ? "ENCRYPTED" : "SIGNED") != std::string::npos);
        QVERIFY(!w->PGPencBtn()->isChecked() && !w->PGPsigBtn()->isChecked());
    } else {
        // After a null or empty answer the editor must still hold the original text, and the
        // encrypt toggle must stand as it did before, so the user can simply try again.
        QCOMPARE(now, TStringList(text).Text());
        QCOMPARE(w->PGPencBtn()->isChecked(), encrypt);
    }
    if (to.isEmpty())
        QVERIFY(mix.boxes.SawText("Valid entries are required"));
}

QTEST_MAIN(SendRoadTest)
#include "sendroad_test.moc"
