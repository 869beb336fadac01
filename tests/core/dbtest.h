// Helpers of the database store's tests: scratch files, raw bytes, and the
// independent decoder (dbdecode.py) that checks what the store wrote.
#pragma once

#include "tests/common/ScratchDir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/TConsoleApp.h"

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

struct Decoded {
    int exitCode = -1;
    std::string out; // the decoder's lines, each ended by LF
};

inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Runs the decoder with its arguments as separate words, never through a
// shell. "get" hands back the entry's bytes exactly.
inline Decoded Decode(std::vector<std::string> args)
{
    const bool get = !args.empty() && args[0] == "get";
    if (get)
        args[0] = "gethex";
    core::CommandLine command{LW_PYTHON, std::string(LW_SOURCE_DIR) + "/tests/core/dbdecode.py"};
    command.insert(command.end(), args.begin(), args.end());
    platform::TStringList lines;
    const uint32_t result = core::RunConsoleProgram(command, &lines, core::kSwHide);
    Decoded d;
    d.exitCode = result == core::kRunFailed ? -1 : int(result >> 16);
    for (int i = 0; i < lines.Count(); ++i)
        d.out += lines[i] + "\n";
    if (get && d.exitCode == 0)
        d.out = FromHex(lines.Count() > 0 ? lines[0] : std::string());
    return d;
}

inline std::string Header(const std::string& file) { return Decode({"header", file}).out; }
inline std::string Tree(const std::string& file) { return Decode({"tree", file}).out; }
inline std::string Check(const std::string& file) { return Decode({"check", file}).out; }
// "ok" or the faults, then each entry's path and the CRC-32 of its bytes.
inline std::string State(const std::string& file) { return Decode({"state", file}).out; }

} // namespace dbtest
