// The outgoing road through the real main window: the queue box, the
// newsgroups limit, the compose window's checks, and send sessions against
// a scripted SMTP server on 127.0.0.1.
#include "compose_fixture.h"
#include "tests/outside/internet/SmtpServer.h"

#include "core/FileMan.h"
#include "platform/Cp1252.h"
#include "platform/LockedFile.h"
#include "core/PGPpassEx.h"
#include "core/PlugIns.h"
#include "workspace/DelGrpsDlg.h"
#include "workspace/MsgWin.h"
#include "workspace/QueueDlg.h"
#include "workspace/SendRoad.h"
#include "workspace/SmtpDlg.h"
#include "workspace/TextWin.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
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

TMessageWin* Compose(const std::string& text)
{
    auto* window = new TMessageWin(TStringList(text), workspace::MainForm(), {}, {});
    workspace::ShowTextChild(window);
    return window;
}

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
std::string RunSession(std::function<void(workspace::TSmtpForm*)> during = {})
{
    std::string transcript;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    auto started = std::make_shared<bool>(false);
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, during, started, elapsed, &transcript] {
        workspace::TSmtpForm* f = workspace::SendWindow();
        if (!f || !f->isVisible())
            return;
        if (!*started) {
            *started = true;
            if (during)
                during(f);
        }
        const std::string text = Transcript(f);
        if (text.find("Session finished") != std::string::npos || elapsed->elapsed() > 30000) {
            timer->stop();
            timer->deleteLater();
            transcript = text;
            gLastCaption = f->CancelBtn->text();
            f->CancelBtn->click();
        }
    });
    timer->start();
    workspace::SendQueuedMail();
    return transcript;
}

TStringList Names(std::string_view folder)
{
    TStringList names;
    core::ReadDbStrings(names, folder, core::MainDbFile());
    return names;
}

const char* kPlain = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: Me <me@home.org>\r\nTo: a@b.org\r\n"
                     "Bcc: c@d.org\r\nBcc: e@f.org\r\nFcc: sent\r\nSubject: hello\r\n\r\nfirst\r\n.\r\n..\r\n.x\r\n";

