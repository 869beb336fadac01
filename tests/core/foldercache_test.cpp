// The folder cache of the store: whatever changes the file behind a folder
// that was read before (this process, another process, a replaced or damaged
// file, the wiper) is seen at the next read, and no stale name or offset is
// ever served.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/FolderCache.h"
#include "core/Wiper.h"
#include "platform/MessageBox.h"

using namespace core;
using platform::TStringList;

namespace {

// The byte between folder and entry in a key: the entry "Seven" is addressed as "Box", 0xFF,
// "Seven".
const std::string FF = "\xFF";
const std::string Box = "Box";

std::string Key(const std::string& name) { return Box + FF + name; }

// One letter repeated, chosen by i modulo 26, so Data(7) is 600 times 'h' and Data(33) would be
// the same. Two different letters at the default length make a rewrite that changes the bytes but
// not the size.
std::string Data(int i, size_t length = 600) { return std::string(length, char('a' + i % 26)); }

// Hands back the store's result code instead of asserting on it, so it can be called in a child
// process as well as inside an ASSERT.
int Write(const std::string& file, const std::string& name, const std::string& data)
{
    TDataBuf buffer(data.data(), int32_t(data.size()));
    return WriteDbEntry(Key(name), &buffer, file);
}

// A missing entry shows up as an empty string, which is what the rows compare with after a delete
// or rename. The result code is stored only when the caller passes a place for it.
std::string Read(const std::string& file, const std::string& name, int* code = nullptr)
{
    TDataBuf buffer;
    const int c = ReadDbEntry(Key(name), buffer, file);
    if (code)
        *code = c;
    return buffer.Bytes();
}

// Lists the folder through the store, not by probing single entries, so a row can tell a stale
// name list from a stale entry.
std::vector<std::string> Names(const std::string& file)
{
    TStringList list;
    ReadDbList(Box, &list, file);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list[i]);
    return names;
}

// Runs the change in a child process with a cache of its own.
void InOtherProcess(const std::function<void()>& change)
{
    // fork copies unwritten stdio buffers too; flushing first keeps the child from printing the
    // parent's pending output a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child inherits a copy of the parent's cache. Emptying it makes the child work from
        // the file, while the parent's cache stays as it was and has to notice the change by
        // itself. The child then leaves through _exit, so neither the test runner nor static
        // destructors run twice.
        WipeFolderCache();
        change();
        ::_exit(0);
    }
    int status = 0;
    // Waiting here means the child's change is complete before the parent reads again. A failed
    // ASSERT returns from this function only, so callers find out through HasFatalFailure.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

enum class Checks {
    All,         // as the program runs
    TrustTimes,  // change times never tell changes apart: the other marks and the records are left
    OnlyRecords, // no mark but the file's identity counts: each record is compared with the disk
};

// One case of the table: change runs once the folder is held in the cache, check runs after it and
// sees only the file's path. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct Row {
    const char* name;
    Checks checks;
    // The directory is passed along so that a row can prepare a second file beside the database
    // and rename it over the first, which needs both on one file system.
    std::function<void(const std::string& file, const std::string& dir)> change;
    std::function<void(const std::string& file)> check;
};

// A fresh database of count entries in the folder "Box"; the store's seams
// are put back and the cache emptied when it goes.
class ScratchStore {
protected:
    // Has to be a void function because it uses ASSERT. A failure leaves only this function, so
    // each SetUp asks HasFatalFailure before going on.
    void Fill(const std::string& prefix, int count)
    {
        // Process id and counter together give each store its own path, so parallel test processes
        // do not share a file and one process does not meet a path it has cached before.
        dir = ::testing::TempDir() + prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Clears what an earlier run with the same process id may have left; otherwise the entry
        // counts checked later would not hold.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file = dir + "/LW.dbc";
        TFileManager::SetSyncs(false);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(Write(file, "Entry " + std::to_string(i), Data(i)), DbOk);
    }
    // The margin, the ignored marks and the syncs are settings of the whole process, so they would
    // carry over into the next test. Being a destructor, this also runs when SetUp stopped half
    // way.
    ~ScratchStore()
    {
        SetFolderCacheMargin(INT64_MIN);
        SetFolderCacheMarksIgnored(false);
        TFileManager::SetSyncs(true);
        WipeFolderCache();
        std::filesystem::remove_all(dir);
    }
    // One counter for both fixtures that derive from this class, since it belongs to the base and
    // not to each of them.
    static inline int counter = 0;
    std::string dir, file;
    platform::BoxResponder boxes;
};

