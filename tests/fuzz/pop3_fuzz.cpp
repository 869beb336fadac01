// libFuzzer target over the POP3 session: a server's byte stream, in chunks
// one per command, through greeting, CAPA, USER, PASS, UIDL, LIST, RETR,
// DELE and QUIT. Whatever comes, every request ends in one signal, the
// message stays within its bound and ends in CR LF, the transcript holds no
// line break and the password never shows.
#include "FuzzSupport.h"
#include "LoopbackPeer.h"
#include "outside/pop3/Pop3Session.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Require;
using outside::TPop3Client;

constexpr qint64 kMaxMessage = 64 * 1024;

fuzzsupport::TLoopbackPeer* Peer()
{
    static fuzzsupport::TLoopbackPeer* peer = [] {
        fuzzsupport::EnsureApplication();
        return new fuzzsupport::TLoopbackPeer;
    }();
    return peer;
}

// As dovecot answers a whole session (one chunk a command).
const char* const kDovecotSession[] = {
    "+OK Dovecot (Debian) ready.\r\n",
    "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nRESP-CODES\r\nPIPELINING\r\nAUTH-RESP-CODE\r\nUSER\r\nSASL PLAIN\r\n.\r\n",
    "+OK\r\n",
    "+OK Logged in.\r\n",
    "+OK\r\n1 000000015f3a1c2d\r\n2 000000025f3a1c2d\r\n.\r\n",
    "+OK 2 messages:\r\n1 52\r\n2 3100\r\n.\r\n",
    "+OK 52 octets\r\nSubject: one\r\nFrom: a@example.invalid\r\n\r\n..dot\r\n.x\r\nend\r\n.\r\n",
    "+OK Marked to be deleted.\r\n",
    "+OK Logging out, messages deleted.\r\n",
};

void WriteSeeds(const std::string& dir)
{
    std::string all;
    for (const char* chunk : kDovecotSession)
        all += std::string(chunk) + std::string("\0\0", 2);
    std::ofstream(dir + "/dovecot-session", std::ios::binary) << all;
    std::string old = "+OK POP3 ready\r\n";
    old += std::string("\0\0", 2) + "-ERR unknown command\r\n"; // no CAPA: RFC 2449 §5
    for (const char* chunk : {"+OK\r\n", "+OK\r\n", "-ERR no UIDL\r\n", "+OK\r\n1 10\r\n.\r\n",
                              "+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n", "+OK\r\n", "+OK bye\r\n"})
        old += std::string("\0\0", 2) + chunk;
    std::ofstream(dir + "/old-server", std::ios::binary) << old;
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
    peer->Arm(fuzzsupport::Chunks(std::string_view(reinterpret_cast<const char*>(data), size)));
    outside::TPop3Limits limits;
    limits.replyTimeoutMs = 20;
    limits.answerDeadlineMs = 60;
    limits.maxMessageBytes = kMaxMessage;
    limits.maxListBytes = kMaxMessage;
    std::unique_ptr<TPop3Client> client = outside::NewPop3Client(limits);
    int finished = 0, failed = 0;
    QObject::connect(client.get(), &TPop3Client::Finished, [&] { ++finished; });
    QObject::connect(client.get(), &TPop3Client::Failed, [&] { ++failed; });

    const std::vector<std::function<void()>> steps = {
        [&] { client->Connect("127.0.0.1", peer->Port(), outside::TPop3Security::None); },
        [&] { client->Login("bob", "fuzz-secret-pw"); },
        [&] { client->Uidl(); },
        [&] { client->List(); },
        [&] { client->Retr(client->Items().empty() ? 1 : client->Items().front().number); },
        [&] { client->Dele(1); },
        [&] { client->Quit(); },
    };
    for (const auto& step : steps) {
        const int before = finished + failed;
        step();
        fuzzsupport::RunUntil([&] { return finished + failed > before; }, 2000);
        // Exactly one answer a request, never a hang.
        Require(finished + failed == before + 1);
        const QByteArray& message = client->Message();
        Require(message.size() <= kMaxMessage);
        Require(message.isEmpty() || message.endsWith("\r\n"));
        for (const outside::TPop3Item& item : client->Items())
            Require(item.number > 0 && !item.value.empty());
        const outside::TPop3Failure& f = client->Failure();
        if (f.kind != outside::TPop3Failure::None && f.kind != outside::TPop3Failure::Refused)
            break; // the connection is gone
    }
    for (const std::string& line : client->Transcript()) {
        Require(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        if (line.rfind("C: ", 0) == 0)
            Require(line.find("fuzz-secret-pw") == std::string::npos);
    }
    client.reset();
    peer->Drop();
    fuzzsupport::Settle();
    return 0;
}
