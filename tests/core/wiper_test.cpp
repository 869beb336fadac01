// File wiper: the blocks each pass writes (through the write seam), the
// overwrite in place seen through a hard link, the time-based name, and the
// files it must refuse.
#include "core/Wiper.h"

#include "core/FileMan.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using core::WipeBlock;

namespace {

// Each test works in its own emptied directory and runs WipeFile on a file there, then checks the
// return value, the message boxes and the names left behind. Where the single writes matter, a
// writer callback takes the place of the wiper's own write; it records each block and normally
// passes it on to pwrite, so the real file changes too. A fixed clock makes the temporary name
// predictable where a test depends on it. The remaining tests cover refused files, a failed write
// and the size and time queries.
fs::path ScratchDir(const std::string& name)
{
    const char* root = std::getenv("LW_TEST_TMP");
    fs::path dir = fs::path(root ? root : LW_BINARY_DIR "/test-tmp/core_wiper") / ("wiper-" + name);
    // Clears what an earlier run left, since many tests compare the complete directory listing.
    // Two tests must not share a name, or one would delete the other's files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The temporary stream closes at the end of the statement, so the bytes have reached the file
// before the next call looks at it. Existing content is replaced.
void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A file that cannot be opened reads as an empty string, so a test that compares before and after
// has to rule out empty content first.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> DirNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

core::LocalTime At(int h, int m, int s, int hundredths = 0)
{
    return {.year = 2026, .month = 5, .day = 1, .hour = h, .minute = m, .second = s, .hundredths = hundredths};
}

// Records every block and checks it is one byte throughout, then writes it.
struct Recorder {
    std::vector<WipeBlock> blocks;
    bool uniform = true;
    // The writer captures this, so the Recorder must stay in place and outlive the wipe. Blocks
    // add up over calls; use a new Recorder for each wipe.
    core::WipeOptions Options()
    {
        core::WipeOptions o;
        // 14:30:12 makes the wiper's first temporary name start with 143012, which the test with
        // an occupied name relies on.
        o.clock = [] { return At(14, 30, 12, 34); };
        o.writer = [this](int fd, const unsigned char* data, const WipeBlock& b) -> ssize_t {
            for (int i = 0; i < b.length; ++i)
                if (data[i] != b.byte)
                    uniform = false;
            blocks.push_back(b);
            // The real write keeps the file growing as it would without the callback, and its
            // result tells the wiper whether the block was complete.
            return ::pwrite(fd, data, static_cast<size_t>(b.length), b.offset);
        };
        return o;
    }
};

// Covers codes 0 to 3 only. Code 4 is the random one and has no fixed byte, so callers must test
// for it before indexing.
unsigned char CodeByte(int code)
{
    static const unsigned char bytes[] = {0x00, 0xFF, 0x55, 0xAA};
    return bytes[code];
}

// --- blocks per pass ---------------------------------------------------------

struct BlockRow {
    std::string name;
    int64_t size; // -1: no file
    int passes;
    std::vector<int> codes; // per pass
    // The size divided by the block size, rounded down, plus one. With 32768-byte blocks, 100
    // gives 1, an exact 32768 gives 2, and 70000 gives 3. A missing file gives 0.
    int blocksPerPass;
};

class WipeBlocksTest : public testing::TestWithParam<BlockRow> {};

TEST_P(WipeBlocksTest, PassesAndBlocks)
{
    const BlockRow& r = GetParam();
    platform::BoxResponder boxes;
    fs::path dir = ScratchDir("blocks-" + r.name);
    fs::path file = dir / "letter.txt";
    if (r.size >= 0)
        WriteFile(file, std::string(static_cast<size_t>(r.size), 'p'));

    Recorder rec;
    // The row without a file expects 1 as well: nothing to wipe counts as success and shows no
    // box.
    EXPECT_EQ(core::WipeFile(file.string(), r.passes, rec.Options()), 1);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(rec.uniform);
    EXPECT_TRUE(DirNames(dir).empty()) << "nothing may be left behind";

    // Fatal on purpose, because the loop below indexes rec.blocks by these counts and would run
    // past the end. Ten passes over 70000 bytes make 30 blocks.
    ASSERT_EQ(rec.blocks.size(), r.codes.size() * static_cast<size_t>(r.blocksPerPass));
    size_t k = 0;
    for (size_t pass = 0; pass < r.codes.size(); ++pass) {
        for (int b = 0; b < r.blocksPerPass; ++b, ++k) {
            const WipeBlock& blk = rec.blocks[k];
            EXPECT_EQ(blk.pass, static_cast<int>(pass) + 1);
            EXPECT_EQ(blk.code, r.codes[pass]) << "pass " << pass + 1;
            EXPECT_EQ(blk.offset, int64_t(b) * core::kWipeBlock);
            // The last block is written whole too, so a 100-byte file grows to a full block during
            // the wipe.
            EXPECT_EQ(blk.length, core::kWipeBlock);
            if (blk.code < 4) {
                EXPECT_EQ(blk.byte, CodeByte(blk.code));
            }
        }
    }
}

const std::vector<int> kTen = {4, 0, 1, 0, 1, 3, 2, 3, 2, 4};

// Up to seven passes alternate codes 0 and 1 and finish with 4; from eight on, the first pass uses
// 4 as well. Counts outside 1 to 10 are treated as ten.
INSTANTIATE_TEST_SUITE_P(
    Rows, WipeBlocksTest,
    testing::Values(BlockRow{"small_two_passes", 100, 2, {0, 4}, 1},
                    BlockRow{"exact_block_gives_two", 32768, 1, {4}, 2},
                    BlockRow{"just_under_a_block", 32767, 3, {0, 1, 4}, 1},
                    BlockRow{"empty_file_one_block", 0, 4, {0, 1, 0, 4}, 1},
                    BlockRow{"missing_file_no_blocks", -1, 5, {}, 0}, BlockRow{"six", 10, 6, {0, 1, 0, 1, 0, 4}, 1},
                    BlockRow{"seven", 10, 7, {0, 1, 0, 1, 0, 1, 4}, 1},
                    BlockRow{"eight_starts_random", 10, 8, {4, 0, 1, 0, 1, 3, 2, 4}, 1},
                    BlockRow{"nine", 10, 9, {4, 0, 1, 0, 1, 3, 2, 3, 4}, 1}, BlockRow{"ten", 70000, 10, kTen, 3},
                    BlockRow{"zero_means_ten", 10, 0, kTen, 1}, BlockRow{"eleven_means_ten", 10, 11, kTen, 1},
                    BlockRow{"negative_means_ten", 10, -3, kTen, 1}),
    [](const testing::TestParamInfo<BlockRow>& info) { return info.param.name; });

TEST(WipeFile, RandomCodeDrawsAByteForEveryBlock)
{
    fs::path dir = ScratchDir("random");
    fs::path file = dir / "pool.dpc";
    // Sixteen full blocks are written as 17. If bytes are drawn evenly from 256 values, 17 equal
    // ones have a chance of 1 in 256 to the 16th power, so the test does not fail by luck.
    WriteFile(file, std::string(16 * core::kWipeBlock, 'p'));
    Recorder rec;
    ASSERT_EQ(core::WipeFile(file.string(), 1, rec.Options()), 1);
    ASSERT_EQ(rec.blocks.size(), 17u);
    bool differs = false;
    for (const WipeBlock& b : rec.blocks)
        differs = differs || b.byte != rec.blocks[0].byte;
    EXPECT_TRUE(differs);
    EXPECT_TRUE(rec.uniform);
}

// --- in place, never truncated -----------------------------------------------

TEST(WipeFile, OverwritesTheFilesOwnBlocks)
{
    fs::path dir = ScratchDir("inplace");
    fs::path file = dir / "letter.txt";
    fs::path witness = dir / "witness";
    const std::string secret = "Dear Alice, the meeting is at noon. " + std::string(5000, 's');
    WriteFile(file, secret);
    // Made before the wipe: the second name keeps the inode alive after the wiper removes the
    // first, so the overwritten content can still be read.
    fs::create_hard_link(file, witness);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    std::vector<WipeBlock> blocks;
    bool sameInode = true;
    bool neverShrank = true;
    core::WipeOptions o;
    o.clock = [] { return At(9, 8, 7); };
    o.writer = [&](int fd, const unsigned char* data, const WipeBlock& b) -> ssize_t {
        struct stat st {};
        ::fstat(fd, &st);
        sameInode = sameInode && st.st_ino == before.st_ino;
        // Checked at every write, because truncating first would release the blocks that hold the
        // old text and the new bytes could land elsewhere.
        neverShrank = neverShrank && st.st_size >= static_cast<off_t>(secret.size());
        blocks.push_back(b);
        return ::pwrite(fd, data, static_cast<size_t>(b.length), b.offset);
    };
    ASSERT_EQ(core::WipeFile(file.string(), 3, o), 1);
    EXPECT_TRUE(sameInode);
    EXPECT_TRUE(neverShrank);
    EXPECT_FALSE(fs::exists(file));

    // The witness shares the inode: it now holds the last pass, grown to a
    // whole block, and none of the old text.
    std::string left = ReadFile(witness);
    ASSERT_EQ(left.size(), static_cast<size_t>(core::kWipeBlock));
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(left, std::string(core::kWipeBlock, static_cast<char>(blocks.back().byte)));
    EXPECT_EQ(DirNames(dir), std::vector<std::string>{"witness"});
}

// --- the time-based name -------------------------------------------------------

TEST(WipeTempName, PaddedToTheOldLength)
{
    EXPECT_EQ(core::WipeTempName("/x/letter.txt", At(14, 30, 12)), "/x/143012XXXX.tmp");
    EXPECT_EQ(core::WipeTempName("/x/a", At(1, 2, 3)), "/x/010203.tmp");
    EXPECT_EQ(core::WipeTempName("/longer/dir/b", At(23, 59, 59)), "/longer/dir/235959.tmp");
}

TEST(WipeFile, ExistingCandidateSurvives)
{
    platform::BoxResponder boxes;
    fs::path dir = ScratchDir("candidate");
    fs::path file = dir / "letter.txt";
    WriteFile(file, "secret");
    // The name the wiper would choose first, computed from the layout.
    std::string full = file.string();
    std::string candidate = dir.string() + "/143012";
    // The old name must be at least as long as the six time digits, or this unsigned difference
    // wraps. Here "letter.txt" has ten characters, giving four X.
    candidate.append(full.size() - candidate.size(), 'X');
    candidate += ".tmp";
    WriteFile(candidate, "someone else's file");

    Recorder rec;
    // Success with the first name taken means the wiper moved on to another name instead of
    // replacing the file there.
    EXPECT_EQ(core::WipeFile(full, 2, rec.Options()), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadFile(candidate), "someone else's file");
    EXPECT_EQ(DirNames(dir), std::vector<std::string>{fs::path(candidate).filename().string()});
    EXPECT_EQ(boxes.Count(), 0);
}

// --- refusals --------------------------------------------------------------------

TEST(WipeFile, FileHeldByADatabaseIsRefused)
{
    platform::BoxResponder boxes;
    fs::path dir = ScratchDir("locked");
    std::string db = (dir / "LW.dbc").string();
    // Creates the database and keeps it open until the test ends, so the wipe below meets a file
    // in use.
    core::TFileManager manager(db);
    std::string before = ReadFile(db);
    ASSERT_FALSE(before.empty());

    EXPECT_EQ(core::WipeFile(db, 10), 0);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, "Unable to open " + db + " for wiping!");
    EXPECT_EQ(ReadFile(db), before);
    // The refusal has to come before any rename, so the original name is still the only one.
    EXPECT_EQ(DirNames(dir), std::vector<std::string>{"LW.dbc"});
}

TEST(WipeFile, SymbolicLinkIsRefusedAndItsTargetKept)
{
    platform::BoxResponder boxes;
    fs::path dir = ScratchDir("symlink");
    fs::path target = dir / "target.txt";
    fs::path link = dir / "mix.tmp.LW";
    WriteFile(target, "precious");
    fs::create_symlink(target, link);

    // Following the link would destroy the target's content, so both the target and the link
    // itself are checked afterwards.
    EXPECT_EQ(core::WipeFile(link.string(), 2), 0);
    EXPECT_TRUE(boxes.SawText("Unable to open " + link.string() + " for wiping!"));
    EXPECT_EQ(ReadFile(target), "precious");
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(WipeFile, NonRegularFilesAreRefused)
{
    platform::BoxResponder boxes;
    fs::path dir = ScratchDir("special");
    fs::path fifo = dir / "pipe";
    // Opening a pipe for reading or writing alone normally waits for the other end, so a wiper
    // that opened it that way would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(core::WipeFile(fifo.string(), 1), 0);
    EXPECT_EQ(core::WipeFile(dir.string(), 1), 0);
    EXPECT_EQ(boxes.Count(), 2);
    EXPECT_TRUE(fs::exists(fifo));
}

TEST(WipeFile, ShortWriteEndsThatPassOnly)
{
    platform::BoxResponder boxes;
    fs::path dir = ScratchDir("short");
    fs::path file = dir / "letter.txt";
    WriteFile(file, std::string(3 * core::kWipeBlock, 'p'));
    std::vector<WipeBlock> blocks;
    core::WipeOptions o;
    o.writer = [&](int fd, const unsigned char* data, const WipeBlock& b) -> ssize_t {
        blocks.push_back(b);
        // Reports 100 bytes for the second block without writing any. Only pass 1 is affected, so
        // the next pass shows whether the wipe carries on.
        if (b.pass == 1 && b.offset == core::kWipeBlock)
            return 100;
        return ::pwrite(fd, data, static_cast<size_t>(b.length), b.offset);
    };
    // The result is still 1 and the file is still removed; the box is the only sign of the failed
    // write.
    EXPECT_EQ(core::WipeFile(file.string(), 2, o), 1);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, "Error writing to " + file.string() + "!");
    // Pass 1 stops after its second block; pass 2 writes all four.
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[1].pass, 1);
    EXPECT_EQ(blocks[2].pass, 2);
    EXPECT_EQ(blocks[2].offset, 0);
    EXPECT_TRUE(DirNames(dir).empty());
}

