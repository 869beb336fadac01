// Opens arbitrary bytes as a database file, walks every folder and entry,
// then writes and reads through the path interface: no crash, no leak, no
// huge allocation.
#include "FuzzSupport.h"
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/FileManCheck.h"
#include "platform/MessageBox.h"

namespace {

const std::string& ScratchFile()
{
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lw-fuzz-XXXXXX").string();
        // mkdtemp fills in pattern in place. The name is static because the exit handler captures
        // nothing, and it is built before atexit is called, so the handler runs before it is
        // destroyed.
        static std::string dir = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::atexit([] {
            std::error_code ec;
            if (!dir.empty())
                std::filesystem::remove_all(dir, ec);
        });
        // When no directory could be made, the file goes straight into /tmp and dir stays empty,
        // so the handler removes nothing.
        return (dir.empty() ? std::string("/tmp") : dir) + "/fuzz.dbc";
    }();
    return path;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void Walk(core::TFMindex& folder, int depth, std::set<int32_t>& seen)
{
    for (int i = 0; i < folder.Count(); ++i) {
        const std::string name = folder.Name(i);
        const int32_t offset = folder.EntryOffset(name);
        // The set is shared by all levels: if damaged bytes make a folder lead back to an offset
        // already visited, it is not followed again, so the walk ends. An offset of -1 never
        // enters the set.
        if (offset == -1 || !seen.insert(offset).second)
            continue;
        // A folder at the depth limit is not opened; the other branch reads it as an entry.
        if (folder.RecordType(name) == core::RecordFolder && depth + 1 < int(core::MaxKeyNames)) {
            core::TFMindex child(folder.Manager(), &folder, name);
            Walk(child, depth + 1, seen);
        } else {
            core::TDataBuf buffer;
            folder.ReadFolderEntry(name, &buffer);
        }
    }
}

// Seeds for a fresh corpus: small files the store itself wrote.
void WriteSeeds(const char* dir)
{
    const std::string base = std::string(dir) + "/seed-";
    // The 21 leaves out the closing NUL: 11 for the subject, 4 for two line ends, 4 for the body,
    // 2 for its line end.
    core::TDataBuf text("Subject: hi\r\n\r\nbody\r\n", 21);
    // The byte \xFF parts the names of a path. A hex escape swallows every hex digit after it, so
    // the next name must not start with one in the same literal.
    core::WriteDbEntry("Mailboxes\xFFInbox\xFFmsg", &text, base + "mail");
    platform::TStringList list("QteMarks=> \r\nWordWrap=1\r\n");
    core::WriteDbStrings("Initialization", &list, base + "mail");
    core::WriteDbEntry("A", nullptr, base + "empty-folder");
    core::TDataBuf one("x", 1);
    core::WriteDbEntry("X\xFFY\xFFZ", &one, base + "nested");
    core::WriteDbEntry("X\xFFY\xFFW", &one, base + "nested");
    core::WriteDbEntry("X\xFFY\xFFZ", nullptr, base + "nested");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::SetBoxShower([](const platform::BoxRequest&) { return platform::IDOK; });
    core::TFileManager::SetSyncs(false); // a scratch file: no power cut to survive
    fuzzsupport::PrepareSeeds([](const char* seeds) { WriteSeeds(seeds); });
    return 0;
}

// A file that passed the whole-tree check still passes it after writes.
bool Sound(const std::string& path)
{
    try {
        core::TFileManager manager(path);
        return core::CheckDatabase(manager).empty();
    } catch (const platform::DbFileError&) {
        return false;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = ScratchFile();
    WriteBytes(path, data, size);
    try {
        // The try block's end destroys operation and manager before the path is opened again
        // below.
        core::TFileManager manager(path);
        core::TFileManager::TOperation operation(manager);
        core::TFMindex top(manager, nullptr, "");
        std::set<int32_t> seen;
        Walk(top, 0, seen);
    } catch (const platform::DbFileError&) {
        return 0; // refused as damaged: the clear error
    }
    // Bytes can get through the walk and still fail the tree check, so only a file that passed
    // beforehand must pass afterwards.
    const bool soundBefore = Sound(path);
    try {
        core::TDataBuf entry("fuzz", 4);
        core::WriteDbEntry("F\xFFx", &entry, path);
        core::TDataBuf back;
        core::ReadDbEntry("F\xFFx", back, path);
        core::RenameDbEntry("F", "G", path);
        core::WriteDbEntry("G", nullptr, path);
    } catch (const platform::DbFileError&) {
    }
    // This is reached even when a write above threw, so a series cut short must leave a sound file
    // too.
    if (soundBefore && !Sound(path))
        std::abort(); // the writes damaged a sound file
    return 0;
}