class FolderCacheTest : public ::testing::TestWithParam<Row>, protected ScratchStore {
protected:
    void SetUp() override
    {
        Fill("lw-foldercache-", 40);
        // Without this, a failed Fill would be followed by reads of a half-filled database and
        // bury the first failure under others.
        if (HasFatalFailure())
            return;
        // The settings are changed only after Fill, so the 40 entries are written under the
        // defaults and just the reads and the row's change run under the chosen mode. Checks::All
        // matches neither branch and keeps the defaults.
        if (GetParam().checks == Checks::TrustTimes)
            SetFolderCacheMargin(-3'600'000'000'000LL);
        if (GetParam().checks == Checks::OnlyRecords) {
            SetFolderCacheMargin(3'600'000'000'000LL);
            SetFolderCacheMarksIgnored(true);
        }
        // Read before: the folder is now held.
        ASSERT_EQ(Names(file).size(), 40u);
        ASSERT_EQ(Read(file, "Entry 7"), Data(7));
        // Read a second time with the folder already held, so a repeated read has to give the same
        // bytes as the first.
        ASSERT_EQ(Read(file, "Entry 7"), Data(7));
        // Guards the whole table: with nothing cached, each row would pass without testing any
        // cache at all.
        ASSERT_GT(FolderCacheBytes(file), 0u);
    }
};

