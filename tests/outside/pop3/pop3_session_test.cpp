// The POP3 session against a real dovecot: the steps, refusals, time-outs
// and the three kinds of security.
#include "Dovecot.h"

#include "outside/pop3/Pop3Session.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using outside::TPop3Client;
using outside::TPop3Failure;
using outside::TPop3Security;
using pop3_test::TDovecot;

namespace {

// Runs one request; true when it finished, false when it failed.
bool Step(TPop3Client& client, const std::function<void()>& request)
{
    // Both spies attach before the request runs, so a signal emitted from inside request() itself
    // is counted too.
    QSignalSpy finished(&client, &TPop3Client::Finished);
    QSignalSpy failed(&client, &TPop3Client::Failed);
    request();
    // qWaitFor keeps the event loop turning until the first Finished or Failed, for at most 30 s.
    // If neither comes, both counts stay 0 and Step returns false just as it does for Failed; only
    // the warning tells the two apart.
    if (!QTest::qWaitFor([&] { return finished.count() + failed.count() > 0; }, 30000))
        qWarning("no answer to the request");
    return finished.count() == 1 && failed.count() == 0;
}

// Compares whole transcript lines. Lines the client sent start with "C: " and lines from the
// server with "S: ", so the caller has to pass that prefix too.
bool Saw(const TPop3Client& client, const std::string& line)
{
    for (const std::string& l : client.Transcript())
        if (l == line)
            return true;
    return false;
}

// rfind(prefix, 0) can match only at position 0, which makes it a starts-with test; "C: USER" thus
// matches whatever user name follows.
bool SawPrefix(const TPop3Client& client, const std::string& prefix)
{
    for (const std::string& l : client.Transcript())
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Gives the transcript as one string, so a single search shows whether a password turns up
// anywhere in it. It also serves as the text of a failed check.
std::string Joined(const TPop3Client& client)
{
    std::string all;
    for (const std::string& l : client.Transcript())
        all += l + "\n";
    return all;
}

} // namespace

// Each test makes its own client and its own port, so hardly anything passes from one test to the
// next. The exception is Qt's default SSL configuration, which belongs to the whole process: it is
// saved once before the first test and put back after each one.
class Pop3Session : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { defaultSsl_ = QSslConfiguration::defaultConfiguration(); }
    // Qt Test calls cleanup() after every data row as well as after every plain test, so a change
    // to the default configuration in one row of security() does not reach the next row.
    void cleanup() { QSslConfiguration::setDefaultConfiguration(defaultSsl_); }

    void fetchesAndDeletesInOneSession();
    void refusedLoginCarriesTheServerLine();
    void security_data();
    void security();
    void stalledAnswerTimesOutAndDeletesNothing();
    void socketFaultsCarryWinsockNumbers();
    void hostileRepliesEndWithAClearError_data();
    void hostileRepliesEndWithAClearError();
    void boundsEndTheSession_data();
    void boundsEndTheSession();

private:
    QSslConfiguration defaultSsl_;
};

void Pop3Session::fetchesAndDeletesInOneSession()
{
    TDovecot server("bob", "s3cret");
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    // The text has bare LF line ends and none after "end". The lines "." and "..x" are the ones a
    // client that does not undo dot-stuffing would get wrong: the first would end the message
    // early, the second would come back with an extra dot.
    server.AddMessage("bob", "Subject: one\n\n.\n..x\nend");
    server.AddMessage("bob", "Subject: two\n\nbody\n");
    auto client = outside::NewPop3Client(20000);
    QVERIFY(Step(*client, [&] { client->Connect("127.0.0.1", server.Pop3Port(), TPop3Security::None); }));
    QVERIFY(Step(*client, [&] { client->Login("bob", "s3cret"); }));
    // The transcript shows that PASS was sent but masks its argument; the next check makes sure
    // the password is in no other line either.
    QVERIFY(Saw(*client, "C: PASS ****"));
    QVERIFY(Joined(*client).find("s3cret") == std::string::npos);
    QVERIFY(Step(*client, [&] { client->Uidl(); }));
    QCOMPARE(client->Items().size(), size_t(2));
    // Message numbers count from 1, while Items() is indexed from 0.
    QCOMPARE(client->Items()[0].number, 1);
    QVERIFY(!client->Items()[0].value.empty());
    // The ids have to differ between messages, or a caller could not tell by them which message it
    // has already fetched.
    QVERIFY(client->Items()[0].value != client->Items()[1].value);
    // List() puts its result into the same Items() as Uidl(), so anything needed from the UIDL
    // answer has to be read before this call.
    QVERIFY(Step(*client, [&] { client->List(); }));
    QCOMPARE(client->Items().size(), size_t(2));
    QVERIFY(Step(*client, [&] { client->Retr(1); }));
    // RFC 1939 §3: the lines "." and "..x" arrive stuffed and are given back as they were.
    QCOMPARE(client->Message(), QByteArray("Subject: one\r\n\r\n.\r\n..x\r\nend\r\n"));
    QVERIFY(Step(*client, [&] { client->Dele(1); }));
    QCOMPARE(server.Messages("bob").size(), size_t(2)); // not before QUIT
    QVERIFY(Step(*client, [&] { client->Quit(); }));
    // The mailbox is polled for up to 10 s, so the test does not depend on the file being gone at
    // the very moment Quit() finishes.
    QVERIFY(QTest::qWaitFor([&] { return server.Messages("bob").size() == 1; }, 10000));
    QCOMPARE(server.Messages("bob")[0], QByteArray("Subject: two\n\nbody\n"));
    // The fetched message began with "Subject: one", so an "S: Subject" line would mean that mail
    // content gets into the transcript.
    QVERIFY(!SawPrefix(*client, "S: Subject"));
}

