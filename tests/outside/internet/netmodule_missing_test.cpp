// Without the network module and the print module (this test's library path
// names no directory that holds them), every client fails as a lost
// connection whose text names the module, and no printer is made.
#include "outside/internet/NetModule.h"
#include "platform/Printer.h"
#include "platform/SocketErrors.h"

#include <QSignalSpy>
#include <QtTest>

using outside::TSmtpClient;

// Calls the SMTP and HTTP clients and the printer function as a program would and checks how each
// fails. The clients are still created and accept requests; the failure comes later through
// RequestDone, from the event loop, with WSAECONNABORTED. The spies therefore have to be connected
// before the request is made.
class TNetModuleMissingTest : public QObject {
    Q_OBJECT

private slots:
    void SmtpRequestFails_data()
    {
        QTest::addColumn<int>("kind");
        // Tells whether SessionClosed must follow the failed request. For the rows with false the
        // test says nothing about that signal.
        QTest::addColumn<bool>("closes");
        QTest::newRow("connect-then-close") << int(outside::SmtpConnect) << true;
        QTest::newRow("helo") << int(outside::SmtpHelo) << false;
        QTest::newRow("quit") << int(outside::SmtpQuit) << false;
    }

    void SmtpRequestFails()
    {
        QFETCH(int, kind);
        QFETCH(bool, closes);
        std::unique_ptr<TSmtpClient> client = outside::NewSmtpClient();
        QSignalSpy done(client.get(), &TSmtpClient::RequestDone);
        QSignalSpy closed(client.get(), &TSmtpClient::SessionClosed);
        if (kind == outside::SmtpConnect)
            client->Connect("127.0.0.1", 25);
        else if (kind == outside::SmtpHelo)
            client->Helo("me");
        else
            client->Quit();
        // wait() sees just the signals sent after it is called, so this also checks that the
        // failure is not reported from inside the request call.
        QVERIFY(done.wait(5000));
        QCOMPARE(done.at(0).at(0).toInt(), kind);
        QCOMPARE(done.at(0).at(1).toInt(), platform::WSAECONNABORTED);
        QVERIFY(client->ErrorMessage().find("LWnet.so") != std::string::npos);
        if (closes) {
            // The close may have come in the same turn of the loop as the result. Its count is
            // looked at first, because wait() would then stand there for a second one.
            QVERIFY(closed.count() == 1 || closed.wait(5000));
            // The close carries no error of its own; the number went out with RequestDone.
            QCOMPARE(closed.at(0).at(0).toInt(), 0);
        }
        // No message was sent, so the client must not claim that one may have reached the server.
        QVERIFY(!client->FinalDotWritten());
    }

    void HttpRequestFails_data()
    {
        QTest::addColumn<bool>("head");
        QTest::newRow("get") << false;
        QTest::newRow("head") << true;
    }

    void HttpRequestFails()
    {
        QFETCH(bool, head);
        std::unique_ptr<outside::THttpClient> client = outside::NewHttpClient();
        client->URL = "http://127.0.0.1/doc.txt";
        QSignalSpy done(client.get(), &outside::THttpClient::RequestDone);
        // The start still succeeds. A caller must not take true as a sign that the network can be
        // used.
        QVERIFY(head ? client->HeadAsync() : client->GetAsync());
        QVERIFY(done.wait(5000));
        QCOMPARE(done.at(0).at(0).toInt(), int(head ? outside::THttpClient::httpHEAD : outside::THttpClient::httpGET));
        QCOMPARE(done.at(0).at(1).toInt(), platform::WSAECONNABORTED);
        // Zero stands for no HTTP answer, so the error number cannot be taken for a status.
        QCOMPARE(client->StatusCode(), 0);
        QVERIFY(client->ReasonPhrase().find("LWnet.so") != std::string::npos);
    }

    void AbortedHttpRequestSaysNothing()
    {
        std::unique_ptr<outside::THttpClient> client = outside::NewHttpClient();
        client->URL = "http://127.0.0.1/doc.txt";
        QSignalSpy done(client.get(), &outside::THttpClient::RequestDone);
        QVERIFY(client->GetAsync());
        // Called before control goes back to the event loop, so the failure has not been reported
        // yet and the abort has to hold it back.
        client->Abort();
        // Posted after the client's own hand-over, so it runs behind it.
        bool behind = false;
        QTimer::singleShot(0, this, [&behind] { behind = true; });
        QTRY_VERIFY_WITH_TIMEOUT(behind, 5000);
        QCOMPARE(done.count(), 0);
    }

    void NoPrinterWithoutPrintModule() { QVERIFY(!platform::OpenPrinter(QString())); }
};

QTEST_MAIN(TNetModuleMissingTest)
#include "netmodule_missing_test.moc"