// Compares whole names byte for byte, so "Entry 7" is not found in "Entry 17".
bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Each row gets a fresh fixture with its own 40 entries, so rows may delete, replace or wipe the
// file without regard to their order.
const Row kRows[] = {
    {"WriteInThisProcess", Checks::All,
     [](const std::string& f, const std::string&) { ASSERT_EQ(Write(f, "New one", "fresh"), DbOk); },
     [](const std::string& f) {
         EXPECT_TRUE(Has(Names(f), "New one"));
         EXPECT_EQ(Read(f, "New one"), "fresh");
         // An entry the write did not touch must still be found, even if the folder's record or
         // the offsets in it have changed.
         EXPECT_EQ(Read(f, "Entry 7"), Data(7));
     }},
    {"RewriteInThisProcessSameSize", Checks::TrustTimes,
     [](const std::string& f, const std::string&) { ASSERT_EQ(Write(f, "Entry 7", Data(8)), DbOk); },
     [](const std::string& f) { EXPECT_EQ(Read(f, "Entry 7"), Data(8)); }},
    {"RenameInThisProcess", Checks::All,
     [](const std::string& f, const std::string&) { ASSERT_EQ(RenameDbEntry(Key("Entry 7"), "Seven", f), DbOk); },
     [](const std::string& f) {
         // A rename is checked from three sides: the old name has left the list, reading it gives
         // nothing, and the new name leads to the old bytes.
         EXPECT_FALSE(Has(Names(f), "Entry 7"));
         EXPECT_EQ(Read(f, "Entry 7"), "");
         EXPECT_EQ(Read(f, "Seven"), Data(7));
     }},
    {"DeleteInThisProcess", Checks::All,
     [](const std::string& f, const std::string&) { ASSERT_EQ(WriteDbEntry(Key("Entry 7"), nullptr, f), DbOk); },
     [](const std::string& f) {
         EXPECT_FALSE(Has(Names(f), "Entry 7"));
         EXPECT_EQ(Read(f, "Entry 7"), "");
         // 40 entries were filled in and one was deleted, so 39 must be left; a lost neighbour
         // would show here too.
         EXPECT_EQ(Names(f).size(), 39u);
     }},
    {"SecondProcessWrites", Checks::All,
     [](const std::string& f, const std::string&) { InOtherProcess([&] { Write(f, "From elsewhere", "other"); }); },
     [](const std::string& f) {
         EXPECT_TRUE(Has(Names(f), "From elsewhere"));
         EXPECT_EQ(Read(f, "From elsewhere"), "other");
     }},
    {"SecondProcessRewritesSameSizeTrustedTimes", Checks::TrustTimes,
     [](const std::string& f, const std::string&) { InOtherProcess([&] { Write(f, "Entry 7", Data(9)); }); },
     [](const std::string& f) { EXPECT_EQ(Read(f, "Entry 7"), Data(9)); }},
    // Two rewrites can put every record back at its old place with its old
    // length: only the file's own marks tell the names' offsets changed.
    {"SecondProcessRewritesTwiceTrustedTimes", Checks::TrustTimes,
     [](const std::string& f, const std::string&) {
         InOtherProcess([&] {
             Write(f, "Entry 7", Data(11));
             Write(f, "Entry 7", Data(12));
         });
     },
     [](const std::string& f) { EXPECT_EQ(Read(f, "Entry 7"), Data(12)); }},
    {"SecondProcessDeletesTrustedTimes", Checks::TrustTimes,
     [](const std::string& f, const std::string&) {
         InOtherProcess([&] { WriteDbEntry(Key("Entry 7"), nullptr, f); });
     },
     [](const std::string& f) {
         EXPECT_FALSE(Has(Names(f), "Entry 7"));
         EXPECT_EQ(Read(f, "Entry 7"), "");
     }},
    {"FileReplacedByAnOlderCopy", Checks::TrustTimes,
     [](const std::string& f, const std::string& d) {
         // The copy is taken while "Entry 7" still holds Data(7). The write and read that follow
         // bring Data(10) into play, so after the rename a stale answer would be Data(10) and the
         // right one is Data(7).
         std::filesystem::copy_file(f, d + "/old.dbc");
         ASSERT_EQ(Write(f, "Entry 7", Data(10)), DbOk);
         ASSERT_EQ(Read(f, "Entry 7"), Data(10));
         std::filesystem::rename(d + "/old.dbc", f);
     },
     [](const std::string& f) { EXPECT_EQ(Read(f, "Entry 7"), Data(7)); }},
    {"FileReplacedByAnotherDatabase", Checks::All,
     [](const std::string& f, const std::string& d) {
         // Built as a complete database under another path, then moved over the cached one: the
         // path stays the same, but the file behind it is a different one with one name instead of
         // 40.
         const std::string other = d + "/other.dbc";
         ASSERT_EQ(Write(other, "Only here", "x"), DbOk);
         std::filesystem::rename(other, f);
     },
     [](const std::string& f) {
         const std::vector<std::string> names = Names(f);
         EXPECT_EQ(names.size(), 1u);
         EXPECT_TRUE(Has(names, "Only here"));
         EXPECT_EQ(Read(f, "Entry 7"), "");
     }},
    {"FolderRecordDamagedBehindTheCache", Checks::TrustTimes,
     [](const std::string& f, const std::string&) {
         // Every byte behind the header turned to garbage, the size kept.
         const int fd = ::open(f.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const auto size = std::filesystem::file_size(f);
         // The junk covers the file's size less FirstBlockOffset and is written at that offset, so
         // the header stays intact and the write ends exactly at the old end of the file.
         const std::string junk(size - size_t(FirstBlockOffset), '\x5A');
         ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), FirstBlockOffset), ssize_t(junk.size()));
         ::close(fd);
     },
     [](const std::string& f) {
         int code = DbOk;
         const std::string bytes = Read(f, "Entry 7", &code);
         // Only the old bytes are ruled out; the result code of such a read is left open. The name
         // list below has to come back empty instead of showing the 40 names read earlier.
         EXPECT_NE(bytes, Data(7));
         EXPECT_TRUE(Names(f).empty());
     }},
    {"WipedFileLeavesNothingCached", Checks::All,
     [](const std::string& f, const std::string&) {
         ASSERT_EQ(WipeFile(f, 1), 1);
         // Checked before any further read: the wipe itself has to drop the cached data, not the
         // next access that finds the file changed.
         EXPECT_EQ(FolderCacheBytes(f), 0u);
     },
     [](const std::string& f) {
         EXPECT_TRUE(Names(f).empty());
         EXPECT_EQ(Read(f, "Entry 7"), "");
     }},
    {"OnlyRecordsSecondProcessWrites", Checks::OnlyRecords,
     [](const std::string& f, const std::string&) { InOtherProcess([&] { Write(f, "From elsewhere", "other"); }); },
     [](const std::string& f) {
         EXPECT_TRUE(Has(Names(f), "From elsewhere"));
         EXPECT_EQ(Read(f, "From elsewhere"), "other");
     }},
    {"OnlyRecordsSecondProcessRewritesSameSize", Checks::OnlyRecords,
     [](const std::string& f, const std::string&) { InOtherProcess([&] { Write(f, "Entry 7", Data(9)); }); },
     [](const std::string& f) { EXPECT_EQ(Read(f, "Entry 7"), Data(9)); }},
    {"OnlyRecordsSecondProcessRewritesTwice", Checks::OnlyRecords,
     [](const std::string& f, const std::string&) {
         InOtherProcess([&] {
             Write(f, "Entry 7", Data(11));
             Write(f, "Entry 7", Data(12));
         });
     },
     [](const std::string& f) { EXPECT_EQ(Read(f, "Entry 7"), Data(12)); }},
    {"OnlyRecordsSecondProcessRenames", Checks::OnlyRecords,
     [](const std::string& f, const std::string&) {
         InOtherProcess([&] { RenameDbEntry(Key("Entry 7"), "Seven", f); });
     },
     [](const std::string& f) {
         EXPECT_FALSE(Has(Names(f), "Entry 7"));
         EXPECT_EQ(Read(f, "Seven"), Data(7));
     }},
    // Two renames to names of the same length put the folder's record back
    // where it was, as long as before, with other names in it.
    {"OnlyRecordsSecondProcessRenamesTwiceInPlace", Checks::OnlyRecords,
     [](const std::string& f, const std::string&) {
         // All three names are seven bytes long: "Entry 7" becomes "Xntry 7", then "Fntry 7".
         // Length and place of the folder's record can therefore match the cached one, and only
         // its content differs.
         InOtherProcess([&] {
             RenameDbEntry(Key("Entry 7"), "Xntry 7", f);
             RenameDbEntry(Key("Xntry 7"), "Fntry 7", f);
         });
     },
     [](const std::string& f) {
         const std::vector<std::string> names = Names(f);
         EXPECT_FALSE(Has(names, "Entry 7"));
         EXPECT_TRUE(Has(names, "Fntry 7"));
         EXPECT_EQ(Read(f, "Entry 7"), "");
         EXPECT_EQ(Read(f, "Fntry 7"), Data(7));
     }},
    {"OnlyRecordsWriteInThisProcess", Checks::OnlyRecords,
     [](const std::string& f, const std::string&) { ASSERT_EQ(Write(f, "New one", "fresh"), DbOk); },
     [](const std::string& f) {
         EXPECT_TRUE(Has(Names(f), "New one"));
         EXPECT_EQ(Read(f, "New one"), "fresh");
     }},
};