// The main window with the real Mixmaster library, "mix" and the fixture
// remailers in its Mix directory.
struct TMixWorkspace {
    explicit TMixWorkspace(bool withPgp = false)
    {
        if (withPgp)
            QFile::copy(PGPTEST_PLUGIN, QString::fromStdString(dir.dir + "LWpgp.so"));
        WriteAll(dir.registry, dir.MixRegistry());
        dir.InstallMixlib();
        QFile::copy(LW_BINARY_DIR "/mixmaster/mix", QString::fromStdString(dir.mixDir + "mix"));
        QFile::setPermissions(QString::fromStdString(dir.mixDir + "mix"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char* f : {"pubring.mix", "type2.list"})
            QFile::copy(QString(LW_SOURCE_DIR "/tests/outside/mix/fixtures/") + f,
                        QString::fromStdString(dir.mixDir + f));
        WriteAll(dir.mixDir + "mix.cfg", "###### Client Config ######\r\nSENDMAIL outfile\r\nERRLOG errlog\r\nREMAIL n");
        form = new compose_test::TCountingForm;
        if (form->Started() != workspace::TMainForm::StartResult::Run) {
            delete form;
            form = nullptr;
            return;
        }
        form->show();
    }
    ~TMixWorkspace()
    {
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
    void init()
    {
        ws = std::make_unique<compose_test::TWorkspace>();
        ws->Start();
        workspace::SetSmtpLogClock({});
        workspace::SetSmtpStepHook({});
    }
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        workspace::SetSmtpStepHook({});
        ws.reset();
        unsetenv("LW_SMTP_PORT");
    }

    void pureRules();
    void queueBox();
    void queueCancel_data();
    void queueCancel();
    void fixNewsgroups_data();
    void fixNewsgroups();
    void composeChecks();
    void problemQuestion();
    void sendFromTheComposeWindow();
    void sessionOutcomes_data();
    void sessionOutcomes();
    void attachments();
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
    TStringList lines("To: a\r\n \t\r\n\r\nx");
    QVERIFY(workspace::ClearSeparatorLine(lines));
    QCOMPARE(lines[1], std::string());
    TStringList cut("To: a\r\n\r\nx\r\n~~\r\ny\r\n~~ \r\nz");
    QVERIFY(workspace::TrimAtCutmarks(cut, "~~"));
    QCOMPARE(cut.Text(), std::string("To: a\r\n\r\nx\r\n~~\r\ny\r\n"));
    TStringList top("~~\r\n\r\nx");
    QVERIFY(!workspace::TrimAtCutmarks(top, "~~"));
    QCOMPARE(workspace::FoldGroups("a.b,c.d,e"), std::string("a.b,\r\n c.d,e"));
    TStringList header(std::string("Subject: ") + std::string(71, 's') + "\r\n\r\n" + std::string(100, 'b'));
    QCOMPARE(workspace::LongHeaderLine(header), -1);
    header[0] += "s";
    QCOMPARE(workspace::LongHeaderLine(header), 0);
}

void SendRoadTest::queueBox()
{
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
    OnModal<workspace::TQueueForm>([afterWrite](workspace::TQueueForm* box) {
        if (!afterWrite) {
            box->CancelBtn->click();
            return;
        }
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

void SendRoadTest::composeChecks()
{
    // A chained message's header line of 81 characters stops the road with the caret on it.
    const std::string subject81 = "Subject: " + std::string(72, 's');
    TMessageWin* w = Compose("Chain: a,b\r\nTo: a@b.org\r\n" + subject81 + "\r\n\r\nbody");
    ws->boxes.Clear();
    QVERIFY(!workspace::QueueThisMessage(w, false));
    QCOMPARE(ws->boxes.Boxes().at(0).caption, std::string("Header Length Problem"));
    QCOMPARE(w->Editor()->textCursor().blockNumber(), 2);
    // At 80 it passes to the checks; without Mixmaster's key the chain is refused.
    TMessageWin* ok = Compose("Chain: a,b\r\nHost: h\r\nFrom: me@x.org\r\nTo: a@b.org\r\n" +
                              subject81.substr(0, 80) + "\r\n\r\nbody");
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
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: \xFF" "box", "\"\xFF" "box\"is not a valid mailbox name!"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: b\xFFox", "is not a valid mailbox name!"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: box\r\n more", "is not a valid mailbox name!"},
    };
    for (const auto& [header, box] : rows) {
        TMessageWin* m = Compose(header + "\r\n\r\nbody");
        ws->boxes.Clear();
        QVERIFY2(!workspace::ValidateHeaders(*m), header.c_str());
        QVERIFY2(ws->boxes.SawText(box), header.c_str());
    }
    TMessageWin* good = Compose("Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: Sent\r\n\r\nbody");
    QVERIFY(workspace::ValidateHeaders(*good));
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
    platform::FailNthWrite(1);
    const bool shortWritten = workspace::QueueThisMessage(good, false);
    platform::FailNthWrite(0);
    QVERIFY(!shortWritten);
    QVERIFY(ws->boxes.SawText("could not be queued"));
    QVERIFY(good->Modified());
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
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    TMessageWin* w = Compose("Host: 127.0.0.1\r\nFrom: Me <me@home.org>\r\nTo: a@b.org\r\nBcc: c@d.org\r\n"
                             "Fcc: sent\r\nSubject: hello\r\n\r\nbody text\r\n~~\r\nsignature");
    QPointer<TMessageWin> guard(w);
    std::string transcript;
    // The session starts from the send timer once Send has queued the message.
    auto* timer = new QTimer(this);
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
    QCOMPARE(server.Envelope(1), (QStringList{"home.org", "me@home.org", "a@b.org", "c@d.org"}));
    QCOMPARE(server.Message(1),
             QByteArray("From: Me <me@home.org>\r\nTo: a@b.org\r\nSubject: hello\r\n\r\nbody text\r\n\r\n"));
    QVERIFY(transcript.find("All mail sent") != std::string::npos);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
    const TStringList sent = Names(Key({"Mailboxes", "sent"}));
    QCOMPARE(sent.Count(), 1);
    QVERIFY(Stored(Key({"Mailboxes", "sent", sent[0]})).Text().find("Bcc: c@d.org") != std::string::npos);
    const TStringList logs = Names(core::kDbSmtpLog);
    QCOMPARE(logs.Count(), 1);
    QVERIFY(logs[0].find(" All mail sent") != std::string::npos);
}

void SendRoadTest::sessionOutcomes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("log");
    QTest::newRow("plain") << QStringList{} << "sent" << " All mail sent";
    QTest::newRow("rcpt refused") << QStringList{"--refuse-rcpt", "c@d.org"} << "problems"
                                  << " Error: send aborted";
    QTest::newRow("refused after the dot") << QStringList{"--refuse-data"} << "problems" << " Error: send aborted";
    QTest::newRow("dropped in mid-data") << QStringList{"--drop-data"} << "problems" << " Error: send aborted";
    QTest::newRow("cancel during data") << QStringList{"--delay-data", "3"} << "queue" << " Send cancelled by user";
    QTest::newRow("no recipients") << QStringList{} << "problems-norcpt" << " Error: send aborted";
}

void SendRoadTest::sessionOutcomes()
{
    QFETCH(QStringList, options);
    QFETCH(QString, where);
    QFETCH(QString, log);
    smtp_test::TSmtpServer server(options);
    QVERIFY(server.Port() > 0);
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    std::string text = kPlain;
    if (where == "problems-norcpt")
        text = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nSubject: s\r\n\r\nx\r\n";
    const std::string name = "2026-03-14 09:26:59 ->\xA9S\xAD" "a@b.org\xAD" "hello\xAD" "99";
    Put(Key({"Mail Queue", name}), text);
    if (where == "problems" || where == "sent") {
        // A long line arrives whole, in pieces of at most 997.
        TStringList lines = Stored(Key({"Mail Queue", name}));
        lines.Add(std::string(3000, 'w'));
        QCOMPARE(core::WriteDbStrings(Key({"Mail Queue", name}), &lines, core::MainDbFile()), 0);
    }
    std::function<void(workspace::TSmtpForm*)> during;
    if (where == "queue")
        during = [](workspace::TSmtpForm* f) {
            auto* poll = new QTimer(f);
            QObject::connect(poll, &QTimer::timeout, f, [f, poll] {
                if (Transcript(f).find("354") != std::string::npos) {
                    poll->stop();
                    f->CancelBtn->click();
                }
            });
            poll->start(2);
        };
    const std::string transcript = RunSession(during);
    QVERIFY2(transcript.find("Session finished") != std::string::npos, transcript.c_str());
    const TStringList problems = Names(core::kDbProblemsQueue), queue = Names(core::kDbMailQueue);
    if (where == "sent") {
        QCOMPARE(problems.Count(), 0);
        QCOMPARE(queue.Count(), 0);
        QCOMPARE(server.Count(), 1);
        QCOMPARE(server.Envelope(1), (QStringList{"home.org", "me@home.org", "a@b.org", "c@d.org"}));
        const QByteArray body = server.Message(1);
        QVERIFY(body.startsWith("From: Me <me@home.org>\r\nTo: a@b.org\r\nSubject: hello\r\n\r\nfirst\r\n.\r\n..\r\n.x\r\n"));
        QCOMPARE(QByteArray(body).replace("\r\n", "").count('w'), 3000);
        QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 1);
        QCOMPARE(gLastCaption, QString("Close"));
    } else if (where.startsWith("problems")) {
        QCOMPARE(problems.Count(), 1);
        QCOMPARE(queue.Count(), 0);
        QCOMPARE(server.Count(), 0);
        const TStringList failed = Stored(Key({"Problems Queue", name}));
        QCOMPARE(failed[0], std::string(54, '#'));
        QVERIFY(failed.Text().find("Word-Wrap: ") == std::string::npos);
        if (where == "problems-norcpt")
            QVERIFY(failed.Text().find("#  PROBLEM: No recipients!") != std::string::npos);
        else {
            QVERIFY(failed.Text().find("#  Winsock Error: ") != std::string::npos);
            QCOMPARE(gLastCaption, QString("Curses!"));
        }
        QVERIFY(transcript.find("ERROR: 1 unsent message in PROBLEM Queue!") != std::string::npos);
        QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 0);
    } else {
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
    for (int i = 0; i < 1000; ++i)
        a += char(i * 7);
    for (int i = 0; i < 4099; ++i)
        b += char(i * 13 + 5);
    WriteAll(first.toStdString(), a.toStdString());
    WriteAll(second.toStdString(), b.toStdString());
    Put(Key({"Mail Queue", "2026-03-14 09:00:00 ->\xA9S\xAD" "a\xAD" "s\xAD" "1"}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: a@b.org\r\nAttachment: " +
            first.toStdString() + ", \"" + second.toStdString() + "\"\r\nSubject: files\r\n\r\nsee attached\r\n");
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QCOMPARE(server.Count(), 1);
    // The parts as a mail reader takes them apart.
    QProcess py;
    py.start(LW_PYTHON, {"-c",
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
    QCOMPARE(QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"multipart/mixed", "text see attached", "report.txt text/plain", "photo one.jpg image/jpeg"}));
    QCOMPARE(QByteArray::fromStdString(ReadAll(files.filePath("report.txt").toStdString())), a);
    QCOMPARE(QByteArray::fromStdString(ReadAll(files.filePath("photo one.jpg").toStdString())), b);
    QVERIFY(!server.Message(1).contains("Attachment:"));
}

void SendRoadTest::cancelInTheFirstMoment()
{
    Put(Key({"Mail Queue", "2026-03-14 09:00:00 ->\xA9S\xAD" "a\xAD" "s\xAD" "1"}), kPlain);
    Put(Key({"Problems Queue", "2026-03-14 08:00:00 ->\xA9S\xAD" "a\xAD" "s\xAD" "1"}), kPlain);
    RunSession([](workspace::TSmtpForm* f) { f->CancelBtn->click(); });
    QCOMPARE(Names(core::kDbMailQueue).Count(), 1);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 1);
    QCOMPARE(Stored(Key({"Mail Queue", Names(core::kDbMailQueue)[0]})).Text(), std::string(kPlain));
}

