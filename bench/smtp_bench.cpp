// MIME-encodes a 10 MB attachment (against coreutils' base64 -w 60) and
// delivers a 10 MB message to aiosmtpd (against Python's smtplib sending the
// same bytes); prints the times and the ratios.
#include "outside/internet/SmtpClient.h"
#include "tests/outside/internet/SmtpServer.h"
#include "transport/TMimeMan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>

using platform::TStringList;

namespace {

// Compares Base64EncodeFile with the base64 tool on one file, then the SMTP client with smtplib on
// one server. TBodySource feeds the client its header and numbered body lines. The client is
// driven by signals: each RequestDone issues the next command, and SessionClosed ends the event
// loop in main. The raw text for smtplib is built together with the body list, which lets the
// server's two copies be compared byte for byte.
class TBodySource : public internet::TSmtpLineSource {
public:
    explicit TBodySource(const TStringList& body) : body_(body) {}
    // These three lines also open raw in main. Change both together, or the comparison at the
    // server reports a difference.
    void ProcessHeader(TStringList& header) override { header = TStringList("From: me@home.org\r\nTo: a@b.org\r\nSubject: big"); }
    bool GetData(int n, std::string& line, int) override
    {
        // n counts from 1: n = 1 returns body_[0], and n = Count() + 1 returns false, which marks
        // the end of the body.
        if (n > body_.Count())
            return false;
        line = body_[n - 1];
        return true;
    }

private:
    // A reference, not a copy: the list must outlive this object and stay unchanged while the
    // message is sent.
    const TStringList& body_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string file = dir.filePath("big.bin").toStdString();
    {
        // The enclosing block closes the stream, so all bytes are on file before the encoder opens
        // it.
        std::ofstream f(file, std::ios::binary);
        unsigned x = 12345;
        for (int i = 0; i < 10 * 1024 * 1024; ++i) {
            // The fixed seed gives the same file on every run. The arithmetic wraps in unsigned,
            // and bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
            x = x * 1103515245u + 12345u;
            f.put(char(x >> 16));
        }
    }

    TStringList lines;
    transport::TMimeMan job(&lines, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    job.Base64EncodeFile(file);
    const double ours = double(t.nsecsElapsed()) / 1e9;
    QProcess b64;
    t.restart();
    b64.start("base64", {"-w", "60", QString::fromStdString(file)});
    // The tool's figure includes starting its process and collecting its output; the encoder's has
    // no process start.
    b64.waitForFinished(-1);
    const QByteArray theirs = b64.readAllStandardOutput();
    const double coreutils = double(t.nsecsElapsed()) / 1e9;
    std::string joined;
    // The list holds lines without ends, while base64 ends every line, including the last, with a
    // newline. 60 characters hold 45 bytes, so 10,485,760 bytes make 233,017 lines, the last of 56
    // characters.
    for (int i = 0; i < lines.Count(); ++i)
        joined += lines[i] + "\n";
    std::printf("MIME base64 of 10 MB: %.3f s; base64 -w 60: %.3f s; ratio %.2f; same bytes: %s\n", ours, coreutils,
                ours / coreutils, joined == theirs.toStdString() ? "yes" : "NO");

    smtp_test::TSmtpServer server;
    if (server.Port() == 0) {
        std::printf("SMTP server did not start\n");
        return 1;
    }
    TStringList body;
    std::string raw = "From: me@home.org\r\nTo: a@b.org\r\nSubject: big\r\n\r\n";
    for (int i = 0; raw.size() < 10u * 1024 * 1024; ++i) {
        // body gets the bare line and raw the same line with CRLF. No line starts with a dot, so
        // none needs SMTP's dot doubling.
        std::string line = "line " + std::to_string(i) + " " + std::string(70, char('a' + i % 26));
        body.Add(line);
        raw += line + "\r\n";
    }
    TBodySource source(body);
    auto client = internet::CreateSmtpClient();
    QEventLoop loop;
    int failed = 0;
    QObject::connect(client.get(), &internet::TSmtpClient::RequestDone, [&](int kind, int error) {
        if (error) {
            // The error is kept for the final report, and returning here keeps the switch from
            // sending another command.
            failed = error;
            client->Abort();
            return;
        }
        switch (kind) {
        case internet::SmtpConnect: client->Helo("bench"); break;
        case internet::SmtpHelo: client->MailFrom("me@home.org"); break;
        case internet::SmtpMailFrom: client->RcptTo(TStringList("a@b.org")); break;
        // The source is passed by address and must live until the session ends; it is declared
        // before the loop that runs the session.
        case internet::SmtpRcptTo: client->Data({}, &source); break;
        case internet::SmtpData: client->Quit(); break;
        default: break;
        }
    });
    QObject::connect(client.get(), &internet::TSmtpClient::SessionClosed, &loop, &QEventLoop::quit);
    // The span runs from connecting to the closed session, matching the script, which times from
    // its connection through quit().
    t.restart();
    client->Connect("127.0.0.1", server.Port());
    loop.exec();
    const double smtp = double(t.nsecsElapsed()) / 1e9;

    const std::string rawFile = dir.filePath("raw.eml").toStdString();
    // The temporary stream closes at the end of this statement, before Python reads the file.
    std::ofstream(rawFile, std::ios::binary) << raw;
    QProcess py;
    py.start(LW_PYTHON, {"-c",
                         "import smtplib,sys,time\n"
                         "d=open(sys.argv[2],'rb').read()\n"
                         "t=time.perf_counter()\n"
                         "s=smtplib.SMTP('127.0.0.1',int(sys.argv[1]));s.helo('bench')\n"
                         "s.sendmail('me@home.org',['a@b.org'],d);s.quit()\n"
                         "print(time.perf_counter()-t)\n",
                         QString::number(server.Port()), QString::fromStdString(rawFile)});
    py.waitForFinished(-1);
    const double smtplib = py.readAllStandardOutput().trimmed().toDouble();
    // Message 1 is the client's and message 2 smtplib's, in order of sending. The count is tested
    // first, so neither is asked for unless both arrived.
    const bool same = server.Count() == 2 && server.Message(1) == server.Message(2);
    std::printf("SMTP delivery of 10 MB: %.3f s; smtplib: %.3f s; ratio %.2f; same bytes at the server: %s%s\n",
                smtp, smtplib, smtplib > 0 ? smtp / smtplib : 0.0, same ? "yes" : "NO",
                failed ? " (the client failed)" : "");
    return 0;
}
