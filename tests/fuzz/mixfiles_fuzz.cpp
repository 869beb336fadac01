// libFuzzer target over the "mix" program's file parsers: the first byte picks
// the file ("mix.cfg", "pubring.mix", "type2.list" beside a whole client run,
// "mlist.txt", "rlist.txt", "starex.txt", the message file alone or the
// message file through the whole client), the rest is its content. A MixError is
// the program's clear error (exit code 2 with its message); any other
// exception or fault is a finding.
#include "FuzzSupport.h"
#include "MixClient.h"
#include "MixError.h"
#include "MixFiles.h"
#include "MixPacket.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace outside::mix;

namespace {

const std::string kFixtures = LW_MIX_FIXTURES;
constexpr long kToday = 20807; // 2026-12-20

using fuzzsupport::Require;

const std::string& ScratchDir() { return fuzzsupport::ScratchDirectory("lw-fuzz-mix"); }

std::string WriteInput(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

const std::string kNoFile = "/nonexistent/lw-fuzz";

// Every name the ring knows, resolved, and a one-hop packet to the first usable one.
void UseRing(const KeyRing& ring)
{
    bool built = false;
    for (const std::string& name : ring.Names()) {
        auto r = ring.Usable(name, kToday);
        if (r) {
            Require(r->key != nullptr && r->key->typeII && r->key->n.size() == 128);
            if (!built) {
                built = true;
                const Bytes body = PlainBody(reinterpret_cast<const unsigned char*>("x"), 1);
                Require(BuildPacket({*r}, body, FinalPart{}, kToday).size() == kPacketSize);
            }
        }
        try {
            ring.Resolve(name, kToday);
        } catch (const MixError& e) {
            Require(e.Code() == ExitClient);
        }
    }
}

void Statistic(const Statistics& stats, const std::string& probe)
{
    stats.Row(probe);
    stats.Excluded(probe);
    stats.Broken(probe, "*");
    stats.Broken("*", probe);
    stats.LastUpdate();
}

enum Op : uint8_t { OpConfig, OpPubring, OpType2, OpMlist, OpRlist, OpStarex, OpMessage, OpClient, OpCount };

// A Mix directory with the fixture keys and statistics for the whole client;
// no error log, so runs leave nothing behind but the pool, emptied each time.
const std::string& ClientDir()
{
    static const std::string dir = [] {
        const std::string d = ScratchDir() + "/mixdir";
        std::filesystem::create_directories(d);
        for (const char* name : {"pubring.mix", "type2.list", "mlist.txt"})
            std::filesystem::copy_file(kFixtures + "/" + name, d + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        std::ofstream(d + "/mix.cfg") << "REMAIL n\nERRLOG\n";
        ::setenv("MIXPATH", d.c_str(), 1);
        return d;
    }();
    return dir;
}

void Run(Op op, const uint8_t* data, size_t size)
{
    switch (op) {
    case OpConfig: {
        MixConfig c = MixConfig::Load(WriteInput("mix.cfg", data, size));
        Require(c.numCopies >= 1 && c.numCopies <= 10 && c.distance >= 0 && c.distance <= 20);
        Require(c.minRel >= 0 && c.minRel <= 10099 && c.relFinal >= 0 && c.relFinal <= 10099);
        Require(c.inDummyP >= 0 && c.inDummyP <= 99 && c.outDummyP >= 0 && c.outDummyP <= 99);
        Require(c.minLat >= 0 && c.maxLat >= 0);
        break;
    }
    case OpPubring: {
        KeyRing ring;
        ring.Load(WriteInput("pubring.mix", data, size));
        UseRing(ring);
        break;
    }
    case OpType2: {
        // Any "type2.list" beside the keys leaves a named chain working.
        const std::string dir = ClientDir();
        std::ofstream(dir + "/type2.list", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        std::ofstream(dir + "/message.txt", std::ios::binary | std::ios::trunc) << "To: bob@example.org\n\nhi\n";
        std::ostringstream out;
        Require(RunClient({"-l", "alpha,bravo", dir + "/message.txt"}, out) == ExitOk);
        std::error_code ec;
        std::filesystem::remove_all(dir + "/pool", ec);
        break;
    }
    case OpMlist:
    case OpRlist:
    case OpStarex: {
        const std::string path = WriteInput("stats.txt", data, size);
        Statistics stats;
        stats.Load(op == OpMlist ? path : kNoFile, op == OpRlist ? path : kNoFile, op == OpStarex ? path : kNoFile);
        const std::string text(reinterpret_cast<const char*>(data), size);
        Statistic(stats, text.substr(0, text.find_first_of(" \n")));
        Statistic(stats, "alpha");
        break;
    }
    case OpMessage: {
        ParsedMessage m = ParseMessage(std::string(reinterpret_cast<const char*>(data), size));
        Require(!m.recipients.empty() || m.newsgroups.has_value());
        const Bytes plain = EncodePayload(m, "", false);
        Require(!plain.empty() && plain.size() <= kMaxPayload);
        EncodePayload(m, "mail2news@example.org", true);
        break;
    }
    case OpClient: {
        const std::string dir = ClientDir();
        const std::string message = dir + "/message.txt";
        std::ofstream(message, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        std::ostringstream out;
        const int code = RunClient({message}, out);
        Require(code == ExitOk || code == ExitClient);
        Require(code == ExitOk || out.str().rfind("Error: ", 0) == 0 ||
                out.str().find("\nError: ") != std::string::npos);
        std::error_code ec;
        std::filesystem::remove_all(dir + "/pool", ec);
        break;
    }
    case OpCount: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    try {
        Run(Op(data[0] % OpCount), data + 1, size - 1);
    } catch (const MixError& e) {
        Require(e.Code() == ExitClient && *e.what() != 0);
    }
    return 0;
}
