// libFuzzer target over the update site's listing and the plug-in archive's
// member check: every listing row names an update file by its own base name,
// and every member name the check accepts stays inside the staging folder
// when unzip writes it (absolute, "..", drive and backslash forms included).
#include "FuzzSupport.h"
#include "platform/ProgramPaths.h"
#include "platform/StringList.h"
#include "workspace/setup/UPDFtpDlg.h"
#include "workspace/setup/UPDUnzipDlg.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using fuzzsupport::Require;

std::vector<std::string> Lines(std::string_view input)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == input.npos)
            end = input.size();
        std::string line(input.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Where unzip would write name under the staging folder, as it reads
// separators: "/" and "\".
bool StaysInside(const std::string& name)
{
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    const std::filesystem::path staging("/staging");
    const std::string written = (staging / std::filesystem::path(path)).lexically_normal().string();
    return written == "/staging" || written == "/staging/" || written.rfind("/staging/", 0) == 0;
}

void WriteSeeds(const std::string& dir)
{
    // As an FTP server lists the update folder (LIST, Unix style).
    std::ofstream(dir + "/listing", std::ios::binary)
        << "-rw-r--r--    1 ftp      ftp        524288 Jan 03 10:00 LW212.run\r\n"
           "-rw-r--r--    1 ftp      ftp         81920 Jan 03 10:00 LWpop3.zip\r\n"
           "drwxr-xr-x    2 ftp      ftp          4096 Jan 03 10:00 old\r\n"
           "-rw-r--r--    1 ftp      ftp          1234 Jan 03 10:00 README.txt\r\n";
    // As "unzip -Z1" names the members of a plug-in archive.
    std::ofstream(dir + "/members", std::ios::binary)
        << "LWpop3.so\nStartwise.Pop3.rtf\ndocs/readme.txt\n../escape\n/etc/passwd\nC:evil\ndocs\\..\\..\\x\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& home = fuzzsupport::ScratchDirectory("lw-fuzz-update");
    ::setenv("LW_HOME", home.c_str(), 1);
    platform::InitProgramPaths();
    fuzzsupport::PrepareSeeds(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = Lines(input);

    for (const std::string& line : lines) {
        const std::string row = workspace::UpdateListingRow(line);
        if (row.empty())
            continue;
        const std::string name = row.substr(0, row.find(' '));
        Require(name.rfind("LW", 0) == 0);
        Require(name.find_first_of("/\\") == std::string::npos && name != "." && name != "..");
        Require(StaysInside(name));
    }
    const std::string file = fuzzsupport::ScratchDirectory("lw-fuzz-update") + "/FTPDir.TXT";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(input.data(), std::streamsize(input.size()));
    platform::TStringList rows;
    workspace::ParseUpdateListing(file, rows);
    // At most a row a line, as the listing's lines are read (CR, LF, CR LF).
    Require(rows.Count() <= platform::TStringList(input).Count());

    if (workspace::UnsafeMember(lines).empty())
        for (const std::string& name : lines)
            Require(StaysInside(name));
    for (const std::string& name : lines)
        if (workspace::UnsafeMember({name}).empty())
            Require(StaysInside(name));
    return 0;
}