void Pop3Session::refusedLoginCarriesTheServerLine()
{
    TDovecot server("bob", "s3cret");
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    auto client = outside::NewPop3Client(20000);
    QVERIFY(Step(*client, [&] { client->Connect("127.0.0.1", server.Pop3Port(), TPop3Security::None); }));
    // A refused login reports through Failed. The kind is Refused, apart from socket, TLS and
    // protocol failures, and serverLine keeps the "-ERR" reply for the user to read.
    QVERIFY(!Step(*client, [&] { client->Login("bob", "wrong-one"); }));
    QCOMPARE(client->Failure().kind, TPop3Failure::Refused);
    QVERIFY2(client->Failure().serverLine.rfind("-ERR", 0) == 0, client->Failure().serverLine.c_str());
    QVERIFY(Joined(*client).find("wrong-one") == std::string::npos);
    // A line break in a user name never reaches the server as a second command.
    auto other = outside::NewPop3Client(20000);
    QVERIFY(Step(*other, [&] { other->Connect("127.0.0.1", server.Pop3Port(), TPop3Security::None); }));
    // Sent as it stands, this name would become the two lines "USER bob" and "DELE 1". The login
    // fails with Protocol instead, and the missing "C: USER" line shows that it stopped before
    // anything was sent.
    QVERIFY(!Step(*other, [&] { other->Login("bob\r\nDELE 1", "s3cret"); }));
    QCOMPARE(other->Failure().kind, TPop3Failure::Protocol);
    QVERIFY(!SawPrefix(*other, "C: USER"));
}

void Pop3Session::security_data()
{
    QTest::addColumn<bool>("serverSsl");
    QTest::addColumn<bool>("trusted");
    // The enum travels through the table as an int and is cast back in security().
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("starttls") << true << true << int(TPop3Security::StartTls) << true;
    QTest::newRow("pop3s") << true << true << int(TPop3Security::Tls) << true;
    // The server has no TLS to offer here. The client must fail rather than carry on in plain
    // text, as the password would then cross the network readable.
    QTest::newRow("starttls-not-offered") << false << true << int(TPop3Security::StartTls) << false;
    QTest::newRow("starttls-untrusted-certificate") << true << false << int(TPop3Security::StartTls) << false;
    QTest::newRow("pop3s-untrusted-certificate") << true << false << int(TPop3Security::Tls) << false;
}

