// libFuzzer target over what the HTTP document tool reads from a server.
// The client is QNetworkAccessManager, whose parser (status line, headers,
// chunked coding, redirects) is Qt's: the input is played as the answer of
// a loopback server, through a proxy that is that same server, so redirects
// stay on loopback; the checks are on our side of it: one RequestDone, a
// body within its bound, and our own parsing of what came (the length for
// the progress bar, the document's lines and the HTML stripping).
#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "outside/internet/HttpCli.h"
#include "workspace/remailers/HttpText.h"

#include <QObject>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

using fuzzsupport::Require;
using outside::THttpClient;
using platform::TStringList;

constexpr qint64 kMaxBody = 64 * 1024;

fuzzsupport::TLoopbackPeer* Peer()
{
    static fuzzsupport::TLoopbackPeer* peer = [] {
        fuzzsupport::EnsureApplication();
        auto* p = new fuzzsupport::TLoopbackPeer;
        p->wholeAtOnce = true;
        return p;
    }();
    return peer;
}

// Our own parsing, on any text.
void ParseOurs(const QByteArray& body, const std::vector<std::string>& header)
{
    double expected = 0;
    for (const std::string& line : header)
        if (workspace::ContentLength(line, expected))
            Require(expected >= 0);
    for (double received : {0.0, 1.0, double(body.size()), 1e300})
        for (double length : {expected, 0.0, 1e-9, -1.0, 1.0})
            Require(workspace::ProgressPercent(received, length) >= 0 &&
                    workspace::ProgressPercent(received, length) <= 100);
    TStringList lines(std::string_view(body.constData(), size_t(body.size())));
    const int before = lines.Count();
    workspace::StripHtml(lines);
    Require(lines.Count() <= before);
}

void WriteSeeds(const std::string& dir)
{
    // As python's http.server and a web server with chunked coding answer.
    std::ofstream(dir + "/length", std::ios::binary)
        << "HTTP/1.0 200 OK\r\nServer: SimpleHTTP/0.6 Python/3.11.2\r\nContent-type: text/plain\r\n"
           "Content-Length: 30\r\nLast-Modified: Sun, 03 Jan 2027 10:00:00 GMT\r\n\r\n"
           "mixmaster stats line 1\r\nend\r\n";
    std::ofstream(dir + "/chunked-html", std::ios::binary)
        << "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
           "1c\r\n<HTML><BODY>\n<PRE>\nkept 1\n\r\n11\r\nkept 2\n</PRE></BODY\r\n2\r\n>\n\r\n0\r\n\r\n";
    std::ofstream(dir + "/redirect", std::ios::binary)
        << "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/other.txt\r\nContent-Length: 0\r\n\r\n";
    std::ofstream(dir + "/not-found", std::ios::binary)
        << "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Peer();
    fuzzsupport::PrepareSeeds(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    {
        const QByteArray bytes(input.data(), qsizetype(input.size()));
        std::vector<std::string> header;
        for (const QByteArray& line : bytes.split('\n'))
            header.push_back(line.toStdString());
        ParseOurs(bytes, header);
    }

    fuzzsupport::TLoopbackPeer* peer = Peer();
    peer->Arm({QByteArray(input.data(), qsizetype(input.size()))});
    outside::THttpLimits limits;
    limits.maxBodyBytes = kMaxBody;
    limits.deadlineMs = 500;
    std::unique_ptr<THttpClient> client = outside::NewHttpClient(200, limits);
    // Every request, redirects too, goes to the loopback server.
    client->URL = "http://fuzz.invalid/mlist.txt";
    client->Proxy = "127.0.0.1";
    client->ProxyPort = std::to_string(peer->Port());
    QByteArray body;
    qint64 reported = 0;
    int done = 0;
    QObject::connect(client.get(), &THttpClient::DocBegin, [&] { client->RcvdStream = &body; });
    QObject::connect(client.get(), &THttpClient::DocData, [&](qint64 count) { reported += count; });
    QObject::connect(client.get(), &THttpClient::RequestDone, [&](int, int) { ++done; });
    Require(client->GetAsync());
    fuzzsupport::RunUntil([&] { return done > 0; }, 3000);
    Require(done == 1);
    Require(body.size() <= kMaxBody && reported <= kMaxBody);
    ParseOurs(body, client->RcvdHeader());
    client.reset();
    peer->Drop();
    fuzzsupport::Settle();
    return 0;
}
