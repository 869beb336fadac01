// The HTTP client against a real server on 127.0.0.1: what each request
// reports, in what order, and that an aborted one reports nothing.
#include "outside/internet/HttpCli.h"

#include "tests/common/DocServer.h"
#include "tests/outside/internet/HostileHttp.h"
#include "tests/common/ScratchDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

using outside::THttpClient;

namespace {

// Drives the HTTP client through its signals against local servers and checks the order of events,
// the error number, the status, the reason and the body. Request does the common work: it hooks
// the signals, starts a GET or a HEAD, turns the event loop and returns what it saw as a TRun. The
// abort test connects its own handlers, since it has to act in mid-transfer. One document server
// is started before the first test and shared by the slots; the tests of pure functions need no
// server.
struct TRun {
    std::vector<std::string> events;
    QByteArray body;
    // An error of -1 means RequestDone has not come; the rows that cannot start a request expect
    // this value to be still there.
    int doneType = 0, doneError = -1;
    bool done = false;
};

// Runs one request and records its signals until RequestDone or the deadline.
TRun Request(THttpClient& cli, int type, int deadlineMs = 20000)
{
    TRun run;
    // The connections hang on this object, so they end when the function returns and no later
    // signal writes into a run that is gone.
    QObject scope;
    QObject::connect(&cli, &THttpClient::DocBegin, &scope, [&] {
        run.events.push_back("begin");
        // The client gets its target here, ahead of the first data. A request that brings no
        // DocBegin, such as a HEAD or a 404, leaves the body empty.
        cli.RcvdStream = &run.body;
    });
    QObject::connect(&cli, &THttpClient::DocData, &scope, [&](qint64) {
        // How many pieces a body arrives in depends on the network, so a run of them is noted as
        // one "data". Reading back() needs an earlier event, which DocBegin supplies.
        if (run.events.back() != "data")
            run.events.push_back("data");
    });
    QObject::connect(&cli, &THttpClient::DocEnd, &scope, [&] { run.events.push_back("end"); });
    QObject::connect(&cli, &THttpClient::RequestDone, &scope, [&](int t, int e) {
        run.events.push_back("done");
        run.doneType = t;
        run.doneError = e;
        run.done = true;
    });
    // Takes away the target of an earlier request, so that nothing is written there before
    // DocBegin sets the new one.
    cli.RcvdStream = nullptr;
    const bool started = type == THttpClient::httpHEAD ? cli.HeadAsync() : cli.GetAsync();
    if (!started) {
        run.events.push_back("failed");
        return run;
    }
    // Past the deadline the run comes back with done still false and the error still -1, so a
    // hanging request fails the comparison instead of stopping the test.
    QDeadlineTimer deadline(deadlineMs);
    while (!run.done && !deadline.hasExpired())
        QTest::qWait(5);
    return run;
}

// Puts the events in one line with single blanks between them, such as "begin data end done", to
// compare with a table cell.
std::string Joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& e : v)
        s += (s.empty() ? "" : " ") + e;
    return s;
}

} // namespace

class HttpCliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QFile f(QString::fromStdString(dir_.File("mlist.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Body());
        // Closed before the server starts, so the whole document is on disk when the first request
        // asks for it.
        f.close();
        server_ = std::make_unique<testutil::DocServer>(dir_.File(""));
        QVERIFY(server_->port > 0);
    }

    void requests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("body");
        QTest::newRow("get-document") << "/docs/mlist.txt" << 1 << "begin data end done" << 0 << 200 << "OK" << true;
        QTest::newRow("head-document") << "/docs/mlist.txt" << 3 << "done" << 0 << 200 << "OK" << false;
        QTest::newRow("get-without-length")
            << "/nolength/mlist.txt" << 1 << "begin data end done" << 0 << 200 << "OK" << true;
        QTest::newRow("get-missing-is-status") << "/docs/none" << 1 << "done" << 404 << 404 << "Not Here" << false;
        QTest::newRow("head-missing-is-status") << "/docs/none" << 3 << "done" << 404 << 404 << "Not Here" << false;
        // The status line had arrived before the connection broke, so the status stays 200 while
        // the error is 10054. DocEnd still comes before RequestDone.
        QTest::newRow("dropped-before-body-end")
            << "/drop" << 1 << "begin data end done" << 10054 << 200 << "" << false;
        // The word "closed" is no URL: the test puts the address of a port without a listener in
        // its place. Nothing answers, so there is no status and the error is 10061.
        QTest::newRow("closed-port") << "closed" << 1 << "done" << 10061 << 0 << "" << false;
        // This row and the next two are refused by the start call itself. No signal follows, which
        // the -1 and the lone "failed" show.
        QTest::newRow("no-host-cannot-start") << "http:///x" << 3 << "failed" << -1 << 0 << "" << false;
        QTest::newRow("ftp-cannot-start") << "ftp://127.0.0.1/x" << 3 << "failed" << -1 << 0 << "" << false;
        QTest::newRow("not-a-url-cannot-start") << "mlist.txt" << 1 << "failed" << -1 << 0 << "" << false;
    }
    void requests()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        QFETCH(QString, events);
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(bool, body);
        auto cli = outside::NewHttpClient();
        if (path == "closed")
            cli->URL = "http://127.0.0.1:" + std::to_string(testutil::ClosedPort()) + "/x";
        else if (path.startsWith("/"))
            cli->URL = server_->Url(path.toStdString());
        else
            cli->URL = path.toStdString();
        const TRun run = Request(*cli, type);
        QCOMPARE(QString::fromStdString(Joined(run.events)), events);
        QCOMPARE(run.doneError, error);
        QCOMPARE(cli->StatusCode(), status);
        // The reason is compared word for word when there was no error or when the error is the
        // HTTP status itself, as with 404. For a socket error the test asks just for some text.
        if (error <= 0 || error == status)
            QCOMPARE(QString::fromStdString(cli->ReasonPhrase()), reason);
        else
            QVERIFY(!cli->ReasonPhrase().empty()); // the socket error's text
        // A request that did not start has no type to report, and doneType is still 0.
        if (run.done)
            QCOMPARE(run.doneType, type);
        // The body of a failed request is left out here; droppedBodyIsPartial looks at that. For a
        // HEAD or a refused start the expected body is empty.
        if (error <= 0)
            QCOMPARE(run.body, body ? Body() : QByteArray());
    }

    void headGivesHeaderLines()
    {
        auto cli = outside::NewHttpClient();
        cli->URL = server_->Url("/docs/mlist.txt");
        Request(*cli, THttpClient::httpHEAD);
        // The length comes from the same Body() that filled the file, so the two agree. The match
        // is on a whole line, which also shows that RcvdHeader gives lines without their line
        // ends.
        const std::string want = "Content-Length: " + std::to_string(Body().size());
        bool found = false;
        for (const auto& line : cli->RcvdHeader())
            found = found || line == want;
        QVERIFY(found);
    }

    void droppedBodyIsPartial()
    {
        auto cli = outside::NewHttpClient();
        cli->URL = server_->Url("/drop");
        const TRun run = Request(*cli, THttpClient::httpGET);
        QCOMPARE(run.doneError, 10054);
        // What arrived before the break stays in the stream: 1000 bytes here, beside the error
        // that marks them as incomplete.
        QCOMPARE(run.body, QByteArray(1000, 'x'));
    }

    void abortReportsNothing()
    {
        auto cli = outside::NewHttpClient();
        // SlowBodyEnd is asked about this same path below, so the query part sets this request
        // apart from the plain /slow of other tests.
        cli->URL = server_->Url("/slow?abort");
        int data = 0, done = 0;
        QByteArray body;
        connect(cli.get(), &THttpClient::DocBegin, this, [&] { cli->RcvdStream = &body; });
        connect(cli.get(), &THttpClient::DocData, this, [&](qint64) { ++data; });
        connect(cli.get(), &THttpClient::RequestDone, this, [&](int, int) { ++done; });
        QVERIFY(cli->GetAsync());
        // Waits for the first piece of the body, so that the abort falls in the middle of a
        // transfer and not before it.
        QTRY_VERIFY_WITH_TIMEOUT(data > 0, 10000);
        cli->Abort();
        // Taken after Abort returns; a data signal from then on would make the count differ at the
        // end.
        const int seen = data;
        // The server finds the connection gone at its next chunk; all the
        // client had queued by then has run.
        QCOMPARE(server_->SlowBodyEnd("/slow?abort"), std::string("broken"));
        bool ran = false;
        // One more turn of the event loop after the server's answer, so a signal still queued in
        // the client would be counted before the checks.
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        QTRY_VERIFY(ran);
        QCOMPARE(done, 0);
        QCOMPARE(data, seen);
    }

    void silentTransferTimesOut()
    {
        // The argument is the longest silence allowed, in milliseconds, and the reason text
        // repeats it. The pauses of /slow are longer than 50 ms, so the request ends with 10060.
        auto cli = outside::NewHttpClient(50);
        cli->URL = server_->Url("/slow");
        const TRun run = Request(*cli, THttpClient::httpGET);
        QCOMPARE(run.doneError, 10060);
        QCOMPARE(QString::fromStdString(cli->ReasonPhrase()), QString("Timed out: nothing arrived for 50 ms"));
    }

    // A bound ends the request with an error that names it; what came is
    // no document.
    void boundsEndTheRequest_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        // The deadline of 600000 ms is far off in this row, so the size limit is what ends the
        // request, with 10053.
        QTest::newRow("endless-body-past-16-MB")
            << "hostile"
            << "/endless" << 600000 << 10053 << "the document is larger than 16 MB (the limit)";
        // Data keeps coming here, so no silence limit applies; the limit of 1000 ms on the whole
        // request ends it, with 10060.
        QTest::newRow("trickle-past-the-deadline")
            << "docs"
            << "/slow" << 1000 << 10060 << "the server took longer than 1000 ms for one request (the limit)";
    }
    void boundsEndTheRequest()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(int, deadlineMs);
        QFETCH(int, error);
        QFETCH(QString, reason);
        testutil::HostileHttp hostile;
        QVERIFY(hostile.port > 0);
        outside::THttpLimits limits;
        limits.deadlineMs = deadlineMs;
        // A silence limit of 60 seconds is much longer than the 1000 ms deadline of the trickle
        // row, so it cannot end that request first and change the reason.
        auto cli = outside::NewHttpClient(60000, limits);
        cli->URL = (server == "hostile" ? hostile.Url(path.toStdString()) : server_->Url(path.toStdString()));
        const TRun run = Request(*cli, THttpClient::httpGET, 60000);
        QVERIFY(run.done);
        QCOMPARE(run.doneError, error);
        QCOMPARE(QString::fromStdString(cli->ReasonPhrase()), reason);
        // Even when the size limit is broken, no more than the permitted number of bytes has been
        // written to the stream.
        QVERIFY(run.body.size() <= limits.maxBodyBytes);
    }

    void emptyProxyHostIsNoProxy_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("port");
        // The port text "3128" is passed in both rows. With an empty host the proxy type is
        // NoProxy, and the 0 in this row means that the port is not compared.
        QTest::newRow("empty-host-direct") << "" << int(QNetworkProxy::NoProxy) << 0;
        QTest::newRow("host-and-port") << "proxy.example" << int(QNetworkProxy::HttpProxy) << 3128;
    }
    void emptyProxyHostIsNoProxy()
    {
        QFETCH(QString, host);
        QFETCH(int, type);
        QFETCH(int, port);
        const QNetworkProxy proxy = outside::HttpProxyFor(host.toStdString(), "3128", "u", "p");
        QCOMPARE(int(proxy.type()), type);
        if (port)
            QCOMPARE(int(proxy.port()), port);
    }

    void errorNumbers_data()
    {
        QTest::addColumn<int>("networkError");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("number");
        QTest::newRow("success") << int(QNetworkReply::NoError) << 200 << 0;
        // An HTTP status takes the place of the number for the network error. Without a status the
        // number comes from the kind of error, so a proxy that wants a login still gives 407.
        QTest::newRow("status-wins") << int(QNetworkReply::AuthenticationRequiredError) << 401 << 401;
        QTest::newRow("proxy-auth-without-status") << int(QNetworkReply::ProxyAuthenticationRequiredError) << 0 << 407;
        QTest::newRow("host-not-found") << int(QNetworkReply::HostNotFoundError) << 0 << 11001;
        // A refusing proxy gives the same number as the refusing server in the closed-port row.
        QTest::newRow("proxy-refused") << int(QNetworkReply::ProxyConnectionRefusedError) << 0 << 10061;
    }
    void errorNumbers()
    {
        QFETCH(int, networkError);
        QFETCH(int, status);
        QFETCH(int, number);
        QCOMPARE(outside::HttpErrorNumber(networkError, status), number);
    }

private:
    // Builds the same 38890 bytes at each call: 2000 lines with 16 fixed bytes each, line ends
    // included, and 6890 digits. The file and the expected body can therefore be made apart from
    // each other.
    static QByteArray Body()
    {
        QByteArray b;
        for (int i = 0; i < 2000; ++i)
            b += "remailer line " + QByteArray::number(i) + "\r\n";
        return b;
    }

    // Declared before the server, so it is destroyed after it and the directory is still there
    // while the server stops.
    testutil::ScratchDir dir_{"httpcli"};
    std::unique_ptr<testutil::DocServer> server_;
};

QTEST_MAIN(HttpCliTest)
#include "httpcli_test.moc"
