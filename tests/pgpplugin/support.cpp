/*
 * Prepares what the plug-in's tests run against: loaded libraries, key rings in fresh directories
 * and the environment variables that name them. MakeKeyDirs gets its directories from FreshDir and
 * assembles the remailer ring itself, walking the fixture ring packet by packet, while GpgListing
 * asks gpg for an independent view of a ring. Library handles and environment variables belong to
 * the whole process, so the directories of the last MakeKeyDirs call are the ones in force.
 */
#include "support.h"

#include "core/Mixmaster.h"
#include "core/Version.h"
#include "platform/ProgramPaths.h"
#include "gpg_helper.h"
#include "v3key.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QByteArray>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace pgptest {

void LoadLibraries()
{
    static bool done = false;
    if (done)
        return;
    void* mix = dlopen(MIXLIB_SO, RTLD_NOW | RTLD_LOCAL);
    void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (mix == nullptr || crypto == nullptr)
        throw std::runtime_error("cannot load the libraries");
    platform::InitProgramPaths();
    core::InitVersion();
    core::SetMixModule(mix);
    core::SetCryptoModule(crypto);
    // Set last, so a call that threw leaves the flag false and the next call tries again.
    done = true;
}

std::string OldPacket(int tag, const std::string& body)
{
    // Bit 7 marks a packet, the tag sits in bits 2 to 5 and the low 1 means a two-byte length: tag
    // 6 gives 0x99. A tag above 15 would spill into the new-format bit, and a body has to stay
    // below 65536 bytes.
    std::string out(1, static_cast<char>(0x80 | (tag << 2) | 1));
    out.push_back(static_cast<char>(body.size() >> 8));
    out.push_back(static_cast<char>(body.size() & 0xFF));
    return out + body;
}

std::string V3KeyBody(const std::string& modulus)
{
    // The count holds only if the modulus starts with a byte whose top bit is set; 256 bytes give
    // 2048, stored as 08 00.
    const size_t bits = modulus.size() * 8;
    // A braced list of chars, because a string literal would end at its first zero byte.
    std::string body = {'\x03', '\x5f', '\x00', '\x00', '\x00', '\x00', '\x00', '\x01'};
    body.push_back(static_cast<char>(bits >> 8));
    body.push_back(static_cast<char>(bits & 0xFF));
    body += modulus;
    body += std::string{'\x00', '\x11', '\x01', '\x00', '\x01'};
    return body;
}

std::vector<ListedKey> GpgListing(const std::string& ring)
{
    // The name is fixed, so each call deletes the home of the call before and no earlier key can
    // show up in the listing.
    const std::string home = FreshDir("gpg-list");
    chmod(home.c_str(), 0700);
    auto gpg = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"gpg", "--homedir", home, "--batch", "--no-tty"};
        argv.insert(argv.end(), args.begin(), args.end());
        return mixtest::Run(argv);
    };
    gpg({"--import", ring});
    const mixtest::Proc p = gpg({"--with-colons", "--list-keys"});
    // An agent started for this home would otherwise outlive the directory, which the next call
    // removes.
    mixtest::Run({"gpgconf", "--homedir", home, "--kill", "gpg-agent"});
    std::vector<ListedKey> keys;
    std::istringstream lines(p.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ':');)
            f.push_back(x);
        if (f.empty())
            continue;
        // gpg numbers its fields from 1, so its field 5 is f[4] and its field 10 is f[9]. A uid
        // belongs to the latest pub record; one that comes before any pub is skipped.
        if (f[0] == "pub" && f.size() > 4)
            keys.push_back({f[4], {}});
        else if (f[0] == "uid" && f.size() > 9 && !keys.empty())
            keys.back().userIds.push_back(f[9]);
    }
    return keys;
}

