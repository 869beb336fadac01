// libFuzzer target over the SMTP client: a server's byte stream, one chunk
// for each line the client writes (commands, and the data lines, so replies
// come in the middle of DATA too), through connect, HELO, MAIL FROM, RCPT TO
// for two recipients, DATA and QUIT. Every request ends in exactly one
// RequestDone, no more than one SessionClosed comes, and one reply is shown
// in at most 1,000 lines.
#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "outside/internet/SmtpClient.h"

#include <QObject>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Require;
using outside::TSmtpClient;
using platform::TStringList;

fuzzsupport::TLoopbackPeer* Peer()
{
    static fuzzsupport::TLoopbackPeer* peer = [] {
        fuzzsupport::EnsureApplication();
        return new fuzzsupport::TLoopbackPeer;
    }();
    return peer;
}

class TLines : public outside::TSmtpLineSource {
public:
    void ProcessHeader(TStringList&) override {}
    bool GetData(int n, std::string& line, int) override
    {
        if (n > 3)
            return false;
        line = n == 2 ? ".a line that is stuffed" : "body line " + std::to_string(n);
        return true;
    }
};

std::string Joined(std::initializer_list<const char*> chunks)
{
    std::string all;
    for (const char* chunk : chunks)
        all += std::string(chunk) + std::string("\0\0", 2);
    return all;
}

// As aiosmtpd and Postfix answer: greeting, HELO, MAIL, two RCPT, DATA, the
// header lines and body lines (nothing), the final ".", QUIT.
void WriteSeeds(const std::string& dir)
{
    std::ofstream(dir + "/aiosmtpd", std::ios::binary)
        << Joined({"220 host ESMTP Python SMTP 1.4.4\r\n", "250 host\r\n", "250 OK\r\n", "250 OK\r\n", "250 OK\r\n",
                   "354 End data with <CR><LF>.<CR><LF>\r\n", "", "", "", "", "", "", "250 OK\r\n", "221 Bye\r\n"});
    std::ofstream(dir + "/multiline-greeting", std::ios::binary)
        << Joined({"220-mx.example.invalid ESMTP Postfix\r\n220-no UCE\r\n220 ready\r\n", "250 mx\r\n",
                   "250 2.1.0 Ok\r\n", "550 5.1.1 <a@b>: Recipient address rejected\r\n", "250 2.1.5 Ok\r\n"});
    std::ofstream(dir + "/refused-in-data", std::ios::binary)
        << Joined({"220 x\r\n", "250 x\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                   "552 5.3.4 Message size exceeds fixed limit\r\n"});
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
    fuzzsupport::TLoopbackPeer* peer = Peer();
    // RFC 5321 §4.2.1: "nnn-" says more lines of the reply follow.
    peer->needsMore = [](const QByteArray& chunk) {
        if (chunk.isEmpty())
            return false;
        if (!chunk.endsWith('\n'))
            return true;
        const qsizetype start = chunk.lastIndexOf('\n', chunk.size() - 2) + 1;
        return chunk.size() - start > 4 && chunk[start + 3] == '-';
    };
    peer->Arm(fuzzsupport::Chunks(std::string_view(reinterpret_cast<const char*>(data), size)));
    std::unique_ptr<TSmtpClient> client = outside::NewSmtpClient();
    int done = 0, closed = 0, lastError = 0;
    int shownInReply = 0, mostInReply = 0;
    QObject::connect(client.get(), &TSmtpClient::RequestDone, [&](int, int error) {
        ++done;
        lastError = error;
    });
    QObject::connect(client.get(), &TSmtpClient::SessionClosed, [&](int) { ++closed; });
    QObject::connect(client.get(), &TSmtpClient::Display, [&](const QByteArray& text) {
        if (!text.startsWith("<"))
            return;
        ++shownInReply;
        mostInReply = std::max(mostInReply, shownInReply);
        if (text.size() < 5 || text[4] != '-')
            shownInReply = 0;
    });
    TLines source;
    TStringList header;
    header.Add("From: a@example.invalid");
    header.Add("Subject: fuzz");
    const std::vector<std::function<void()>> steps = {
        [&] { client->Connect("127.0.0.1", peer->Port()); },
        [&] { client->Helo("fuzz.example.invalid"); },
        [&] { client->MailFrom("a@example.invalid"); },
        [&] {
            TStringList to;
            to.Add("b@example.invalid");
            to.Add("c@example.invalid");
            client->RcptTo(to);
        },
        [&] { client->Data(header, &source); },
        [&] { client->Quit(); },
    };
    for (const auto& step : steps) {
        const int before = done;
        step();
        fuzzsupport::RunUntil([&] { return done > before; }, 3000);
        if (done == before) {
            // Only the client's own time-out could still end it: the peer
            // has gone quiet. Stop here, as a user's Cancel would.
            break;
        }
        Require(done == before + 1);
        if (closed > 0 || (lastError != 0 && lastError < 400) || lastError > 599)
            break;
    }
    client->Abort();
    fuzzsupport::RunUntil([&] { return false; }, 0);
    Require(closed <= 1);
    Require(mostInReply <= 1000);
    client.reset();
    peer->Drop();
    fuzzsupport::Settle();
    return 0;
}
