// Helpers of the database store's tests: scratch files, raw bytes, and the
// independent decoder (dbdecode.py) that checks what the store wrote.
#pragma once

#include "tests/common/ScratchDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dbtest {

class Scratch : public testutil::ScratchDir {
public:
    Scratch() : ScratchDir("db") {}
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string Int32(int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return s;
}

inline int32_t Int32At(const std::string& bytes, size_t at)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | static_cast<unsigned char>(bytes.at(at + size_t(i)));
    return static_cast<int32_t>(u);
}

inline std::string Quote(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

struct Decoded {
    int exitCode = -1;
    std::string out;
};

// Runs the decoder; command and arguments as separate words.
inline Decoded Decode(const std::vector<std::string>& args)
{
    std::string cmd = std::string(LW_PYTHON) + " " + Quote(std::string(LW_SOURCE_DIR) + "/tests/core/dbdecode.py");
    for (const std::string& a : args)
        cmd += " " + Quote(a);
    cmd += " 2>&1";
    Decoded d;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return d;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        d.out.append(buf, n);
    const int status = ::pclose(p);
    d.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return d;
}

inline std::string Header(const std::string& file) { return Decode({"header", file}).out; }
inline std::string Tree(const std::string& file) { return Decode({"tree", file}).out; }
inline std::string Check(const std::string& file) { return Decode({"check", file}).out; }

} // namespace dbtest
