// The SMTP client's conversation with a real server: what arrives, the
// request results and errors, and exactly one close per connection.
#include "outside/internet/SmtpClient.h"
#include "tests/outside/internet/SmtpServer.h"

#include <QTcpServer>
#include <QtTest>

using outside::TSmtpClient;
using platform::TStringList;

namespace {

// Runs SMTP sessions over local sockets and checks both ends: the signals of the client and what
// the server stored. TDriver starts the next request from each good RequestDone and aborts at the
// first error, while TListSource supplies the header and the body lines during Data. A test
// connects, waits for SessionClosed and then reads the lists in the driver and the files of the
// server. The session tests with the scripted server then wait for its view of the end and run the
// event queue empty, so that a second close would be noticed.
class TListSource : public outside::TSmtpLineSource {
public:
    explicit TListSource(TStringList body) : body_(std::move(body)) {}
    void ProcessHeader(TStringList& header) override
    {
        ++headerCalls;
        // Whatever header comes in is thrown away. The driver passes an empty list to Data, so the
        // header lines of the message come from here.
        header = replacement;
    }
    // Lines are counted from 1, and false past the last one ends the message. A line longer than
    // max is cut, and its remainder goes in at index n, right behind it, so the next call returns
    // it. With a max of 997, a line of 3000 bytes gives three pieces of 997 and one of 9.
    bool GetData(int n, std::string& line, int max) override
    {
        maxSeen = max;
        if (n > body_.Count())
            return false;
        // A long line goes on as the next one, as the session hands it.
        line = body_[n - 1];
        if (int(line.size()) > max) {
            body_.Insert(n, line.substr(size_t(max)));
            line.resize(size_t(max));
        }
        return true;
    }
    TStringList replacement;
    int headerCalls = 0;
    int maxSeen = 0;

private:
    TStringList body_;
};

struct Event {
    int kind;
    int error;
};

// Runs the session's chain of requests; any error aborts.
class TDriver : public QObject {
public:
    // The client and the source are kept as references, so both must outlive the driver; the tests
    // declare them before it.
    TDriver(TSmtpClient& client, TListSource& source, std::string signOn, TStringList rcpts)
        : client_(client), source_(source), signOn_(std::move(signOn)), rcpts_(std::move(rcpts))
    {
        connect(&client_, &TSmtpClient::RequestDone, this, [this](int kind, int error) {
            // Noted before the next request starts, so the list keeps the order of the session and
            // ends with the failed request if there is one.
            done.push_back({kind, error});
            if (error != 0) {
                client_.Abort();
                return;
            }
            // The order is connect, HELO, sender, recipients, data and quit, which makes six
            // results for a good session. After quit nothing more is started, and the close comes
            // from the client.
            switch (kind) {
            case outside::SmtpConnect: client_.Helo(signOn_); break;
            case outside::SmtpHelo: client_.MailFrom("me@home.org"); break;
            case outside::SmtpMailFrom: client_.RcptTo(rcpts_); break;
            case outside::SmtpRcptTo: client_.Data(TStringList(), &source_); break;
            case outside::SmtpData: client_.Quit(); break;
            default: break;
            }
        });
        connect(&client_, &TSmtpClient::SessionClosed, this, [this](int error) { closed.push_back(error); });
        connect(&client_, &TSmtpClient::Display, this,
                [this](const QByteArray& text) { display.append(QString::fromLatin1(text)); });
    }
    std::vector<Event> done;
    std::vector<int> closed;
    QStringList display;

private:
    TSmtpClient& client_;
    TListSource& source_;
    std::string signOn_;
    TStringList rcpts_;
};

// Lets everything queued so far run: a close the client had queued would
// come before this marker, queued the same way.
bool QueuedEventsRun()
{
    // Gives false if the marker has not run within five seconds, so a stuck event loop fails the
    // test.
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 5000);
}

TStringList Lines(std::initializer_list<std::string> l)
{
    TStringList out;
    for (const std::string& s : l)
        out.Add(s);
    return out;
}

} // namespace