void SendRoadTest::exceptionInAStep()
{
    const std::string name = "2026-03-14 09:00:00 ->\xA9S\xAD" "a\xAD" "s\xAD" "1";
    Put(Key({"Mail Queue", name}), kPlain);
    bool thrown = false;
    workspace::SetSmtpStepHook([&thrown](workspace::TSmtpForm& f) {
        // The first step has taken nothing yet: a guard case for the empty name.
        if (!thrown && f.SentCount == 0) {
            thrown = true;
            throw std::runtime_error("step failed");
        }
    });
    const std::string transcript = RunSession();
    QVERIFY(transcript.find("Exception: step failed") != std::string::npos);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 1);
    QCOMPARE(Stored(Key({"Mail Queue", name})).Text(), std::string(kPlain));
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
}

void SendRoadTest::logKeepsSixteen()
{
    auto seconds = std::make_shared<int>(0);
    workspace::SetSmtpLogClock([seconds] {
        return QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0)).addSecs((*seconds)++);
    });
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
    const std::string name = "2026-03-14 09:00:00 ->\xA9S\xAD" "bob\xAD" "s\xAD" "1";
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
    QCOMPARE(env.mid(1), (QStringList{"me@home.org", "mix@alpha.example"}));
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
    QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 1);
    // The chaining tests' decoder plays both hops.
    QProcess py;
    py.start(LW_PYTHON, {"-c",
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
    core::PutSetting("SendWrapWin", "0");
    core::PutSetting("SendWrapChars", "0");
    const std::string text = "Host: h\r\nFrom: me@x.org\r\nTo: a@b.org\r\nSubject: s\r\n\r\nsecret body\r\n~~\r\nsig";
    // Cancelling the pass phrase leaves the toggle down and queues nothing.
    TMessageWin* w = Compose(text);
    w->PGPencBtn()->setChecked(true);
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
    env.insert("GNUPGHOME", home.path());
    gpg.setProcessEnvironment(env);
    gpg.start("gpg", {"--batch", "--quiet", "--no-tty", "--pinentry-mode", "loopback", "--passphrase",
                      "correct horse battery", "--decrypt"});
    gpg.write(QByteArray::fromStdString(all.substr(begin)));
    gpg.closeWriteChannel();
    QVERIFY(gpg.waitForFinished(60000));
    QCOMPARE(QString::fromLatin1(gpg.readAllStandardOutput()).trimmed(), QString("secret body"));
    QProcess::execute("gpgconf", {"--homedir", home.path(), "--kill", "gpg-agent"});
}

void SendRoadTest::pluginJob_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("called");
    QTest::addColumn<bool>("queued");
    QTest::newRow("both down: encrypt only") << true << true << "keep" << "a@b.org" << "encrypt" << true;
    QTest::newRow("sign") << false << true << "keep" << "a@b.org" << "sign" << true;
    QTest::newRow("null answer") << true << false << "cancel" << "a@b.org" << "encrypt" << false;
    QTest::newRow("empty answer") << false << true << "fail" << "a@b.org" << "sign" << false;
    QTest::newRow("job before the checks") << true << false << "keep" << "" << "encrypt" << false;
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
    setenv("LW_TEST_PGP_LOG", log.c_str(), 1);
    const std::string text = "Host: h\r\nFrom: me@x.org\r\n" + (to.isEmpty() ? std::string() : "To: " + to.toStdString() + "\r\n") +
                             "X-Pgp-Test: " + mark.toStdString() + "\r\n\r\nbody";
    TMessageWin* w = Compose(text);
    w->PGPencBtn()->setChecked(encrypt);
    w->PGPsigBtn()->setChecked(sign);
    const bool result = workspace::QueueThisMessage(w, false);
    unsetenv("LW_TEST_PGP_LOG");
    QCOMPARE(result, queued);
    QCOMPARE(QString::fromStdString(ReadAll(log)), called + "\n");
    QCOMPARE(Names(core::kDbMailQueue).Count(), queued ? 1 : 0);
    const std::string now = w->Editor()->Lines().Text();
    if (mark == "keep") {
        QVERIFY(now.find(encrypt ? "ENCRYPTED" : "SIGNED") != std::string::npos);
        QVERIFY(!w->PGPencBtn()->isChecked() && !w->PGPsigBtn()->isChecked());
    } else {
        QCOMPARE(now, TStringList(text).Text());
        QCOMPARE(w->PGPencBtn()->isChecked(), encrypt);
    }
    if (to.isEmpty())
        QVERIFY(mix.boxes.SawText("Valid entries are required"));
}

QTEST_MAIN(SendRoadTest)
#include "sendroad_test.moc"
