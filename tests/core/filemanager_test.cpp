// The file header, the allocator and the free-space list, checked byte by
// byte with the independent decoder.
#include <gtest/gtest.h>

#include <sstream>

#include "core/FileMan.h"
#include "dbtest.h"

using core::TFileManager;
using dbtest::Header;

namespace {

// ---- the free-space list's own rules ----

// "r<s>+<w>" releases a block, "t<w>" takes the first fit; returns the takes' results.
std::string RunList(core::TFreeList& list, const std::string& ops)
{
    std::istringstream in(ops);
    std::string op, out;
    while (in >> op) {
        if (op[0] == 'r') {
            const size_t plus = op.find('+');
            list.Release(std::stoi(op.substr(1, plus - 1)), std::stoi(op.substr(plus + 1)));
        } else {
            out += (out.empty() ? "" : " ") + std::to_string(list.TakeFirstFit(std::stoi(op.substr(1))));
        }
    }
    return out;
}

std::string Listed(const core::TFreeList& list)
{
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
        s += (s.empty() ? "" : " ") + std::to_string(list.Start(i)) + "+" + std::to_string(list.Size(i));
    return s;
}

struct ListRow {
    const char* name;
    const char* ops;
    const char* results;
    const char* listed;
};

class FreeListRule : public ::testing::TestWithParam<ListRow> {};

// Both the results and the final list are compared. Taking 9 from 68+14 hands out 68 and leaves
// 77+5. Taking 12 leaves 80+2, which is too small even for a size prefix but stays listed, so no
// byte is lost from the account.
TEST_P(FreeListRule, Holds)
{
    core::TFreeList list;
    EXPECT_EQ(RunList(list, GetParam().ops), GetParam().results);
    EXPECT_EQ(Listed(list), GetParam().listed);
}

// Blocks of 14 bytes at 54, 68, 82 and 96.
INSTANTIATE_TEST_SUITE_P(
    Rows, FreeListRule,
    ::testing::Values(ListRow{"no_neighbour_is_inserted_in_order", "r82+14 r54+14", "", "54+14 82+14"},
                      ListRow{"between_two_free_blocks_joins_all", "r54+14 r82+14 r68+14", "", "54+42"},
                      ListRow{"touching_only_the_following_moves_its_start", "r68+14 r54+14", "", "54+28"},
                      ListRow{"touching_only_the_preceding_grows_it", "r54+14 r68+14", "", "54+28"},
                      ListRow{"remainder_at_start_plus_w", "r68+14 t9", "68", "77+5"},
                      ListRow{"remainder_smaller_than_a_prefix_stays", "r68+14 t12", "68", "80+2"},
                      ListRow{"exact_fit_removes_the_entry", "r68+14 t14", "68", ""},
                      ListRow{"lower_of_two_fits", "r54+14 r82+14 t14", "54", "82+14"},
                      ListRow{"none_large_enough", "r54+14 t24", "-1", "54+14"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- where the file manager puts blocks ----

// Each word is one operation in a manager of its own, as the store's callers
// run them; its steps, joined by ',', are "o" (open only), "a<n>" (allocate
// n) and "r<k>" (release the result of the k-th allocation, 1-based; "r-1"
// releases offset -1). Returns the allocation results.
std::string RunOps(const std::string& file, const std::string& ops)
{
    // The results are kept across words, so k in "r<k>" counts allocations from the start of the
    // run and can name a block from an earlier operation.
    std::istringstream in(ops);
    std::vector<int32_t> results;
    std::string word;
    std::string out;
    while (in >> word) {
        // The operation is declared after its manager and so is destroyed before it. Both are gone
        // before the next word opens the file, which would otherwise throw.
        TFileManager fm(file);
        TFileManager::TOperation operation(fm);
        std::istringstream steps(word);
        std::string op;
        while (std::getline(steps, op, ',')) {
            if (op[0] == 'o')
                continue; // only opens
            if (op[0] == 'a') {
                results.push_back(fm.AllocateBlock(std::stoi(op.substr(1))));
                out += (out.empty() ? "" : " ") + std::to_string(results.back());
            } else {
                const int k = std::stoi(op.substr(1));
                // A negative k is passed on as the offset itself, which is how "r-1" releases
                // offset -1.
                fm.ReleaseBlock(k < 0 ? k : results.at(size_t(k - 1)));
            }
        }
        EXPECT_EQ(operation.Finish(), 0) << word;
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

// Sizes include the 4-byte prefix and results point behind it. In "a4 a10,a10" the first operation
// leaves root 54, end 58 and a 12-byte list at 58. The next needs 14 bytes: 46+4 is too small and
// the list at 58 is still live on disk, so the blocks go to 70 and 84, giving 74 and 88. The end
// is then 98, and a list of two blocks takes 4 + 2 * 8 = 20 bytes, so the file has 118. The end
// can drop later, but the file's size does not shrink.
TEST_P(Allocator, PlacesBlocksWhereTheFileOnDiskIsFree)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    const AllocRow& row = GetParam();
    EXPECT_EQ(RunOps(file, row.ops), row.results);
    EXPECT_EQ(Header(file), std::string(row.header) + "\n");
}

// A new file holds its empty list at 46: the first block goes behind it.
INSTANTIATE_TEST_SUITE_P(
    Rows, Allocator,
    ::testing::Values(
        AllocRow{"missing_file", "o", "", "magic=ok root=-1 end=46 size=50 free=[]"},
        AllocRow{"first_block_is_root_behind_the_old_list", "a4", "54", "magic=ok root=54 end=58 size=70 free=[46+4]"},
        AllocRow{"zero_length_refused", "a0", "-1", "magic=ok root=-1 end=46 size=50 free=[]"},
        AllocRow{"root_and_minus_one_kept", "a4 r1 r-1", "54", "magic=ok root=54 end=58 size=70 free=[46+4]"},
        AllocRow{"one_operation_steps_over_the_old_list_once", "a4 a10,a10", "54 74 88",
                 "magic=ok root=54 end=98 size=118 free=[46+4 58+12]"},
        AllocRow{"too_small_free_blocks_append", "a4 a10,a10 a10", "54 74 88 122",
                 "magic=ok root=54 end=132 size=160 free=[46+4 58+12 98+20]"},
        AllocRow{"the_old_list_space_is_taken_first_fit", "a4 a10 a8", "54 74 62",
                 "magic=ok root=54 end=104 size=124 free=[46+4 84+20]"},
        AllocRow{"released_block_stays_used_until_the_operation_ends", "a4 a10,a10 r2,a10", "54 74 88 122",
                 "magic=ok root=54 end=132 size=160 free=[46+4 58+26 98+20]"},
        AllocRow{"released_block_is_free_for_the_next_operation", "a4 a10,a10 r2 a20", "54 74 88 62",
                 "magic=ok root=54 end=98 size=146 free=[46+4 82+2]"},
        AllocRow{"block_of_the_same_operation_is_free_at_once", "a4 a10,r2,a10", "54 74 74",
                 "magic=ok root=54 end=84 size=104 free=[46+4 58+12]"},
        AllocRow{"released_last_block_lowers_the_end_once_off_disk", "a4 a10,a10 r3 o,a4,r4", "54 74 88 62",
                 "magic=ok root=54 end=84 size=146 free=[46+4 58+12]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileManager, ZeroByteFileIsInitialisedLikeAMissingOne)
{
    dbtest::Scratch dir;
    dbtest::WriteFile(dir.File("empty.db"), "");
    {
        TFileManager fm(dir.File("empty.db"));
    }
    {
        TFileManager fm(dir.File("new.db"));
    }
    const std::string bytes = dbtest::ReadFile(dir.File("empty.db"));
    EXPECT_EQ(bytes, dbtest::ReadFile(dir.File("new.db")));
    EXPECT_EQ(bytes, std::string(core::DbMagic()) + dbtest::Int32(-1) + dbtest::Int32(46) + dbtest::Int32(0));
}

// The first bytes are not checked against the expected magic: the file opens without an error code
// and its root is still found.
TEST(FileManager, OtherMagicStillOpens)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4");
    std::string bytes = dbtest::ReadFile(file);
    bytes.replace(0, 5, "XXXXX");
    dbtest::WriteFile(file, bytes);
    TFileManager fm(file);
    EXPECT_EQ(fm.RootOffset(), 54);
    EXPECT_EQ(fm.ErrorCode(), 0);
}

TEST(FileManager, SecondOpenOfTheSameFileThrows)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    TFileManager first(file);
    EXPECT_THROW(TFileManager second(file), platform::DbFileError);
    // Opened once more to look at the message, which must name the file. That the open throws at
    // all is settled by the check above.
    try {
        TFileManager second(file);
    } catch (const platform::DbFileError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos);
    }
}

// Files whose header or free-space list cannot be trusted are refused: at
// the open, or, for the list's blocks, which a read never needs, at the first
// allocation, before anything is written.
struct DamagedRow {
    const char* name;
    std::string bytes;
};

class DamagedFile : public ::testing::TestWithParam<DamagedRow> {};

std::string Head(int32_t root, int32_t end)
{
    return std::string(core::DbMagic()) + dbtest::Int32(root) + dbtest::Int32(end);
}

TEST_P(DamagedFile, IsRefusedWithTheOpenException)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("bad.db");
    dbtest::WriteFile(file, GetParam().bytes);
    // The allocation is inside the checked block because some damage is noticed at the open and
    // some only when space is handed out. Either place counts, as long as the file stays as it
    // was.
    EXPECT_THROW(
        {
            TFileManager fm(file);
            fm.AllocateBlock(4);
        },
        platform::DbFileError);
    EXPECT_EQ(dbtest::ReadFile(file), GetParam().bytes); // nothing was changed
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedFile,
    ::testing::Values(DamagedRow{"one_byte", "l"},
                      DamagedRow{"forty_five_bytes", std::string(core::DbMagic()) + std::string(7, '\0')},
                      DamagedRow{"header_without_list", Head(-1, 46)},
                      DamagedRow{"end_behind_the_file", Head(-1, 1000) + dbtest::Int32(0)},
                      DamagedRow{"end_inside_the_header", Head(-1, 10) + dbtest::Int32(0)},
                      DamagedRow{"negative_count", Head(-1, 46) + dbtest::Int32(-1)},
                      DamagedRow{"count_larger_than_the_file", Head(-1, 46) + dbtest::Int32(0x10000000)},
                      DamagedRow{"free_block_over_the_header",
                                 Head(-1, 46) + dbtest::Int32(1) + dbtest::Int32(0) + dbtest::Int32(20)},
                      DamagedRow{"free_block_behind_the_end",
                                 Head(-1, 46) + dbtest::Int32(1) + dbtest::Int32(46) + dbtest::Int32(20)},
                      DamagedRow{"root_outside_used_space", Head(5000, 46) + dbtest::Int32(0)},
                      DamagedRow{"free_block_over_the_root_block",
                                 Head(50, 54) + dbtest::Int32(8) + dbtest::Int32(-1) + dbtest::Int32(1) +
                                     dbtest::Int32(46) + dbtest::Int32(8)}),
    [](const auto& info) { return std::string(info.param.name); });

// A short write anywhere in an allocation (size prefix, list, header) makes
// it fail with code 1 and leaves the file's header and list as they were.
class ShortWrite : public ::testing::TestWithParam<int> {};

void ExpectShortAllocation(const std::string& file, int n)
{
    const std::string before = Header(file);
    {
        TFileManager fm(file);
        // Set after the open, so the count starts with the allocation's own writes. It is set back
        // to 0 before the manager closes, so that later writes are not cut short.
        platform::FailNthWrite(n);
        EXPECT_EQ(fm.AllocateBlock(10), -1);
        EXPECT_EQ(fm.ErrorCode(), core::DbWriteError);
        platform::FailNthWrite(0);
    }
    // The size part of the header line is left out of the comparison, since writes made before the
    // failing one may have lengthened the file. Root and end come before it and the free list
    // after it, and these must not change.
    EXPECT_EQ(Header(file).substr(0, before.find(" size=")), before.substr(0, before.find(" size=")));
    EXPECT_EQ(Header(file).substr(Header(file).find(" free=")), before.substr(before.find(" free=")));
}

TEST_P(ShortWrite, AppendPathReportsIt)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4");
    ExpectShortAllocation(file, GetParam());
}

// The four allocations give 54, 74, 88 and 102, and r3 releases 88, whose block is 84+14. The 10
// bytes asked for need 14 with the prefix, so 58+12 is passed over and this block fits exactly.
TEST_P(ShortWrite, FirstFitPathReportsIt)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    RunOps(file, "a4 a10,a10,a10 r3");
    ExpectShortAllocation(file, GetParam());
}

// One value for each of the three writes of an allocation: the block's size prefix, the list and
// the header.
INSTANTIATE_TEST_SUITE_P(NthWrite, ShortWrite, ::testing::Values(1, 2, 3));

TEST(FileManager, ShortWriteInReleaseIsReported)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    const std::string results = RunOps(file, "a4 a10,a10");
    TFileManager fm(file);
    platform::FailNthWrite(1);
    // The results are "54 74 88". From position 3 the text is "74 88", and stoi stops at the
    // blank, so the block at 74 is released while 88 still lies behind it.
    fm.ReleaseBlock(std::stoi(results.substr(3))); // not the last block: list and header are written
    EXPECT_EQ(fm.ErrorCode(), core::DbWriteError);
    platform::FailNthWrite(0);
}

TEST(FileManager, ReleaseOfAForgedOffsetChangesNothing)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.db");
    std::istringstream results(RunOps(file, "a4 a10,a10,a10 r3"));
    int32_t root = 0, a = 0, b = 0;
    results >> root >> a >> b;
    const std::string before = dbtest::ReadFile(file);
    // Here a is 74 and b is 88, which r3 has already released. The others are 76 inside a's block,
    // 10 inside the header and 5000 far behind the end. Each gets a manager of its own, so an
    // error code left by one offset cannot count for the next.
    for (int32_t forged : {b /* already free */, a + 2 /* inside a block */, 10, 5000}) {
        TFileManager fm(file);
        fm.ReleaseBlock(forged);
        EXPECT_EQ(fm.ErrorCode(), core::DbReadError) << forged;
    }
    EXPECT_EQ(dbtest::ReadFile(file), before);
}

} // namespace
