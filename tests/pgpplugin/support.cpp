#include "support.h"

#include "core/Mixmaster.h"
#include "core/Version.h"
#include "platform/ProgramPaths.h"
#include "gpg_helper.h"

#include <dlfcn.h>
#include <sys/stat.h>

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
    done = true;
}

std::string OldPacket(int tag, const std::string& body)
{
    std::string out(1, static_cast<char>(0x80 | (tag << 2) | 1));
    out.push_back(static_cast<char>(body.size() >> 8));
    out.push_back(static_cast<char>(body.size() & 0xFF));
    return out + body;
}

std::string V3KeyBody(const std::string& modulus)
{
    const size_t bits = modulus.size() * 8;
    std::string body = {'\x03', '\x5f', '\x00', '\x00', '\x00', '\x00', '\x00', '\x01'};
    body.push_back(static_cast<char>(bits >> 8));
    body.push_back(static_cast<char>(bits & 0xFF));
    body += modulus;
    body += std::string{'\x00', '\x11', '\x01', '\x00', '\x01'};
    return body;
}

std::vector<ListedKey> GpgListing(const std::string& ring)
{
    const std::string home = FreshDir("gpg-list");
    chmod(home.c_str(), 0700);
    auto gpg = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"gpg", "--homedir", home, "--batch", "--no-tty"};
        argv.insert(argv.end(), args.begin(), args.end());
        return mixtest::Run(argv);
    };
    gpg({"--import", ring});
    const mixtest::Proc p = gpg({"--with-colons", "--list-keys"});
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
        if (f[0] == "pub" && f.size() > 4)
            keys.push_back({f[4], {}});
        else if (f[0] == "uid" && f.size() > 9 && !keys.empty())
            keys.back().userIds.push_back(f[9]);
    }
    return keys;
}

std::string ReadAll(const std::string& path) { return mixtest::ReadFile(path); }
void WriteAll(const std::string& path, const std::string& bytes) { mixtest::WriteFile(path, bytes); }

std::string FreshDir(const std::string& name)
{
    const std::string dir = mixtest::TestTmp() + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir + "/";
}

} // namespace pgptest