class SmtpClientTest : public QObject {
    Q_OBJECT

private slots:
    void deliversExactBytes()
    {
        smtp_test::TSmtpServer server;
        QVERIFY(server.Port() > 0);
        const std::string longLine(3000, 'z');
        // A lone dot sent as it stands would end the message. These lines, and the header line
        // that begins with a dot, show that leading dots reach the server unchanged; the long line
        // must be split, and the empty last one must be kept.
        TListSource source(Lines({"first", ".", "..", ".x", longLine, ""}));
        source.replacement = Lines({"From: me@home.org", "To: a@b.org", ".dotted: header", "Subject: hi"});
        auto client = outside::NewSmtpClient();
        TDriver driver(*client, source, "helo.example", Lines({"a@b.org", "c@d.org"}));
        client->Connect("127.0.0.1", server.Port());
        // The close is the last signal of a session, so all six results are in the list once it
        // has come.
        QTRY_COMPARE_WITH_TIMEOUT(driver.closed.size(), size_t(1), 20000);
        QCOMPARE(driver.closed[0], 0);
        QCOMPARE(driver.done.size(), size_t(6));
        for (const Event& e : driver.done)
            QCOMPARE(e.error, 0);
        QCOMPARE(server.Count(), 1);
        // The order is the name given in HELO, the sender, and then the recipients as they were
        // listed.
        QCOMPARE(server.Envelope(1), (QStringList{"helo.example", "me@home.org", "a@b.org", "c@d.org"}));
        // The client puts one empty line between header and body. The 3000 bytes of z arrive as
        // 997, 997, 997 and 9, and the last line end belongs to the empty body line.
        const QByteArray want = "From: me@home.org\r\nTo: a@b.org\r\n.dotted: header\r\nSubject: hi\r\n\r\n"
                                "first\r\n.\r\n..\r\n.x\r\n" +
            QByteArray(997, 'z') + "\r\n" + QByteArray(997, 'z') + "\r\n" + QByteArray(997, 'z') + "\r\n" +
            QByteArray(9, 'z') + "\r\n\r\n";
        QCOMPARE(server.Message(1), want);
        // A second call would mean that the source had been asked for the header twice for one
        // message.
        QCOMPARE(source.headerCalls, 1);
        QCOMPARE(source.maxSeen, outside::kSmtpMaxDataLine);
        QVERIFY(driver.display.contains("> HELO helo.example"));
        // Received lines are shown with "<" in front and sent ones with ">", so this finds the
        // greeting, which must be shown once.
        QVERIFY(driver.display.filter(QRegularExpression("^<220 ")).size() == 1);
        // No second close, up to the end of the exchange.
        QTRY_COMPARE_WITH_TIMEOUT(server.Closed(), 1, 20000);
        QVERIFY(QueuedEventsRun());
        QCOMPARE(driver.closed.size(), size_t(1));
    }