TEST(WipeFile, RelativeNameInTheCurrentDirectory)
{
    platform::BoxResponder boxes;
    fs::path dir = ScratchDir("relative");
    fs::path old = fs::current_path();
    fs::current_path(dir);
    WriteFile("mix.tmp.LW", "args");
    EXPECT_EQ(core::WipeFile("mix.tmp.LW", 10), 1);
    // The working directory belongs to the whole process. It is restored before dir is used again,
    // since dir is itself relative when LW_TEST_TMP is.
    fs::current_path(old);
    EXPECT_TRUE(DirNames(dir).empty());
    EXPECT_EQ(boxes.Count(), 0);
}

// --- file queries ---------------------------------------------------------------

TEST(FileQueries, SizeAndModifiedTime)
{
    fs::path dir = ScratchDir("queries");
    fs::path file = dir / "LW.dbc";
    EXPECT_EQ(core::FileSizeByName(file.string()), -1);
    EXPECT_EQ(core::FileModifiedTime(file.string()), 0);
    WriteFile(file, std::string(100, 'x'));
    EXPECT_EQ(core::FileSizeByName(file.string()), 100);

    // The first entry is the access time, the second the modification time. They differ so that
    // reading the wrong one fails.
    timespec times[2] = {{1000, 5}, {2000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // Seconds and nanoseconds form one number, here 2000123456789. The LL suffix is needed because
    // the product does not fit in 32 bits.
    EXPECT_EQ(core::FileModifiedTime(file.string()), 2000LL * 1000000000 + 123456789);
    // One nanosecond more must show in the result, so the time may not be rounded to a coarser
    // unit.
    times[1].tv_nsec = 123456790;
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(core::FileModifiedTime(file.string()), 2000LL * 1000000000 + 123456790);
}

} // namespace