KeyDirs MakeKeyDirs(const std::string& name)
{
    KeyDirs d;
    d.pgp = FreshDir(name + "/pgp");
    d.mix = FreshDir(name + "/mix");
    d.home = FreshDir(name + "/home");
    std::filesystem::copy_file(mixtest::Fixture("pubring.pgp"), d.pgp + "pubring.pgp");
    std::filesystem::copy_file(mixtest::Fixture("secring.pgp"), d.pgp + "secring.pgp");
    // Static because making an RSA key is slow: all calls in one process share the key and its ID.
    static const mixtest::V3Key remailer = mixtest::MakeV3RsaKey("Remailer <rem@remailer.example>", 2048);
    d.remailerId = remailer.keyId;
    // Alice's key block: her key packets up to Bob's, who comes next in the ring.
    const std::string ring = ReadAll(mixtest::Fixture("pubring.pgp"));
    std::string alice;
    {
        size_t pos = 0, keys = 0;
        while (pos < ring.size()) {
            const unsigned char first = static_cast<unsigned char>(ring[pos]);
            // New-format headers keep the tag in the low six bits, old-format ones in bits 2 to 5:
            // 0x99 gives 6.
            const int tag = (first & 0x40) ? (first & 0x3F) : ((first >> 2) & 0x0F);
            size_t header = 0, length = 0;
            if (first & 0x40) {
                const unsigned char b = static_cast<unsigned char>(ring[pos + 1]);
                if (b < 192) {
                    header = 2;
                    length = b;
                } else if (b < 224) {
                    header = 3;
                    // Two-byte form: 197 followed by 5 is (5 << 8) + 5 + 192 = 1477.
                    length = ((b - 192) << 8) + static_cast<unsigned char>(ring[pos + 2]) + 192;
                } else {
                    header = 6;
                    length = 0;
                    for (int i = 0; i < 4; ++i)
                        length = (length << 8) | static_cast<unsigned char>(ring[pos + 2 + i]);
                }
            } else {
                const int n = (first & 3) == 0 ? 1 : (first & 3) == 1 ? 2 : 4;
                header = 1 + n;
                for (int i = 0; i < n; ++i)
                    length = (length << 8) | static_cast<unsigned char>(ring[pos + 1 + i]);
            }
            // Tag 6 is a primary public key, and subkeys have another tag. The second one ends the
            // walk before it is copied.
            if (tag == 6 && ++keys == 2)
                break;
            alice += ring.substr(pos, header + length);
            pos += header + length;
        }
    }
    const std::string bytes = remailer.publicRing + alice;
    const QByteArray b64 = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    std::string armour = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n";
    for (qsizetype i = 0; i < b64.size(); i += 64)
        armour += b64.mid(i, 64).toStdString() + "\n";
    armour += "=AAAA\n-----END PGP PUBLIC KEY BLOCK-----\n";
    WriteAll(d.mix + "pubring.asc", armour);
    std::filesystem::copy_file(std::string(LW_DIST_DIR) + "/LW.ini", d.home + "LW.dbc");
    qputenv("PGPPATH", QByteArray(d.pgp.c_str()));
    qputenv("MIXDIR", QByteArray(d.mix.c_str()));
    qputenv("LW_HOME", QByteArray(d.home.c_str()));
    return d;
}

std::string FixtureKeyId(const std::string& who)
{
    // Looks for "<alice@", so a longer name that merely ends in "alice" does not match. Only the
    // first user ID counts, and with no match the result is empty.
    for (const ListedKey& k : GpgListing(mixtest::Fixture("pubring.pgp")))
        if (!k.userIds.empty() && k.userIds[0].find("<" + who + "@") != std::string::npos)
            return k.keyId;
    return {};
}

std::string ReadAll(const std::string& path) { return mixtest::ReadFile(path); }
void WriteAll(const std::string& path, const std::string& bytes) { mixtest::WriteFile(path, bytes); }

std::string FreshDir(const std::string& name)
{
    const std::string dir = mixtest::TestTmp() + "/" + name;
    // Whatever an earlier call left under this name is deleted, so a path from that call now names
    // an empty directory.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir + "/";
}

} // namespace pgptest
