// The file header, the allocator and the free-space list, checked byte by
// byte with the independent decoder.
#include <gtest/gtest.h>

#include <sstream>

#include "core/FileMan.h"
#include "dbtest.h"

using core::TFileManager;
using dbtest::Header;

namespace {

// Runs "o" (open only), "a<n>" (allocate n) and "r<k>" (release the result of the k-th
// allocation, 1-based; "r-1" releases offset -1) in one manager each, as the
// store's callers do; returns the allocation results.
std::string RunOps(const std::string& file, const std::string& ops)
{
    std::istringstream in(ops);
    std::vector<int32_t> results;
    std::string op;
    std::string out;
    while (in >> op) {
        TFileManager fm(file);
        if (op[0] == 'o')
            continue; // only opens
        if (op[0] == 'a') {
            results.push_back(fm.AllocateBlock(std::stoi(op.substr(1))));
            out += (out.empty() ? "" : " ") + std::to_string(results.back());
        } else {
            const int k = std::stoi(op.substr(1));
            fm.ReleaseBlock(k < 0 ? k : results.at(size_t(k - 1)));
        }
        EXPECT_EQ(fm.ErrorCode(), 0) << op;
    }
    return out;
}

struct AllocRow {
    const char* name;
    const char* ops;
    const char* results;
    const char* header;
};

class Allocator : public ::testing::TestWithParam<AllocRow> {};

TEST_P(Allocator, BytesAsTheLayoutSays)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    const AllocRow& row = GetParam();
    EXPECT_EQ(RunOps(file, row.ops), row.results);
    EXPECT_EQ(Header(file), std::string(row.header) + "\n");
}

// Blocks of the rows below: root 46+8, then A 54+14, B 68+14, C 82+14, D 96+14.
INSTANTIATE_TEST_SUITE_P(
    Rows, Allocator,
    ::testing::Values(
        AllocRow{"missing_file", "o", "", "magic=ok root=-1 end=46 size=50 free=[]"},
        AllocRow{"first_block_is_root", "a4", "50", "magic=ok root=50 end=54 size=58 free=[]"},
        AllocRow{"zero_length_refused", "a0", "-1", "magic=ok root=-1 end=46 size=50 free=[]"},
        AllocRow{"root_and_minus_one_kept", "a4 r1 r-1", "50", "magic=ok root=50 end=54 size=58 free=[]"},
        AllocRow{"appends", "a4 a10 a10", "50 58 72", "magic=ok root=50 end=82 size=86 free=[]"},
        AllocRow{"last_block_lowers_end_predecessor_stays", "a4 a10 a10 a10 r2 r3 r4", "50 58 72 86",
                 "magic=ok root=50 end=82 size=108 free=[54+28]"},
        AllocRow{"last_block_with_free_block_before", "a4 a10 a10 a10 r3 r4", "50 58 72 86",
                 "magic=ok root=50 end=82 size=108 free=[68+14]"},
        AllocRow{"between_two_free_blocks_joins_all", "a4 a10 a10 a10 a10 r2 r4 r3", "50 58 72 86 100",
                 "magic=ok root=50 end=110 size=130 free=[54+42]"},
        AllocRow{"touching_only_the_following_moves_its_start", "a4 a10 a10 a10 r3 r2", "50 58 72 86",
                 "magic=ok root=50 end=96 size=108 free=[54+28]"},
        AllocRow{"remainder_at_start_plus_w", "a4 a10 a10 a10 r3 a5", "50 58 72 86 72",
                 "magic=ok root=50 end=96 size=108 free=[77+5]"},
        AllocRow{"remainder_smaller_than_a_prefix_stays", "a4 a10 a10 a10 r3 a8", "50 58 72 86 72",
                 "magic=ok root=50 end=96 size=108 free=[80+2]"},
        AllocRow{"exact_fit_removes_the_entry", "a4 a10 a10 a10 r3 a10", "50 58 72 86 72",
                 "magic=ok root=50 end=96 size=108 free=[]"},
        AllocRow{"lower_of_two_fits", "a4 a10 a10 a10 a10 r2 r4 a10", "50 58 72 86 100 58",
                 "magic=ok root=50 end=110 size=130 free=[82+14]"},
        AllocRow{"too_small_free_blocks_append", "a4 a10 a10 a10 r2 a20", "50 58 72 86 100",
                 "magic=ok root=50 end=120 size=132 free=[54+14]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileManager, ZeroByteFileIsInitialisedLikeAMissingOne)
{
    dbtest::Scratch dir;
    dbtest::WriteFile(dir.File("empty.db"), "");
    { TFileManager fm(dir.File("empty.db")); }
    { TFileManager fm(dir.File("new.db")); }
    const std::string bytes = dbtest::ReadFile(dir.File("empty.db"));
    EXPECT_EQ(bytes, dbtest::ReadFile(dir.File("new.db")));
    EXPECT_EQ(bytes, std::string(core::DbMagic()) + dbtest::Int32(-1) + dbtest::Int32(46) + dbtest::Int32(0));
}

TEST(FileManager, OtherMagicStillOpens)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4");
    std::string bytes = dbtest::ReadFile(file);
    bytes.replace(0, 5, "XXXXX");
    dbtest::WriteFile(file, bytes);
    TFileManager fm(file);
    EXPECT_EQ(fm.RootOffset(), 50);
    EXPECT_EQ(fm.ErrorCode(), 0);
}

TEST(FileManager, SecondOpenOfTheSameFileThrows)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    TFileManager first(file);
    EXPECT_THROW(TFileManager second(file), platform::DbFileError);
    try {
        TFileManager second(file);
    } catch (const platform::DbFileError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos);
    }
}

