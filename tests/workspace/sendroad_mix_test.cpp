// Sends through the real Mixmaster library and the PGP plug-in: chained
// packets, conventional encryption and the plug-in's job before the checks.
#include "sendroad_fixture.h"
#include "tests/common/GpgRun.h"

#include <QtTest>

using namespace sendroad_test;

namespace {

// The program with the real Mixmaster library, and the server its mail goes to.
struct TChainRoad {
    // Members are built in the order declared and destroyed in reverse: the workspace is up before
    // the server starts, and outlives it.
    TMixWorkspace mix;
    smtp_test::TSmtpServer server;
    // UseServer runs in the body, after both members are built, so it gets a server that has
    // already tried to open its port.
    TChainRoad() { UseServer(server); }
    // A constructor can't fail a Qt test, so each test checks this first: a null form or a port of
    // 0 or less means the set-up didn't come up.
    bool Ready() const { return mix.form && server.Port() > 0; }
};

// The literal is split after \xAD because a hex escape takes in every hex digit that follows:
// "\xADb" would be read as one oversized escape, and so would "\xAD1".
const std::string kChainedName = "2026-03-14 09:00:00 ->\xA9S\xAD"
                                 "bob\xAD"
                                 "s\xAD"
                                 "1";

} // namespace

// init() builds the usual workspace before each test and each data row, but every test here drops
// it and makes a TMixWorkspace of its own. cleanup() is therefore handed an empty pointer after a
// normal run.
class SendRoadMixTest : public QObject {
    Q_OBJECT

    std::unique_ptr<compose_test::TWorkspace> ws;

private slots:
    void init() { StartRoad(ws); }
    void cleanup() { EndRoad(ws); }

    void chainedThroughThePool();
    void faultWhileAPacketIsSentMarksTheMessage();
    void conventionalEncryption();
    void pluginJob_data();
    void pluginJob();
};

// A chained message: its packet goes to the first hop's address and carries
// no steering line; the message is filed after its last packet.
void SendRoadMixTest::chainedThroughThePool()
{
    // The workspace from init() must be gone before TChainRoad builds the next one, so that two
    // main forms never exist side by side.
    ws.reset();
    TChainRoad road;
    QVERIFY(road.Ready());
    const std::string& name = kChainedName;
    // The headers are traps for the checks below: Sign-On must not become the HELO name, the
    // second Host must not replace the first, and Bcc, Fcc and Chain must not show up in the
    // decoded message.
    Put(Key({"Mail Queue", name}),
        "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nSign-On: secret.helo\r\nTo: bob@example.org\r\n"
        "Bcc: hidden@example.org\r\nFcc: sent\r\nHost: second.host\r\nChain: alpha,bravo\r\nSubject: chained\r\n\r\n"
        "body line\r\n");
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("All mail sent") != std::string::npos, transcript.c_str());
    QVERIFY(transcript.find("Mixmaster Chain  1 of 1") != std::string::npos);
    QCOMPARE(road.server.Count(), 1);
    // Entry 0 is the HELO name, then come the sender and the recipients. Comparing the whole tail
    // with mid(1) also fails on an extra recipient, and value(0) gives an empty string instead of
    // asserting if the envelope is empty.
    const QStringList env = road.server.Envelope(1);
    // A packet carries only its Host and From lines: HELO names the From domain.
    QCOMPARE(env.value(0), QString("home.org"));
    QCOMPARE(env.mid(1), (QStringList{"me@home.org", "mix@alpha.example"}));
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    QCOMPARE(Names(core::kDbProblemsQueue).Count(), 0);
    QCOMPARE(Names(Key({"Mailboxes", "sent"})).Count(), 1);
    // The chaining tests' decoder plays both hops.
    QProcess py;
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
              LW_SOURCE_DIR "/tests/outside/mix", road.server.Dir() + "/1.eml"});
    // This is also false when the interpreter could not be started, so that case fails here and
    // not in the comparisons below.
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