void Pop3Session::security()
{
    QFETCH(bool, serverSsl);
    QFETCH(bool, trusted);
    QFETCH(int, security);
    QFETCH(bool, loggedIn);
    TDovecot server("bob", "s3cret", serverSsl);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    if (trusted)
        server.TrustCertificate();
    const auto kind = TPop3Security(security);
    // Only Tls speaks TLS from the first byte and needs the POP3S port; StartTls begins on the
    // plain port and upgrades there.
    const quint16 port = kind == TPop3Security::Tls ? server.Pop3sPort() : server.Pop3Port();
    auto client = outside::NewPop3Client(20000);
    const bool connected = Step(*client, [&] { client->Connect("127.0.0.1", port, kind); });
    if (connected)
        Step(*client, [&] { client->Login("bob", "s3cret"); });
    // The result of the login step is not kept, so its outcome is read from the failure kind. With
    // "pop3s-untrusted-certificate", connected is already false, which matches loggedIn == false.
    QCOMPARE(connected && client->Failure().kind == TPop3Failure::None, loggedIn);
    if (loggedIn) {
        QVERIFY(Saw(*client, "S: +OK Logged in."));
        if (kind == TPop3Security::StartTls) {
            QVERIFY(Saw(*client, "C: STLS"));
            int capas = 0;
            // Each comparison adds 0 or 1. What the server announced in the clear could have been
            // altered on the way, so one CAPA comes before STLS and a second one after it.
            for (const std::string& l : client->Transcript())
                capas += l == "C: CAPA";
            QCOMPARE(capas, 2); // RFC 2595 §4: asked again once secured
        }
    } else {
        QCOMPARE(client->Failure().kind, TPop3Failure::Tls);
        // Failing is not enough: it has to happen before the user name leaves the client.
        QVERIFY2(!SawPrefix(*client, "C: USER"), Joined(*client).c_str());
    }
}

void Pop3Session::stalledAnswerTimesOutAndDeletesNothing()
{
    TDovecot server("bob", "s3cret");
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    for (int i = 0; i < 3; ++i)
        server.AddMessage("bob", "Subject: " + QByteArray::number(i) + "\n\nx\n");
    // The proxy sits between client and server. Through it RETR 1 and DELE 1 are still answered,
    // while the second RETR gets no answer.
    pop3_test::TFaultProxy proxy(server.Pop3Port(), "stall", 2);
    QVERIFY(proxy.Port() != 0);
    // The client's 2 s limit lies far below the 30 s in Step(), so it is the client that gives up
    // and reports the failure.
    auto client = outside::NewPop3Client(2000);
    QVERIFY(Step(*client, [&] { client->Connect("127.0.0.1", proxy.Port(), TPop3Security::None); }));
    QVERIFY(Step(*client, [&] { client->Login("bob", "s3cret"); }));
    QVERIFY(Step(*client, [&] { client->Retr(1); }));
    QVERIFY(Step(*client, [&] { client->Dele(1); }));
    QVERIFY(!Step(*client, [&] { client->Retr(2); }));
    QCOMPARE(client->Failure().kind, TPop3Failure::Socket);
    // 10060 is Winsock's WSAETIMEDOUT; number and text are both fixed, so callers can rely on
    // either.
    QCOMPARE(client->Failure().code, 10060);
    QCOMPARE(client->Failure().text, std::string("timed out (10060)"));
    // The server had accepted DELE 1, but POP3 removes marked messages only after QUIT. The
    // session broke off before that, so all three are still there.
    QCOMPARE(server.Messages("bob").size(), size_t(3));
}

void Pop3Session::socketFaultsCarryWinsockNumbers()
{
    // Nothing listens on this port, so the connection is refused at once and does not run into the
    // 20 s limit. 10061 is Winsock's WSAECONNREFUSED.
    const quint16 closed = pop3_test::FreePort();
    auto client = outside::NewPop3Client(20000);
    QVERIFY(!Step(*client, [&] { client->Connect("127.0.0.1", closed, TPop3Security::None); }));
    QCOMPARE(client->Failure().code, 10061);
    QCOMPARE(client->Failure().text, std::string("connection refused (10061)"));
}

void Pop3Session::hostileRepliesEndWithAClearError_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("failure"); // empty: the session goes through
    QTest::newRow("garbage-greeting") << "garbage-greeting"
                                      << "the server's reply is not POP3: HELLO there";
    QTest::newRow("endless-line") << "endless-line"
                                  << "the server's reply line is too long";
    QTest::newRow("damaged-list") << "damaged-list"
                                  << "the server's message list is damaged";
    // The only row that has to get through the whole session, so it is also the one that checks
    // the message text.
    QTest::newRow("oversized-number") << "oversized-number"
                                      << "";
}