TEST_P(FolderCacheTest, ChangeBehindTheCacheIsSeen)
{
    GetParam().change(file, dir);
    // An ASSERT inside the row's lambda ends just that lambda. Stopping here keeps check from
    // judging a file that was never changed as intended.
    if (HasFatalFailure())
        return;
    GetParam().check(file);
}

INSTANTIATE_TEST_SUITE_P(Changes, FolderCacheTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Entries read before are served from the cache: what is kept, and what a
// later write must never see served instead of its own bytes.
struct EntryRow {
    const char* name;
    std::function<void(const std::string& file)> act;
    // bytesBefore is measured after the folder was listed and before act, so a difference comes
    // from act and not from loading the folder.
    std::function<void(const std::string& file, size_t bytesBefore)> check;
};

// gtest finds this overload by the argument's type when it prints a parameter; without it the row
// would be dumped as raw bytes.
void PrintTo(const EntryRow& row, std::ostream* out) { *out << row.name; }

class EntryCacheTest : public ::testing::TestWithParam<EntryRow>, protected ScratchStore {
protected:
    void SetUp() override
    {
        // Every change time tells changes apart: cached entries are served.
        SetFolderCacheMargin(-3'600'000'000'000LL);
        Fill("lw-entrycache-", 10);
        if (HasFatalFailure())
            return;
        // Besides checking the count, this brings the folder into the cache before the test
        // measures its size.
        ASSERT_EQ(Names(file).size(), 10u);
    }
};

// Writes "Undone" and reads it back inside one operation that is then
// rolled back: its block is free again, and the next write takes it.
void WriteAndReadThenRollBack(const std::string& f)
{
    try {
        TFileManager manager(f);
        // Nothing below completes the operation: the exception unwinds box, top, operation and
        // manager in that order, and leaving the scope this way is what rolls the write back. The
        // catch keeps the exception from reaching the test.
        TFileManager::TOperation operation(manager);
        TFMindex top(manager, nullptr, "");
        TFMindex box(manager, &top, Box);
        const std::string undone = Data(20);
        TDataBuf buffer(undone.data(), int32_t(undone.size()));
        box.WriteFolderEntry("Undone", &buffer, true);
        TDataBuf back;
        // The read happens inside the open operation, where the entry does exist, so its bytes
        // could be put in the cache before the rollback takes the entry away.
        ASSERT_NE(box.ReadFolderEntry("Undone", &back), nullptr);
        ASSERT_EQ(back.Bytes(), undone);
        throw std::runtime_error("rolled back");
    } catch (const std::runtime_error&) {
    }
}

const EntryRow kEntryRows[] = {
    {"ReadOfAnEntryIsKept", [](const std::string& f) { ASSERT_EQ(Read(f, "Entry 3"), Data(3)); },
     [](const std::string& f, size_t before) {
         // The size must grow by the read alone, which shows that the entry's bytes are held and
         // not just the folder.
         EXPECT_GT(FolderCacheBytes(f), before);
         EXPECT_EQ(Read(f, "Entry 3"), Data(3));
     }},
    {"ReadMarkedForWipingIsNotKept",
     [](const std::string& f) {
         TDataBuf buffer;
         // The mark has to be set before the read, as it is the read that decides whether to keep
         // the bytes. An unchanged cache size afterwards shows that no copy stayed behind.
         buffer.SetWipe(true);
         ASSERT_EQ(ReadDbEntry(Key("Entry 3"), buffer, f), DbOk);
         ASSERT_EQ(buffer.Bytes(), Data(3));
     },
     [](const std::string& f, size_t before) { EXPECT_EQ(FolderCacheBytes(f), before); }},
    {"RewriteAfterTheEntryWasRead",
     [](const std::string& f) {
         ASSERT_EQ(Read(f, "Entry 3"), Data(3));
         ASSERT_EQ(Write(f, "Entry 3", Data(4)), DbOk);
     },
     [](const std::string& f, size_t) { EXPECT_EQ(Read(f, "Entry 3"), Data(4)); }},
    {"SecretRewriteAfterTheEntryWasRead",
     [](const std::string& f) {
         ASSERT_EQ(Read(f, "Entry 3"), Data(3));
         TDataBuf secret("new secret", 10);
         ASSERT_EQ(WriteDbSecretEntry(Key("Entry 3"), &secret, f), DbOk);
     },
     [](const std::string& f, size_t) { EXPECT_EQ(Read(f, "Entry 3"), "new secret"); }},
    {"DeleteAndWriteAnotherIntoItsBlock",
     [](const std::string& f) {
         ASSERT_EQ(Read(f, "Entry 3"), Data(3));
         ASSERT_EQ(WriteDbEntry(Key("Entry 3"), nullptr, f), DbOk);
         // The new entry has the same 600 bytes as the deleted one, so it fits the freed block.
         // Bytes cached for that place would come back as Data(3) instead of Data(5).
         ASSERT_EQ(Write(f, "Entry 3b", Data(5)), DbOk);
     },
     [](const std::string& f, size_t) {
         EXPECT_EQ(Read(f, "Entry 3"), "");
         EXPECT_EQ(Read(f, "Entry 3b"), Data(5));
     }},
    {"ReadInARolledBackOperationIsNotServedLater",
     [](const std::string& f) {
         WriteAndReadThenRollBack(f);
         ASSERT_EQ(Write(f, "Later", Data(21)), DbOk);
     },
     [](const std::string& f, size_t) {
         // "Undone" held 600 times 'u' and "Later" holds 600 times 'v'. If the bytes read before
         // the rollback were still tied to the block, "Later" would read as 'u'.
         EXPECT_EQ(Read(f, "Undone"), "");
         EXPECT_EQ(Read(f, "Later"), Data(21));
     }},
    {"SecondProcessRewritesAfterTheEntryWasRead",
     [](const std::string& f) {
         ASSERT_EQ(Read(f, "Entry 3"), Data(3));
         InOtherProcess([&] { Write(f, "Entry 3", Data(6)); });
     },
     [](const std::string& f, size_t) { EXPECT_EQ(Read(f, "Entry 3"), Data(6)); }},
    {"WipedFileLeavesNoEntry",
     [](const std::string& f) {
         ASSERT_EQ(Read(f, "Entry 3"), Data(3));
         ASSERT_EQ(WipeFile(f, 1), 1);
     },
     [](const std::string& f, size_t) {
         EXPECT_EQ(FolderCacheBytes(f), 0u);
         EXPECT_EQ(Read(f, "Entry 3"), "");
     }},
    {"BoundedWhateverIsRead",
     [](const std::string& f) {
         // Twenty entries of 2 MiB make 40 MiB, more than the 32 MiB bound, so they cannot all be
         // held at once.
         for (int i = 0; i < 20; ++i) {
             const std::string name = "Large " + std::to_string(i);
             ASSERT_EQ(Write(f, name, Data(i, size_t(2) << 20)), DbOk);
             ASSERT_EQ(Read(f, name), Data(i, size_t(2) << 20));
         }
     },
     [](const std::string& f, size_t) {
         EXPECT_LE(FolderCacheBytes(f), size_t(32) << 20);
         // The first and the last entry are both read: whether its bytes were dropped or kept,
         // each must come back whole.
         EXPECT_EQ(Read(f, "Large 0"), Data(0, size_t(2) << 20));
         EXPECT_EQ(Read(f, "Large 19"), Data(19, size_t(2) << 20));
     }},
};

TEST_P(EntryCacheTest, ServesOnlyWhatTheFileHolds)
{
    const size_t before = FolderCacheBytes(file);
    GetParam().act(file);
    if (HasFatalFailure())
        return;
    GetParam().check(file, before);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryCacheTest, ::testing::ValuesIn(kEntryRows),
                         [](const ::testing::TestParamInfo<EntryRow>& info) { return std::string(info.param.name); });

// Uses no fixture, so it has to put back the syncs and the cache switch itself at the end.
TEST(FolderCache, BoundedAndSwitchedOff)
{
    const std::string dir = ::testing::TempDir() + "lw-foldercache-bound-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/LW.dbc";
    TFileManager::SetSyncs(false);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Write(file, "Entry " + std::to_string(i), Data(i)), DbOk);
    // Called only for its effect of loading the folder; the names are not needed.
    Names(file);
    EXPECT_GT(FolderCacheBytes(file), 0u);
    EXPECT_LT(FolderCacheBytes(file), size_t(32) << 20);
    SetFolderCache(false);
    // Switching off must release what is already held, not merely stop adding to it. The read that
    // follows still works from the file and leaves the size at zero.
    EXPECT_EQ(FolderCacheBytes(file), 0u);
    EXPECT_EQ(Read(file, "Entry 3"), Data(3));
    EXPECT_EQ(FolderCacheBytes(file), 0u);
    SetFolderCache(true);
    TFileManager::SetSyncs(true);
    std::filesystem::remove_all(dir);
}

} // namespace
