// libFuzzer target over the two settings texts the program reads back: the
// registry file (any bytes as the file, then what is written through it must
// read back: key, value name and value from the input) and the "Pop
// Accounts" text (any text parses; accounts as the dialog can make them
// format and parse back to themselves).
#include "FuzzSupport.h"
#include "outside/pop3/PopAccounts.h"
#include "platform/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Require;

std::vector<std::string> Parts(std::string_view input, size_t count)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < count) {
        const size_t end = input.find(std::string_view("\0\0", 2), start);
        if (end == input.npos)
            break;
        parts.emplace_back(input.substr(start, end - start));
        start = end + 2;
    }
    parts.emplace_back(input.substr(std::min(start, input.size())));
    parts.resize(count);
    return parts;
}

const std::string& Dir() { return fuzzsupport::ScratchDirectory("lw-fuzz-settings"); }

void Registry(const std::vector<std::string>& p)
{
    const std::string file = Dir() + "/registry.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << p[0];
    platform::RegistryProblem(file);
    platform::TRegistry reg(file);
    reg.KeyExists(p[1]);
    if (reg.OpenKey(p[1], false)) {
        reg.ReadString(p[2]);
        reg.ReadInteger(p[2]);
    }
    // What is written reads back, whatever the key, name and value.
    if (!platform::RegistryProblem(file).empty())
        std::ofstream(file, std::ios::binary | std::ios::trunc); // a file it cannot read is never written
    if (!reg.OpenKey(p[1], true))
        return; // a key of slashes only names nothing
    Require(reg.WriteString(p[2], p[3]));
    platform::TRegistry again(file);
    Require(again.OpenKey(p[1], false));
    Require(again.ReadString(p[2]) == p[3]);
}

// Fields as a line edit gives them: no line break or NUL.
std::string Field(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return s;
}

void PopAccounts(const std::vector<std::string>& p)
{
    outside::ParseAccounts(p[4]);
    std::vector<outside::TPopAccount> accounts;
    for (size_t i = 4; i + 3 < p.size(); i += 4) {
        outside::TPopAccount a;
        a.name = Field(p[i]);
        a.id = int(accounts.size()) + 1;
        a.host = Field(p[i + 1]);
        a.user = Field(p[i + 2]);
        a.password = p[i + 3];
        const size_t n = p[i].size() + p[i + 1].size();
        a.port = int(1 + n % 65535);
        a.security = outside::TPop3Security(n % 3);
        a.deleteAfterFetch = n % 2 == 1;
        a.maxMessageMB = int(1 + n % outside::kMaxMessageMBLimit);
        accounts.push_back(a);
    }
    const std::optional<std::string> text = outside::FormatAccounts(accounts);
    Require(text.has_value());
    const std::vector<outside::TPopAccount> back = outside::ParseAccounts(*text);
    Require(back.size() == accounts.size());
    for (size_t i = 0; i < back.size(); ++i) {
        const outside::TPopAccount &a = accounts[i], &b = back[i];
        Require(a.name == b.name && a.id == b.id && a.host == b.host && a.port == b.port);
        Require(a.security == b.security && a.user == b.user && a.password == b.password);
        Require(a.deleteAfterFetch == b.deleteAfterFetch && a.maxMessageMB == b.maxMessageMB);
    }
}

void WriteSeeds(const std::string& dir)
{
    const std::string sep("\0\0", 2);
    std::ofstream(dir + "/registry", std::ios::binary)
        << "[Software/Lanternwick]\nWindowState=2\nPlacement=\\x2C1\\x2C2\n\n[Software/Mixmaster]\nMixDir=/home/ann/"
           "Mixmaster\n"
        << sep << "Software\\Lanternwick" << sep << "#Recent" << sep << "a=b\\c\r\nd[e]" << sep
        << "[Home]\r\nId=1\r\nHost=pop.example.invalid\r\nPort=995\r\nSecurity=SSL/TLS\r\nUser=bob\r\n"
           "Password=secret\r\nDelete=1\r\nMaxMessageMB=64\r\n"
        << sep << "pop.example.invalid" << sep << "bob" << sep << "pw";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The protected passwords' key lives beside the registry file.
    ::setenv("LW_REGISTRY", (Dir() + "/registry.ini").c_str(), 1);
    fuzzsupport::PrepareSeeds(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> p = Parts(std::string_view(reinterpret_cast<const char*>(data), size), 12);
    Registry(p);
    PopAccounts(p);
    return 0;
}