    void refusalsAndFaults_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<std::string>("signOn");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");
        // The first recipient is accepted and the second is not. One refusal is enough to fail the
        // whole RcptTo request, so no data is sent.
        QTest::newRow("rcpt refused") << QStringList{"--refuse-rcpt", "c@d.org"} << std::string("h")
                                      << int(outside::SmtpRcptTo) << 550;
        // The server refuses after it has got the whole text, so the error belongs to Data and not
        // to an earlier request.
        QTest::newRow("refused after the dot")
            << QStringList{"--refuse-data"} << std::string("h") << int(outside::SmtpData) << 554;
        QTest::newRow("dropped in mid-data")
            << QStringList{"--drop-data"} << std::string("h") << int(outside::SmtpData) << 10054;
        // Sent as it stands, this name would put a second command on the wire. The connect
        // succeeds, and HELO then fails with the client's own error number instead of a reply
        // code.
        QTest::newRow("line break in an argument")
            << QStringList{} << std::string("h\r\nRSET") << int(outside::SmtpHelo) << outside::kSmtpBadArgument;
    }

    void refusalsAndFaults()
    {
        QFETCH(QStringList, options);
        QFETCH(std::string, signOn);
        QFETCH(int, kind);
        QFETCH(int, error);
        smtp_test::TSmtpServer server(options);
        QVERIFY(server.Port() > 0);
        TStringList body;
        // About 140 KB with line ends, so Data has to fetch and send many lines, not just one
        // short block.
        for (int i = 0; i < 2000; ++i)
            body.Add("line " + std::to_string(i) + std::string(60, '-'));
        TListSource source(body);
        source.replacement = Lines({"To: a@b.org"});
        auto client = outside::NewSmtpClient();
        TDriver driver(*client, source, signOn, Lines({"a@b.org", "c@d.org"}));
        client->Connect("127.0.0.1", server.Port());
        QTRY_COMPARE_WITH_TIMEOUT(driver.closed.size(), size_t(1), 20000);
        // The close carries 0 even after a failure; the error was given with RequestDone.
        QCOMPARE(driver.closed[0], 0);
        // The driver stops at the first error, so the last result is the failed request and
        // nothing was started after it.
        QCOMPARE(driver.done.back().kind, kind);
        QCOMPARE(driver.done.back().error, error);
        QVERIFY(!client->ErrorMessage().empty());
        QCOMPARE(server.Count(), 0);
        // No second close, up to the end of the exchange.
        QTRY_COMPARE_WITH_TIMEOUT(server.Closed(), 1, 20000);
        QVERIFY(QueuedEventsRun());
        QCOMPARE(driver.closed.size(), size_t(1));
    }

    void closedPortGives10061()
    {
        quint16 port;
        {
            // The system picks a free port, and the inner block closes the socket again. The
            // number is then a valid port with no listener.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        TListSource source({});
        auto client = outside::NewSmtpClient();
        TDriver driver(*client, source, "h", Lines({"a@b"}));
        client->Connect("127.0.0.1", port);
        QTRY_COMPARE_WITH_TIMEOUT(driver.closed.size(), size_t(1), 20000);
        // A refused connection gives one result and still one close, so a caller can tidy up in
        // the same place as after a real session.
        QCOMPARE(driver.done.size(), size_t(1));
        QCOMPARE(driver.done[0].kind, int(outside::SmtpConnect));
        QCOMPARE(driver.done[0].error, 10061);
        QCOMPARE(driver.closed[0], 0);
    }

    // An endless continuation is shown no further than the bound, and the
    // session ends with an error that names it, long before the time-out.
    void endlessReplyIsBounded_data()
    {
        QTest::addColumn<int>("lines"); // continuation lines before the last one
        QTest::addColumn<int>("error");
        // With the last line this makes 999 lines, just below the limit of 1000, and the connect
        // succeeds.
        QTest::newRow("greeting-of-999-lines-goes-through") << 998 << 0;
        QTest::newRow("greeting-of-200000-lines-ends") << 200000 << 10053;
    }
    void endlessReplyIsBounded()
    {
        QFETCH(int, lines);
        QFETCH(int, error);
        QTcpServer hostile;
        QVERIFY(hostile.listen(QHostAddress::LocalHost, 0));
        connect(&hostile, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* peer = hostile.nextPendingConnection();
            QByteArray all;
            // The hyphen after the code says that more lines follow. The blank in the line after
            // the loop ends the reply.
            for (int i = 0; i < lines; ++i)
                all += "220-still greeting " + QByteArray::number(i) + "\r\n";
            peer->write(all + "220 ready\r\n");
        });
        auto client = outside::NewSmtpClient();
        int shown = 0;
        connect(client.get(), &TSmtpClient::Display, this,
                [&](const QByteArray& text) { shown += text.startsWith("<"); });
        std::vector<int> done;
        connect(client.get(), &TSmtpClient::RequestDone, this, [&](int, int e) { done.push_back(e); });
        client->Connect("127.0.0.1", hostile.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), size_t(1), 20000);
        QCOMPARE(done[0], error);
        // Holds in both rows: the 200000 lines of the second must not all reach the display before
        // the limit works.
        QVERIFY2(shown <= 1000, QByteArray::number(shown).constData());
        if (error != 0)
            QCOMPARE(QString::fromStdString(client->ErrorMessage()),
                     QString("Bad reply from the server: more than 1000 lines in one reply (the limit)"));
        // After the good greeting the session is still open, since no driver goes on with it here.
        client->Abort();
    }

    void idleAbortFiresNothing()
    {
        auto client = outside::NewSmtpClient();
        int closed = 0;
        connect(client.get(), &TSmtpClient::SessionClosed, this, [&] { ++closed; });
        // No connection was made, so there is none to report as closed.
        client->Abort();
        QVERIFY(QueuedEventsRun());
        QCOMPARE(closed, 0);
    }
};

QTEST_GUILESS_MAIN(SmtpClientTest)
#include "smtpclient_test.moc"