namespace {

// The real client, whose MAIL FROM throws: a fault in the middle of a send.
class TFaultingClient : public outside::TSmtpClient {
public:
    // The real client is handed this object as parent and is also held by real_. That deletes it
    // once: members are destroyed before the QObject base, and a dying child takes itself off its
    // parent's list.
    explicit TFaultingClient(QObject* parent) : TSmtpClient(parent), real_(outside::NewSmtpClient(this))
    {
        // The session listens to the wrapper, so the real client's signals are passed on signal to
        // signal. Without these links the session would never hear that a request is done and
        // would not get as far as MAIL FROM.
        connect(real_.get(), &TSmtpClient::RequestDone, this, &TSmtpClient::RequestDone);
        connect(real_.get(), &TSmtpClient::Display, this, &TSmtpClient::Display);
        connect(real_.get(), &TSmtpClient::SessionClosed, this, &TSmtpClient::SessionClosed);
    }
    void Connect(const std::string& host, int port) override { real_->Connect(host, port); }
    void Helo(const std::string& signOn) override { real_->Helo(signOn); }
    // Connect and Helo still go to the real server, so the exception comes up in a session that is
    // already open. The request never reaches real_, hence the server count of 0 in the test
    // below.
    void MailFrom(const std::string&) override { throw std::runtime_error("mail from failed"); }
    void RcptTo(const TStringList& recipients) override { real_->RcptTo(recipients); }
    void Data(const TStringList& header, outside::TSmtpLineSource* source) override { real_->Data(header, source); }
    void Quit() override { real_->Quit(); }
    void Abort() override { real_->Abort(); }
    std::string ErrorMessage() const override { return real_->ErrorMessage(); }
    bool FinalDotWritten() const override { return real_->FinalDotWritten(); }

private:
    std::unique_ptr<outside::TSmtpClient> real_;
};

} // namespace

// A fault while a chained message's packet is on its way: the message waits
// in "PROBLEM Queue" under its own name with the fault in its banner, and no
// entry is made up under the packet's name.
void SendRoadMixTest::faultWhileAPacketIsSentMarksTheMessage()
{
    ws.reset();
    TChainRoad road;
    QVERIFY(road.Ready());
    // The factory is set on the main form that TChainRoad has just built, so this must come after
    // it and before RunSession.
    workspace::MainForm()->Peers().smtp.client = [](QObject* parent) {
        return std::make_unique<TFaultingClient>(parent);
    };
    const std::string& name = kChainedName;
    const std::string message = "Host: 127.0.0.1\r\nFrom: me@home.org\r\nTo: bob@example.org\r\n"
                                "Chain: alpha,bravo\r\nSubject: chained\r\n\r\nbody line\r\n";
    Put(Key({"Mail Queue", name}), message);
    const std::string transcript = RunSession();
    QVERIFY2(transcript.find("Exception: mail from failed") != std::string::npos, transcript.c_str());
    QCOMPARE(road.server.Count(), 0);
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    const TStringList problems = Names(core::kDbProblemsQueue);
    QCOMPARE(problems.Count(), 1);
    QCOMPARE(problems[0], name);
    const std::string kept = Stored(Key({"Problems Queue", name})).Text();
    // This checks order and presence at once: if the exception text is missing, find gives npos,
    // which is less than nothing, and the check fails. The banner has to stand above the headers.
    QVERIFY2(kept.find("Exception: mail from failed") < kept.find("Subject: chained"), kept.c_str());
    QVERIFY(kept.find("body line") != std::string::npos);
}