// Files whose header or free-space list cannot be trusted are refused.
struct DamagedRow {
    const char* name;
    std::string bytes;
};

class DamagedFile : public ::testing::TestWithParam<DamagedRow> {};

std::string Head(int32_t root, int32_t end) { return std::string(core::DbMagic()) + dbtest::Int32(root) + dbtest::Int32(end); }

TEST_P(DamagedFile, IsRefusedWithTheOpenException)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("bad.db");
    dbtest::WriteFile(file, GetParam().bytes);
    EXPECT_THROW(TFileManager fm(file), platform::DbFileError);
    EXPECT_EQ(dbtest::ReadFile(file), GetParam().bytes); // nothing was changed
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedFile,
    ::testing::Values(
        DamagedRow{"one_byte", "l"},
        DamagedRow{"forty_five_bytes", std::string(core::DbMagic()) + std::string(7, '\0')},
        DamagedRow{"header_without_list", Head(-1, 46)},
        DamagedRow{"end_behind_the_file", Head(-1, 1000) + dbtest::Int32(0)},
        DamagedRow{"end_inside_the_header", Head(-1, 10) + dbtest::Int32(0)},
        DamagedRow{"negative_count", Head(-1, 46) + dbtest::Int32(-1)},
        DamagedRow{"count_larger_than_the_file", Head(-1, 46) + dbtest::Int32(0x10000000)},
        DamagedRow{"free_block_over_the_header", Head(-1, 46) + dbtest::Int32(1) + dbtest::Int32(0) + dbtest::Int32(20)},
        DamagedRow{"free_block_behind_the_end", Head(-1, 46) + dbtest::Int32(1) + dbtest::Int32(46) + dbtest::Int32(20)},
        DamagedRow{"root_outside_used_space", Head(5000, 46) + dbtest::Int32(0)}),
    [](const auto& info) { return std::string(info.param.name); });

// A short write anywhere in an allocation makes it fail with code 1, and no
// later step of the same operation clears the code.
class ShortWrite : public ::testing::TestWithParam<int> {};

TEST_P(ShortWrite, AppendPathReportsIt)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4");
    TFileManager fm(file);
    platform::FailNthWrite(GetParam());
    EXPECT_EQ(fm.AllocateBlock(10), -1);
    EXPECT_EQ(fm.ErrorCode(), core::DbWriteError);
    platform::FailNthWrite(0);
}

TEST_P(ShortWrite, FirstFitPathReportsIt)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4 a10 a10 a10 r3");
    TFileManager fm(file);
    platform::FailNthWrite(GetParam());
    EXPECT_EQ(fm.AllocateBlock(10), -1);
    EXPECT_EQ(fm.ErrorCode(), core::DbWriteError);
    platform::FailNthWrite(0);
}

INSTANTIATE_TEST_SUITE_P(NthWrite, ShortWrite, ::testing::Values(1, 2, 3));

TEST(FileManager, ShortWriteInReleaseIsReported)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4 a10 a10");
    TFileManager fm(file);
    platform::FailNthWrite(1);
    fm.ReleaseBlock(58); // not the last block: only the list is written
    EXPECT_EQ(fm.ErrorCode(), core::DbWriteError);
    platform::FailNthWrite(0);
}

TEST(FileManager, ReleaseOfAForgedOffsetChangesNothing)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4 a10 a10 a10 r3");
    const std::string before = dbtest::ReadFile(file);
    for (int32_t forged : {72 /* already free */, 60 /* inside a block */, 10, 5000}) {
        TFileManager fm(file);
        fm.ReleaseBlock(forged);
        EXPECT_EQ(fm.ErrorCode(), core::DbReadError) << forged;
    }
    EXPECT_EQ(dbtest::ReadFile(file), before);
}

} // namespace