void Pop3Session::hostileRepliesEndWithAClearError()
{
    QFETCH(QString, mode);
    QFETCH(QString, failure);
    QProcess server;
    server.start(LW_PYTHON, {LW_POP3_TEST_DIR "/hostile_server.py", mode});
    // The script's first output line is its port number. Waiting for it means the client does not
    // try to connect before the port is known.
    QVERIFY(server.waitForReadyRead(10000));
    const quint16 port = quint16(server.readLine().trimmed().toUInt());
    auto client = outside::NewPop3Client(10000);
    // The && chain stops at the first step that goes against expectation, so Failure() still
    // describes that step when it is checked below. UIDL is expected to fail, and the steps after
    // it show that a refused command leaves the session usable.
    const bool through = Step(*client, [&] { client->Connect("127.0.0.1", port, TPop3Security::None); }) &&
        Step(*client, [&] { client->Login("bob", "pw"); }) &&
        !Step(*client, [&] { client->Uidl(); }) && // refused: no UIDL here
        Step(*client, [&] { client->List(); }) && Step(*client, [&] { client->Retr(1); }) &&
        Step(*client, [&] { client->Quit(); });
    QCOMPARE(through, failure.isEmpty());
    if (through)
        QCOMPARE(client->Message(), QByteArray("Subject: x\r\n\r\n.body\r\n"));
    else
        QCOMPARE(QString::fromStdString(client->Failure().text), failure);
    // A session that broke off may leave the script running. It is killed and waited for, so that
    // no process outlives its row.
    server.kill();
    server.waitForFinished(5000);
}

// Each bound ends the session within its limit, with an error that names
// it; the server saw no DELE and no QUIT, so it deletes nothing.
void Pop3Session::boundsEndTheSession_data()
{
    QTest::addColumn<QString>("mode");
    // replyTimeoutMs and deadlineMs are separate bounds, and each row sets the one it does not
    // test far out of reach. "trickle-retr" has 20000 and 1500, so the deadline strikes first;
    // "trickle-greeting" has 1000 and 60000, so the reply time-out does. In the size rows both are
    // long.
    QTest::addColumn<int>("replyTimeoutMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("failure");
    QTest::newRow("endless-retr") << "endless-retr" << 20000 << 60000
                                  << "message 1 is larger than 1 MB (the limit) and stays on the server";
    QTest::newRow("endless-retr-line-without-lf")
        << "endless-retr-line" << 20000 << 60000 << "message 1 is larger than 1 MB (the limit) and stays on the server";
    QTest::newRow("endless-list") << "endless-list" << 20000 << 60000
                                  << "the server's answer is larger than 1 MB (the limit)";
    QTest::newRow("retr-trickling-past-the-deadline")
        << "trickle-retr" << 20000 << 1500 << "the server took longer than 1500 ms for one answer (the limit)";
    QTest::newRow("greeting-trickling-past-the-time-out") << "trickle-greeting" << 1000 << 60000 << "timed out (10060)";
}

void Pop3Session::boundsEndTheSession()
{
    QFETCH(QString, mode);
    QFETCH(int, replyTimeoutMs);
    QFETCH(int, deadlineMs);
    QFETCH(QString, failure);
    QProcess server;
    server.start(LW_PYTHON, {LW_POP3_TEST_DIR "/hostile_server.py", mode});
    QVERIFY(server.waitForReadyRead(10000));
    const quint16 port = quint16(server.readLine().trimmed().toUInt());
    outside::TPop3Limits limits;
    limits.replyTimeoutMs = replyTimeoutMs;
    limits.answerDeadlineMs = deadlineMs;
    // 1024 * 1024 bytes is the "1 MB" in the expected texts; changing it here changes those
    // messages as well.
    limits.maxMessageBytes = 1024 * 1024;
    limits.maxListBytes = 1024 * 1024;
    auto client = outside::NewPop3Client(limits);
    // The chain has no Quit(), so a QUIT in the server's output could only have been sent by the
    // client on its own.
    const bool through = Step(*client, [&] { client->Connect("127.0.0.1", port, TPop3Security::None); }) &&
        Step(*client, [&] { client->Login("bob", "pw"); }) && !Step(*client, [&] { client->Uidl(); }) &&
        Step(*client, [&] { client->List(); }) && Step(*client, [&] { client->Retr(1); });
    QVERIFY(!through);
    QCOMPARE(QString::fromStdString(client->Failure().text), failure);
    // Whatever part of an oversized message is kept must stay within the limit; an empty message
    // passes too.
    QVERIFY(client->Message().size() <= limits.maxMessageBytes);
    // The script has to end by itself, so that its output is complete when it is read.
    // waitForFinished() returns false for a process that has already ended, hence the check of the
    // state first.
    QVERIFY(server.state() == QProcess::NotRunning || server.waitForFinished(30000));
    const QByteArray commands = server.readAllStandardOutput();
    QVERIFY2(!commands.contains("DELE") && !commands.contains("QUIT"), commands.constData());
}

QTEST_MAIN(Pop3Session)
#include "pop3_session_test.moc"