// Without the plug-in the encrypt toggle encrypts the body with a pass
// phrase; gpg opens what was queued.
void SendRoadMixTest::conventionalEncryption()
{
    ws.reset();
    TMixWorkspace mix;
    QVERIFY(mix.form);
    // With both wrap settings off the wrap width is 0, which is what the stored "Word-Wrap: 0"
    // line is compared with below.
    core::PutSetting("SendWrapWin", "0");
    core::PutSetting("SendWrapChars", "0");
    const std::string text = "Host: h\r\nFrom: me@x.org\r\nTo: a@b.org\r\nSubject: s\r\n\r\nsecret body\r\n~~\r\nsig";
    // Cancelling the pass phrase leaves the toggle down and queues nothing.
    TMessageWin* w = Compose(text);
    w->PGPencBtn()->setChecked(true);
    // The handler has to be set before the call, because QueueThisMessage does not return until
    // the modal form is closed.
    OnModal<core::TPgpPassForm>([](core::TPgpPassForm* f) { f->CancelBtn->click(); });
    QVERIFY(!workspace::QueueThisMessage(w, false));
    QVERIFY(w->PGPencBtn()->isChecked());
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
    OnModal<core::TPgpPassForm>([](core::TPgpPassForm* f) {
        QTest::keyClicks(f->Phrase, "correct horse battery");
        QTest::keyClicks(f->Cnfrm, "correct horse battery");
        f->OkBtn->click();
    });
    // The cancelled attempt left the text and the toggle alone, so the same window can be queued
    // again. This time the toggle comes up, since the body is now encrypted.
    QVERIFY(workspace::QueueThisMessage(w, false));
    QVERIFY(!w->PGPencBtn()->isChecked());
    const TStringList names = Names(core::kDbMailQueue);
    QCOMPARE(names.Count(), 1);
    const TStringList stored = Stored(Key({"Mail Queue", names[0]}));
    // The Word-Wrap line goes in at index 0 and moves the four headers to 1 to 4, so the empty
    // separator must be at 5. The headers stay readable and the encrypted block starts after it.
    QCOMPARE(stored[0], std::string("Word-Wrap: 0"));
    QCOMPARE(stored[1], std::string("Host: h"));
    QCOMPARE(stored[5], std::string(""));
    const std::string all = stored.Text();
    const size_t begin = all.find("-----BEGIN PGP MESSAGE-----");
    QVERIFY2(begin != std::string::npos, all.c_str());
    // gpg gets a throwaway home, so neither the user's keys nor settings play a part. The
    // environment must be set before start(), which is when the process takes it.
    QTemporaryDir home;
    QProcess gpg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GNUPGHOME", home.path());
    gpg.setProcessEnvironment(env);
    gpg.start("gpg",
              {"--batch", "--quiet", "--no-tty", "--pinentry-mode", "loopback", "--passphrase", "correct horse battery",
               "--decrypt"});
    gpg.write(QByteArray::fromStdString(all.substr(begin)));
    // gpg reads its input to the end, so without closing the channel it would go on waiting until
    // the timeout.
    gpg.closeWriteChannel();
    QVERIFY(gpg.waitForFinished(60000));
    // The text has a "~~" line and "sig" below the body. Getting back just "secret body" shows
    // that they were cut off before the encryption.
    QCOMPARE(QString::fromLatin1(gpg.readAllStandardOutput()).trimmed(), QString("secret body"));
    // This is called while the directory still exists; home removes it when it goes out of scope.
    testutil::StopGpgAgent(home.path());
}

void SendRoadMixTest::pluginJob_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("called");
    QTest::addColumn<bool>("queued");
    // With both toggles down the plug-in is asked once, to encrypt; there is no separate call to
    // sign.
    AddRow("both down: encrypt only", true, true, "keep", "a@b.org", "encrypt", true);
    AddRow("sign", false, true, "keep", "a@b.org", "sign", true);
    AddRow("null answer", true, false, "cancel", "a@b.org", "encrypt", false);
    AddRow("empty answer", false, true, "fail", "a@b.org", "sign", false);
    // Without a To line the message is refused, yet the row expects the plug-in's call and its
    // changed text in the editor, which proves that the job ran before the header checks.
    AddRow("job before the checks", true, false, "keep", "", "encrypt", false);
}

// With the plug-in its export runs over the whole text before the header checks.
void SendRoadMixTest::pluginJob()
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
    // The mark travels inside the message as the X-Pgp-Test header, where the plug-in can read it,
    // because the export is given the whole text.
    const std::string text = "Host: h\r\nFrom: me@x.org\r\n" +
        (to.isEmpty() ? std::string() : "To: " + to.toStdString() + "\r\n") + "X-Pgp-Test: " + mark.toStdString() +
        "\r\n\r\nbody";
    TMessageWin* w = Compose(text);
    w->PGPencBtn()->setChecked(encrypt);
    w->PGPsigBtn()->setChecked(sign);
    const bool result = workspace::QueueThisMessage(w, false);
    // The variable is cleared before the first check after the call, since a failing check leaves
    // the function at once and would carry it over into the next row.
    unsetenv("LW_TEST_PGP_LOG");
    QCOMPARE(result, queued);
    // The log must hold exactly this one line, so a second call would fail the row as well as a
    // wrong one.
    QCOMPARE(QString::fromStdString(ReadAll(log)), called + "\n");
    QCOMPARE(Names(core::kDbMailQueue).Count(), queued ? 1 : 0);
    const std::string now = w->Editor()->Lines().Text();
    if (mark == "keep") {
        QVERIFY(now.find(encrypt ? "ENCRYPTED" : "SIGNED") != std::string::npos);
        QVERIFY(!w->PGPencBtn()->isChecked() && !w->PGPsigBtn()->isChecked());
    } else {
        // The text goes through TStringList because the editor's lines are read back with a line
        // end after the last one, which the original string lacks.
        QCOMPARE(now, TStringList(text).Text());
        QCOMPARE(w->PGPencBtn()->isChecked(), encrypt);
    }
    if (to.isEmpty())
        QVERIFY(mix.boxes.SawText("Valid entries are required"));
}

QTEST_MAIN(SendRoadMixTest)
#include "sendroad_mix_test.moc"
