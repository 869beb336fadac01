// Records, folders and the key-path interface, checked with the
// independent decoder and against files built by hand from the layout.
#include <gtest/gtest.h>

#include <regex>
#include <zlib.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/FolderCache.h"
#include "core/Settings.h"
#include "dbtest.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"

using namespace core;
using platform::TStringList;

namespace {

// Drives the key-path calls on a scratch file of its own in each test and compares the results
// with what the separate decoder finds in the same bytes. Many tests write through WriteText, read
// back through ReadText and then ask the decoder for a tree, header or check. Others lay out a
// file byte by byte with Fixture, which lets them store other line ends, free blocks and damaged
// records. Parameterised rows run one body over many keys, names or folders. Refusals are checked
// by comparing the whole file before and after, so a half-done write would show.
const std::string FF = "\xFF";

std::string ReadText(const std::string& key, const std::string& file, int* code = nullptr)
{
    TStringList list;
    const int c = ReadDbStrings(list, key, file);
    if (code)
        *code = c;
    return list.Text();
}

int WriteText(const std::string& key, const std::string& text, const std::string& file)
{
    TStringList list(text);
    return WriteDbStrings(key, &list, file);
}

// Record offsets by name, from the decoder's tree.
std::map<std::string, int32_t> OffsetsOf(const std::string& file)
{
    // The decoder's line for the top folder has no colon and is left out. Names are not qualified
    // by folder, so a name that occurs in two folders keeps the offset printed last.
    std::map<std::string, int32_t> offsets;
    const std::string tree = dbtest::Tree(file);
    std::regex line(R"( *(.*): (folder|entry) @(\d+))");
    for (std::sregex_iterator it(tree.begin(), tree.end(), line), end; it != end; ++it)
        offsets[(*it)[1]] = std::stoi((*it)[3]);
    return offsets;
}

// The free list as the decoder reads it: (block start, whole size).
std::vector<std::pair<int32_t, int32_t>> FreeBlocks(const std::string& file)
{
    std::vector<std::pair<int32_t, int32_t>> blocks;
    const std::string header = dbtest::Header(file);
    std::regex block(R"((\d+)\+(\d+))");
    // The starts are block starts, four bytes below the record offsets of OffsetsOf; "free=[46+4]"
    // gives the pair (46, 4). A header without a free field makes substr() throw.
    const std::string list = header.substr(header.find("free=["));
    for (std::sregex_iterator it(list.begin(), list.end(), block), end; it != end; ++it)
        blocks.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return blocks;
}

// ---- key spellings ----

struct KeyRow {
    const char* name;
    std::string key;
};

class KeySpelling : public ::testing::TestWithParam<KeyRow> {};

// Every row reads the entry that was stored under the plain key: separators that enclose no name
// are skipped, and letter case does not count.
TEST_P(KeySpelling, ReachesEntryBInFolderA)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    // FF is joined on as a string of its own. Inside a single literal, "A\xFFB" would take the B
    // for a further hex digit of the escape.
    ASSERT_EQ(WriteText("A" + FF + "B", "bee\r\n", file), 0);
    int code = -1;
    EXPECT_EQ(ReadText(GetParam().key, file, &code), "bee\r\n");
    EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeySpelling,
                         ::testing::Values(KeyRow{"plain", "A" + FF + "B"},
                                           KeyRow{"doubled_separator", "A" + FF + FF + "B"},
                                           KeyRow{"leading_separator", FF + "A" + FF + "B"},
                                           KeyRow{"trailing_separator", "A" + FF + "B" + FF},
                                           KeyRow{"other_case", "a" + FF + "b"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbPath, KeyWithoutNamesDoesNothing)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    TDataBuf buf("x", 1);
    // A key of separators alone holds no name: both calls report success and do not even create
    // the file, whereas a rename with a real name creates it.
    for (const std::string& key : {std::string(), FF, FF + FF + FF}) {
        EXPECT_EQ(WriteDbEntry(key, &buf, file), 0);
        EXPECT_EQ(RenameDbEntry(key, "y", file), 0);
    }
    EXPECT_FALSE(dbtest::Exists(file));
    EXPECT_EQ(WriteText("0", "zero\r\n", file), 0); // "0" is an ordinary name
    EXPECT_EQ(ReadText("0", file), "zero\r\n");
}

TEST(DbPath, NestedWriteCreatesTheFolders)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("X" + FF + "Y" + FF + "Z", "zed\r\n", file), 0);
    EXPECT_EQ(ReadText("X" + FF + "Y", file), "Z\r\n");
    EXPECT_EQ(dbtest::Check(file), "ok\n");
    // Children are stored before the folders that point to them, so offsets grow toward the top.
    // Z's block starts at 58 and takes 4 + 12 + 13 = 29 bytes, which puts Y's block at 87 and its
    // record at 91. Y takes 4 + 12 + 12 + 4 = 32 bytes, which leads to X at 123 and, after another
    // 32, to the top at 155.
    EXPECT_EQ(dbtest::Tree(file),
              "top @155\n"
              "  X: folder @123 coding=1 stored=12 raw=4 offsets=1\n"
              "    Y: folder @91 coding=1 stored=12 raw=4 offsets=1\n"
              "      Z: entry @62 coding=1 stored=13 raw=5 offsets=0 data=zed\\x0D\\x0A\n");
}

TEST(DbPath, DeleteUnderMissingFolderCreatesEmptyFolders)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    EXPECT_EQ(WriteDbStrings("X" + FF + "Y" + FF + "Z", nullptr, file), 0);
    EXPECT_EQ(ReadText("X", file), "Y\r\n");
    EXPECT_EQ(ReadText("X" + FF + "Y", file), "");
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

TEST(DbPath, ReadingMissingFileCreatesNothingRenameCreatesIt)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    TDataBuf buf("keep", 4);
    // On a missing file ReadDbEntry() returns 0 and leaves the buffer alone, while ReadDbBuf()
    // below returns false and empties it.
    EXPECT_EQ(ReadDbEntry("A", buf, file), 0);
    EXPECT_EQ(buf.Bytes(), "keep");
    EXPECT_FALSE(ReadDbBuf("A", &buf, file));
    EXPECT_TRUE(buf.IsEmpty());
    EXPECT_FALSE(dbtest::Exists(file));
    EXPECT_EQ(RenameDbEntry("A", "B", file), 0);
    // The numbers of an empty file: root field at 38, end field at 42, a free block of 4 bytes at
    // 46, the root block at 50 with its payload at 54, end at 58. The free list follows with a
    // count, one start and one size, 12 bytes in all, hence size 70.
    EXPECT_EQ(dbtest::Header(file), "magic=ok root=54 end=58 size=70 free=[46+4]\n");
}

TEST(DbPath, ReadingZeroByteFileInitialisesIt)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    // A file that exists with no bytes is initialised even by a read, unlike a missing one, and
    // gets the same header as a file created by a rename.
    dbtest::WriteFile(file, "");
    TDataBuf buf;
    EXPECT_EQ(ReadDbEntry("A", buf, file), 0);
    EXPECT_EQ(dbtest::Header(file), "magic=ok root=54 end=58 size=70 free=[46+4]\n");
}

TEST(DbPath, EmptyListRoundTrip)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    platform::BoxResponder boxes;
    TStringList empty;
    ASSERT_EQ(WriteDbStrings("L", &empty, file), 0);
    // The old content shows that reading an empty list clears the target. The false result means
    // that there are no lines, not that the read failed, so no box appears.
    TStringList back("stale");
    EXPECT_FALSE(ReadDbList("L", &back, file));
    EXPECT_EQ(back.Count(), 0);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST(DbPath, RepeatedBytesAreCompressed)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    const std::string thousand(1000, 'q');
    TDataBuf buf(thousand.data(), 1000);
    ASSERT_EQ(WriteDbEntry("Q", &buf, file), 0);
    const auto tree = dbtest::Tree(file);
    EXPECT_NE(tree.find("Q: entry @62 coding=1 stored=17 raw=1000 offsets=0"), std::string::npos) << tree;
    EXPECT_EQ(dbtest::Check(file), "ok\n"); // the exact zlib parameters
    EXPECT_EQ(dbtest::Decode({"get", file, "Q"}).out, thousand);
    TDataBuf back;
    EXPECT_TRUE(ReadDbBuf("Q", &back, file));
    ASSERT_EQ(back.StoredLength(), 1000);
    EXPECT_EQ(back.Bytes(), thousand);
    EXPECT_EQ(back.Data()[1000], 0);
    EXPECT_TRUE(back.Wipe());
}

// While a write runs, the file on disk still holds the old record: the new one
// lands elsewhere, and the old space is free for the next write.
TEST(DbPath, RewriteLandsBesideTheLiveRecordWhoseSpaceTheNextWriteTakes)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("E", "one\r\n", file), 0);
    const int32_t first = OffsetsOf(file).at("E");
    ASSERT_EQ(WriteText("e", "two\r\n", file), 0);
    const int32_t second = OffsetsOf(file).at("E");
    EXPECT_NE(second, first);
    // The old record's block is listed free now; the next record takes the
    // lowest free block, which holds it.
    const std::vector<std::pair<int32_t, int32_t>> free = FreeBlocks(file);
    ASSERT_FALSE(free.empty()) << dbtest::Header(file);
    // Record offsets point behind the block's 4-byte length. So the free block has to start at or
    // below first - 4 and reach at least 16 bytes past first, over the 12-byte record head and
    // some of the data; it may be larger than the old record.
    EXPECT_LE(free[0].first, first - 4);
    EXPECT_GE(free[0].first + free[0].second, first + 16);
    ASSERT_EQ(WriteText("E", "six\r\n", file), 0);
    EXPECT_EQ(OffsetsOf(file).at("E"), free[0].first + 4);
    EXPECT_EQ(ReadText("E", file), "six\r\n");
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

// Entries of equal size rewritten again and again: the file settles at a size
// and stays there.
TEST(DbPath, RewritesReuseTheFreedSpace)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(WriteText("F" + FF + "E" + std::to_string(i), std::string(300, char('a' + i)), file), 0);
    int64_t size = 0;
    for (int round = 0; round < 60; ++round) {
        // Rewrites of one entry are four rounds apart, and 4 is no multiple of 7, so the letter
        // changes each time: entry 0 gets k, o, l, p and so on. No rewrite stores the data already
        // there.
        ASSERT_EQ(WriteText("F" + FF + "E" + std::to_string(round % 4), std::string(300, char('k' + round % 7)), file),
                  0);
        if (round == 19)
            size = int64_t(dbtest::ReadFile(file).size());
    }
    EXPECT_LE(int64_t(dbtest::ReadFile(file).size()), size);
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

TEST(DbPath, NamesKeepTheirOrderNewOnesAreAppended)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    for (const char* name : {"Cherry", "apple", "Banana"})
        ASSERT_EQ(WriteText(std::string("F") + FF + name, name, file), 0);
    // This write finds apple in another case and replaces its data, but the name keeps its first
    // spelling and its place. The next one brings a new name, which goes to the end.
    ASSERT_EQ(WriteText("F" + FF + "APPLE", "again", file), 0);
    ASSERT_EQ(WriteText("F" + FF + "date", "d", file), 0);
    EXPECT_EQ(ReadText("F", file), "Cherry\r\napple\r\nBanana\r\ndate\r\n");
}

TEST(DbPath, EntryRecordsCarryNoOffsets)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("A", "a", file), 0);
    ASSERT_EQ(WriteText("B", "b", file), 0);
    const auto offsets = OffsetsOf(file);
    const auto record = dbtest::Decode({"record", file, std::to_string(offsets.at("B"))}).out;
    EXPECT_NE(record.find("list=[]"), std::string::npos) << record;
    const std::string bytes = dbtest::ReadFile(file);
    const size_t b = size_t(offsets.at("B"));
    EXPECT_EQ(dbtest::Int32At(bytes, b - 4), 4 + 12 + dbtest::Int32At(bytes, b + 4)); // block = prefix + 12 + stored
    const auto top = dbtest::Decode(
                         {"record", file, std::to_string(dbtest::Int32At(bytes, size_t(dbtest::Int32At(bytes, 38))))})
                         .out;
    EXPECT_NE(top.find("list=[" + std::to_string(offsets.at("A")) + " " + std::to_string(offsets.at("B")) + "]"),
              std::string::npos)
        << top; // folder records keep theirs
}

TEST(DbPath, EntryReplacesAFolder)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("F" + FF + "inner", "i", file), 0);
    ASSERT_EQ(WriteText("F", "now an entry\r\n", file), 0);
    EXPECT_EQ(ReadText("F", file), "now an entry\r\n");
    TDataBuf buf;
    EXPECT_EQ(ReadDbEntry("F" + FF + "inner", buf, file), DbReadError);
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

TEST(DbPath, EmptyNamesSurviveAReload)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    for (const char* name : {"A", "B", "C"})
        ASSERT_EQ(WriteText(std::string("F") + FF + name, name, file), 0);
    // An empty name is stored as an empty line. If the reload dropped it, C would take the second
    // offset, which belongs to the renamed B, and read B's data.
    ASSERT_EQ(RenameDbEntry("F" + FF + "B", "", file), 0);
    EXPECT_EQ(ReadText("F", file), "A\r\n\r\nC\r\n");
    EXPECT_EQ(ReadText("F" + FF + "C", file), "C\r\n"); // offsets still in step
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

TEST(DbPath, RenameKeepsTheOffsetAndTheNewSpelling)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("Box" + FF + "old", "text", file), 0);
    const int32_t before = OffsetsOf(file).at("old");
    ASSERT_EQ(RenameDbEntry("BOX" + FF + "OLD", "New Name", file), 0);
    // The rename changes the name in the folder and leaves the entry's record where it is, which
    // is why the offset is the same. The key is matched without regard to case.
    EXPECT_EQ(OffsetsOf(file).at("New Name"), before);
    EXPECT_EQ(ReadText("Box", file), "New Name\r\n");
    ASSERT_EQ(RenameDbEntryTrimmed(" \t" + std::string("Box") + FF + "new name\r\n ", " x", file), 0);
    EXPECT_EQ(ReadText("Box", file), " x\r\n"); // the key is trimmed, not the new name
}

// ---- refused keys and names ----

struct RefusedRow {
    const char* name;
    std::string key;
    std::string newName; // for the rename column
};

class RefusedName : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedName, NothingIsWritten)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("F" + FF + "E", "e", file), 0);
    const std::string before = dbtest::ReadFile(file);
    const RefusedRow& row = GetParam();
    TDataBuf buf("v", 1);
    // An empty key marks a row about the new name alone: the rename then goes to the existing
    // entry E in F. Rows with a key try both calls, and the key is what both must refuse.
    if (!row.key.empty()) {
        EXPECT_NE(WriteDbEntry(row.key, &buf, file), 0);
    }
    EXPECT_NE(RenameDbEntry(row.key.empty() ? "F" + FF + "E" : row.key, row.newName, file), 0);
    EXPECT_EQ(dbtest::ReadFile(file), before);
}

std::string SeventeenNames()
{
    std::string key = "n";
    // One name before the loop and 16 in it make 17, one above the count that SixteenNamesAreFine
    // writes and reads.
    for (int i = 0; i < 16; ++i)
        key += FF + "n";
    return key;
}

// Names with a zero byte are built with an explicit length; from a bare literal the string would
// end at that byte and the row would test a plain "a".
INSTANTIATE_TEST_SUITE_P(Rows, RefusedName,
                         ::testing::Values(RefusedRow{"cr_in_last_name", "F" + FF + "a\rb", "ok"},
                                           RefusedRow{"lf_in_folder_name", "F\nG" + FF + "E", "ok"},
                                           RefusedRow{"nul_in_last_name", "F" + FF + std::string("a\0b", 3), "ok"},
                                           RefusedRow{"seventeen_names", SeventeenNames(), "ok"},
                                           RefusedRow{"new_name_with_crlf", "", "a\r\nb"},
                                           RefusedRow{"new_name_with_ff", "", "a" + FF + "b"},
                                           RefusedRow{"new_name_with_nul", "", std::string("a\0", 2)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbPath, SixteenNamesAreFine)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    std::string key = "n0";
    for (int i = 1; i < 16; ++i)
        key += FF + "n" + std::to_string(i);
    ASSERT_EQ(WriteText(key, "deep", file), 0);
    EXPECT_EQ(ReadText(key, file), "deep\r\n");
    TDataBuf buf;
    EXPECT_EQ(ReadDbEntry(SeventeenNames(), buf, file), DbReadError);
}

TEST(DbPath, FolderPartNamingAnEntryIsRefused)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("E", "line one\r\nline two\r\n", file), 0);
    const std::string before = dbtest::ReadFile(file);
    TDataBuf buf("v", 1);
    EXPECT_EQ(WriteDbEntry("E" + FF + "x", &buf, file), DbReadError);
    // E's text has a line "line one" that would match if its data were taken for a folder's names.
    // The path has to fail because the record is an entry, for reads as well as for renames.
    EXPECT_EQ(RenameDbEntry("E" + FF + "line one", "y", file), DbReadError);
    EXPECT_EQ(ReadText("E" + FF + "line one", file), "");
    EXPECT_EQ(dbtest::ReadFile(file), before);
}

// ---- a rename never lands on a name the folder holds ----

struct RenameRow {
    const char* name;
    std::string newName;
    int code;
    std::string names; // the folder's names afterwards
};

class RenameTarget : public ::testing::TestWithParam<RenameRow> {};

TEST_P(RenameTarget, TakenNamesAreRefused)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("F" + FF + "one", "1", file), 0);
    ASSERT_EQ(WriteText("F" + FF + "two", "2", file), 0);
    const std::string before = dbtest::ReadFile(file);
    const RenameRow& row = GetParam();
    EXPECT_EQ(RenameDbEntry("F" + FF + "one", row.newName, file), row.code);
    EXPECT_EQ(ReadText("F", file), row.names);
    if (row.code != 0) {
        EXPECT_EQ(dbtest::ReadFile(file), before);
    }
    EXPECT_EQ(ReadText("F" + FF + "two", file), "2\r\n"); // the other entry is still found
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

// The third row finds its new name in the folder too, but as the very entry being renamed, so the
// rename goes through and changes the spelling alone.
INSTANTIATE_TEST_SUITE_P(Rows, RenameTarget,
                         ::testing::Values(RenameRow{"onto_another_entry", "two", DbNameTaken, "one\r\ntwo\r\n"},
                                           RenameRow{"onto_another_entry_in_other_case", "TWO", DbNameTaken,
                                                     "one\r\ntwo\r\n"},
                                           RenameRow{"own_name_in_other_case", "ONE", DbOk, "ONE\r\ntwo\r\n"},
                                           RenameRow{"free_name", "three", DbOk, "three\r\ntwo\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a file built by hand from the layout tables ----

std::string Deflated(const std::string& data)
{
    uLongf n = compressBound(uLong(data.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()),
              6);
    out.resize(n);
    return out;
}

// Lays out a record: type (1 folder, 2 entry), two zero bytes, coding (0 plain, 1 zlib), stored
// length, raw length, then the stored bytes and the offsets. The head is 12 bytes. Type, coding,
// raw length and offsets are taken as given, with no check against the data, which the rows with
// damaged records rely on.
std::string RecordBytes(char type, char coding, const std::string& stored, int32_t raw,
                        const std::vector<int32_t>& offsets)
{
    std::string r{type, 0, 0, coding};
    r += dbtest::Int32(int32_t(stored.size())) + dbtest::Int32(raw) + stored;
    for (int32_t o : offsets)
        r += dbtest::Int32(o);
    return r;
}

// Collects blocks in memory and joins them to a file in Bytes(). Blocks have to be added from the
// leaves up, since a folder needs the offsets of its members and the root block needs that of the
// top folder.
struct Fixture {
    std::string blocks;
    // Returns the offset of the payload, which is what folders and the root field store, not the
    // block's start. The length in front counts its own 4 bytes. The first block starts at 46,
    // behind the header, so its payload is at 50.
    int32_t Block(const std::string& payload)
    {
        const int32_t offset = 46 + int32_t(blocks.size()) + 4;
        blocks += dbtest::Int32(int32_t(payload.size()) + 4) + payload;
        return offset;
    }
    void Gap(int32_t n) { blocks += std::string(size_t(n), '\x5A'); }
    // The end field is the position of the free list, right behind the last block. The list is a
    // count, then all the starts, then all the sizes, not a row of pairs.
    std::string Bytes(int32_t root, const std::vector<std::pair<int32_t, int32_t>>& free = {}) const
    {
        std::string s = std::string(core::DbMagic()) + dbtest::Int32(root) +
            dbtest::Int32(46 + int32_t(blocks.size())) + blocks + dbtest::Int32(int32_t(free.size()));
        for (auto& f : free)
            s += dbtest::Int32(f.first);
        for (auto& f : free)
            s += dbtest::Int32(f.second);
        return s;
    }
};

// The top folder "Plain" (plain entry), "Packed" (zlib entry), "Sub" (zlib
// folder holding "Inner"), with a free block of 64 bytes between them.
std::string BuildFixture(int32_t* freeStart = nullptr)
{
    Fixture f;
    const std::string packed = "compressed by hand\r\nsecond line\r\n";
    const int32_t plain = f.Block(RecordBytes(2, 0, "hello\r\n", 7, {-1}));
    const int32_t gap = 46 + int32_t(f.blocks.size());
    f.Gap(64);
    const int32_t packedAt = f.Block(RecordBytes(2, 1, Deflated(packed), int32_t(packed.size()), {}));
    const int32_t inner = f.Block(RecordBytes(2, 0, "inner\r\n", 7, {-1}));
    const std::string subNames = std::string("Inner\r\n") + '\0';
    const int32_t sub = f.Block(RecordBytes(1, 1, Deflated(subNames), int32_t(subNames.size()), {inner}));
    const std::string topNames = std::string("Plain\r\nPacked\r\nSub\r\n") + '\0';
    const int32_t top = f.Block(RecordBytes(1, 0, topNames, int32_t(topNames.size()), {plain, packedAt, sub}));
    const int32_t root = f.Block(dbtest::Int32(top));
    if (freeStart)
        *freeStart = gap;
    return f.Bytes(root, {{gap, 64}});
}

TEST(DbPath, HandBuiltFileReads)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("fixture.dbc");
    dbtest::WriteFile(file, BuildFixture());
    // The decoder reads the file first, so that a mistake in the fixture is not taken for one in
    // the reader.
    ASSERT_EQ(dbtest::Decode({"tree", file}).exitCode, 0);
    EXPECT_EQ(ReadText("", file), "");
    EXPECT_EQ(ReadText("plain", file), "hello\r\n");
    EXPECT_EQ(ReadText("Packed", file), "compressed by hand\r\nsecond line\r\n");
    EXPECT_EQ(ReadText("Sub", file), "Inner\r\n");
    EXPECT_EQ(ReadText("Sub" + FF + "inner", file), "inner\r\n");
}

TEST(DbPath, HandBuiltFileTakesWritesAndUsesItsFreeBlock)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("fixture.dbc");
    int32_t gap = 0;
    dbtest::WriteFile(file, BuildFixture(&gap));
    ASSERT_EQ(WriteText("Sub" + FF + "Two", "2", file), 0);
    EXPECT_EQ(ReadText("Sub", file), "Inner\r\nTwo\r\n");
    EXPECT_EQ(ReadText("Packed", file), "compressed by hand\r\nsecond line\r\n");
    // Plain's payload is 12 + 7 + 4 = 23 bytes and its block 27, so the gap starts at 46 + 27 = 73
    // and the new record lands at 77.
    EXPECT_EQ(OffsetsOf(file).at("Two"), gap + 4); // the new entry fits the listed gap
    EXPECT_EQ(dbtest::Check(file).find("overlap"), std::string::npos);
}

// ---- folder texts with other line ends ----

struct FolderTextRow {
    const char* name;
    std::string text;               // the folder's stored data
    std::vector<std::string> names; // as a string list splits it
};

class FolderLines : public ::testing::TestWithParam<FolderTextRow> {};

TEST_P(FolderLines, SplitAsAStringListAndWrittenBackWithCrLf)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("lines.dbc");
    const FolderTextRow& row = GetParam();
    Fixture f;
    // The folder gets one offset per expected name, as a folder with more names than offsets is
    // refused. The value -1 stands where no record was written.
    const int32_t folder = f.Block(
        RecordBytes(1, 0, row.text, int32_t(row.text.size()), std::vector<int32_t>(row.names.size(), -1)));
    const std::string topNames = std::string("F\r\n") + '\0';
    const int32_t top = f.Block(RecordBytes(1, 0, topNames, int32_t(topNames.size()), {folder}));
    dbtest::WriteFile(file, f.Bytes(f.Block(dbtest::Int32(top))));
    {
        // The inner scope closes the manager before the write below; a second open of the same
        // file while it lives would throw DbFileError.
        TFileManager manager(file);
        TFileManager::TOperation operation(manager);
        TFMindex topFolder(manager, nullptr, "");
        TFMindex inner(manager, &topFolder, "F");
        ASSERT_TRUE(inner.Loaded());
        std::vector<std::string> names;
        for (int i = 0; i < inner.Count(); ++i)
            names.push_back(inner.Name(i));
        EXPECT_EQ(names, row.names);
        if (!row.names.empty()) {
            EXPECT_EQ(inner.IndexOf(row.names.back()), inner.Count() - 1);
        }
    }
    // Adding a name makes the folder's text be written anew, and this is where a lone CR, a lone
    // LF and a missing last line end turn into CR LF.
    ASSERT_EQ(WriteText("F" + FF + "Added", "x", file), 0);
    std::string expected;
    for (const std::string& name : row.names)
        expected += name + "\r\n";
    EXPECT_EQ(ReadText("F", file), expected + "Added\r\n");
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

// In the two edge rows the CR is byte 15, the last of the first 16, and byte 16 is the LF in one
// and the next name's X in the other. The last row passes a length of 10 so that the bytes behind
// the zero are part of the stored text; they must not show up as a name.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderLines,
    ::testing::Values(
        FolderTextRow{"crlf_over_several_steps",
                      std::string("Alpha Entry Name One\r\nBeta Entry Name Two\r\nGamma\r\n") + '\0',
                      {"Alpha Entry Name One", "Beta Entry Name Two", "Gamma"}},
        FolderTextRow{
            "crlf_across_a_step_edge", std::string("0123456789abcde\r\nX\r\n") + '\0', {"0123456789abcde", "X"}},
        FolderTextRow{"lone_cr_at_a_step_edge", std::string("0123456789abcde\rX\r\n") + '\0', {"0123456789abcde", "X"}},
        FolderTextRow{"lone_lf_in_a_long_text",
                      std::string("0123456789abcdef0123\n0123456789abcdef\r\n") + '\0',
                      {"0123456789abcdef0123", "0123456789abcdef"}},
        FolderTextRow{"lone_cr_lf_and_empty_names", std::string("A\rB\nC\r\n\r\nD") + '\0', {"A", "B", "C", "", "D"}},
        FolderTextRow{"no_nul_no_final_line_end", "A\r\nB", {"A", "B"}},
        FolderTextRow{"data_behind_the_nul", std::string("A\r\n\0junk\r\n", 10), {"A"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- damaged records: code 2, no crash, no absurd allocation ----

struct DamageRow {
    const char* name;
    std::string record; // the payload of the only entry "E"
};

class DamagedRecord : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DamagedRecord, ReadsAsReadError)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("bad.dbc");
    platform::BoxResponder boxes;
    Fixture f;
    const int32_t e = f.Block(GetParam().record);
    const std::string names = std::string("E\r\n") + '\0';
    const int32_t top = f.Block(RecordBytes(1, 0, names, int32_t(names.size()), {e}));
    dbtest::WriteFile(file, f.Bytes(f.Block(dbtest::Int32(top))));
    const std::string before = dbtest::ReadFile(file);
    TDataBuf buf;
    EXPECT_EQ(ReadDbEntry("E", buf, file), DbReadError);
    EXPECT_TRUE(buf.IsEmpty());
    EXPECT_EQ(ReadText("E", file), "");
    EXPECT_EQ(dbtest::ReadFile(file), before);
}

// In the first two rows replace(4, 4, ...) overwrites the stored length, which follows the four
// bytes of type and coding. Elsewhere the raw length, the stream or the coding is wrong: 500 bytes
// of data with a stated length of 10 must end in an error, not in the first 10 bytes. The last row
// has 3 bytes where the head alone takes 12.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedRecord,
    ::testing::Values(
        DamageRow{"stored_length_past_the_block",
                  RecordBytes(2, 0, "abc", 3, {}).replace(4, 4, dbtest::Int32(0x7FFFFFF0))},
        DamageRow{"negative_stored_length", RecordBytes(2, 0, "abc", 3, {}).replace(4, 4, dbtest::Int32(-5))},
        DamageRow{"absurd_uncompressed_length", RecordBytes(2, 1, Deflated("abc"), 0x7FFFFFFF, {})},
        DamageRow{"uncompressed_length_too_small", RecordBytes(2, 1, Deflated(std::string(500, 'a')), 10, {})},
        DamageRow{"garbage_zlib_stream", RecordBytes(2, 1, "not zlib at all", 100, {})},
        DamageRow{"coding_three", RecordBytes(2, 3, "abc", 3, {})},
        DamageRow{"shorter_than_a_record_head", std::string("\x02\0\0", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbPath, FolderWithMoreNamesThanOffsetsIsRefused)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("bad.dbc");
    Fixture f;
    const std::string names = std::string("A\r\nB\r\nC\r\n") + '\0';
    // Three names come with one offset, so B and C have none. The folder is refused as a whole:
    // even A, which has its offset, can't be read, and an addition is turned down before it
    // changes the file.
    const int32_t folder = f.Block(RecordBytes(1, 0, names, int32_t(names.size()), {-1}));
    const std::string topNames = std::string("F\r\n") + '\0';
    const int32_t top = f.Block(RecordBytes(1, 0, topNames, int32_t(topNames.size()), {folder}));
    dbtest::WriteFile(file, f.Bytes(f.Block(dbtest::Int32(top))));
    const std::string before = dbtest::ReadFile(file);
    int code = -1;
    EXPECT_EQ(ReadText("F" + FF + "A", file, &code), "");
    EXPECT_EQ(code, DbReadError);
    EXPECT_EQ(WriteText("F" + FF + "D", "d", file), DbReadError);
    EXPECT_EQ(dbtest::ReadFile(file), before);
}

TEST(DbPath, FlippedZlibByteShowsABoxAndReadsNothing)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("Initialization", "QteMarks=> \r\nWordWrap=1\r\n", file), 0);
    const int32_t at = OffsetsOf(file).at("Initialization");
    std::string bytes = dbtest::ReadFile(file);
    // The record head is 12 bytes, so this is byte 6 of the stored stream, behind the two-byte
    // zlib header and inside the compressed data. An exclusive or with a nonzero value is sure to
    // change the byte.
    bytes[size_t(at) + 12 + 6] ^= 0x55;
    dbtest::WriteFile(file, bytes);

    platform::BoxResponder boxes;
    int code = -1;
    EXPECT_EQ(ReadText("Initialization", file, &code), "");
    EXPECT_EQ(code, DbReadError);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().caption, "Inflate Error");
    EXPECT_EQ(boxes.Last().text.rfind("Decompression Error: ", 0), 0u);
    EXPECT_EQ(boxes.Last().owner, nullptr);
    // A setting is one line of the whole text under Initialization. Written after a failed read,
    // that text would hold QteMarks alone and WordWrap would be lost, so the write has to be
    // refused.
    EXPECT_EQ(PutSetting("QteMarks", ">>", file), DbReadError);
    EXPECT_EQ(GetSetting("WordWrap", "default", file), "default");
    EXPECT_EQ(dbtest::ReadFile(file), bytes); // nothing written back
}

// A free list that holds a record the write walks through would hand out
// live data: the write is refused before anything is written; reads go on.
TEST(DbPath, FreeListOverAFolderOnTheWayRefusesTheWrite)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("Box" + FF + "A", "a", file), 0);
    std::string bytes = dbtest::ReadFile(file);
    const int32_t box = OffsetsOf(file).at("Box");
    const int32_t end = dbtest::Int32At(bytes, 42);
    // The new free list has one block. Its start is box - 4, since free blocks are counted from
    // their length field, and its size is read from that field. Everything before the end position
    // stays as written.
    bytes = bytes.substr(0, size_t(end)) + dbtest::Int32(1) + dbtest::Int32(box - 4) +
        dbtest::Int32(dbtest::Int32At(bytes, size_t(box) - 4));
    dbtest::WriteFile(file, bytes);
    EXPECT_THROW(WriteText("Box" + FF + "B", "b", file), platform::DbFileError);
    EXPECT_EQ(dbtest::ReadFile(file), bytes);
    EXPECT_EQ(ReadText("Box" + FF + "A", file), "a\r\n");
}

TEST(DbPath, SecondOpenDuringAnOperationThrows)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    ASSERT_EQ(WriteText("A", "a", file), 0);
    TFileManager holder(file);
    TDataBuf buf;
    EXPECT_THROW(ReadDbEntry("A", buf, file), platform::DbFileError);
    EXPECT_THROW(WriteDbEntry("A", &buf, file), platform::DbFileError);
}

// ---- name lookup in a folder of many names ----

struct LookupRow {
    const char* name;
    std::vector<std::string> extra; // appended behind forty numbered names
    std::string asked;
    int index; // -1: absent
};

std::vector<std::string> NumberedNames(const std::vector<std::string>& extra)
{
    std::vector<std::string> names;
    // The forty names get the indexes 0 to 39, so "Message 1033" is at 32 and the first extra name
    // at 40.
    for (int i = 1; i <= 40; ++i)
        names.push_back("Message " + std::to_string(1000 + i));
    names.insert(names.end(), extra.begin(), extra.end());
    return names;
}

// The names written as the top folder of a new file; the commit's code.
int WriteTopNames(const std::string& file, const std::vector<std::string>& names)
{
    TFileManager manager(file);
    TFileManager::TOperation operation(manager);
    TFMindex folder(manager, nullptr, "");
    for (const std::string& name : names)
        folder.Add(name, -1);
    folder.SaveFolder();
    return operation.Finish();
}

class FolderLookup : public ::testing::TestWithParam<LookupRow> {};

// Searches the folder as it was built in memory, neither saved nor read back. The two tests after
// it put the same rows through a file, without and with the cache, so all three ways of searching
// must agree on the index.
TEST_P(FolderLookup, FindsTheFirstNameEqualWithoutRegardToCase)
{
    dbtest::Scratch dir;
    TFileManager manager(dir.File("lookup.dbc"));
    TFileManager::TOperation operation(manager);
    TFMindex folder(manager, nullptr, "");
    for (const std::string& name : NumberedNames(GetParam().extra))
        folder.Add(name, -1);
    EXPECT_EQ(folder.IndexOf(GetParam().asked), GetParam().index);
}

TEST_P(FolderLookup, FindsTheSameInAFolderReadForOneLookup)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("lookup.dbc");
    ASSERT_EQ(WriteTopNames(file, NumberedNames(GetParam().extra)), DbOk);
    // Without the cache the names are read and searched as they lie.
    core::SetFolderCache(false);
    TFileManager manager(file);
    TFileManager::TOperation operation(manager);
    TFMindex folder(manager, nullptr, "");
    EXPECT_EQ(folder.IndexOf(GetParam().asked), GetParam().index);
    EXPECT_EQ(folder.Count(), int(NumberedNames(GetParam().extra).size()));
    // The checks above are EXPECTs so that this line is reached after a failure; an ASSERT would
    // return early and leave the cache off for later tests.
    core::SetFolderCache(true);
}

TEST_P(FolderLookup, FindsTheSameInACachedFolderLookedUpAgain)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("lookup.dbc");
    ASSERT_EQ(WriteTopNames(file, NumberedNames(GetParam().extra)), DbOk);
    // Empties the cache for this file so that the first pass has to read the folder from disk,
    // whatever the write left behind.
    core::WipeFolderCache(file);
    // The first lookup scans the names as read, the later ones use the slots.
    for (int pass = 0; pass < 3; ++pass) {
        TFileManager manager(file);
        TFileManager::TOperation operation(manager);
        TFMindex folder(manager, nullptr, "");
        EXPECT_EQ(folder.IndexOf(GetParam().asked), GetParam().index) << "pass " << pass;
        if (GetParam().index >= 0) {
            EXPECT_TRUE(platform::SameName(folder.Name(GetParam().index), GetParam().asked)) << "pass " << pass;
        }
    }
}

// The absent rows are near misses: "Message 103" begins ten of the stored names, and the row
// across a line end asks for bytes that lie in the joined text but span two names. Latin-1
// capitals differ from their small letters by 0x20, as 0xC9 and 0xE9 do. 0xD7 and 0xF7 are the
// same distance apart but are the multiplication and division signs, so they must not match. Of
// two equal names the first wins, here at 40.
INSTANTIATE_TEST_SUITE_P(
    Rows, FolderLookup,
    ::testing::Values(LookupRow{"as_stored", {}, "Message 1033", 32}, LookupRow{"other_case", {}, "mESSAGE 1033", 32},
                      LookupRow{"first_name", {}, "message 1001", 0}, LookupRow{"last_name", {}, "Message 1040", 39},
                      LookupRow{"absent", {}, "Message 1041", -1}, LookupRow{"prefix_of_a_name", {}, "Message 103", -1},
                      LookupRow{"suffix_of_a_name", {}, "essage 1033", -1},
                      LookupRow{"across_a_line_end", {}, "1033\r\nMessage 1034", -1},
                      LookupRow{"latin1_capitals", {"\xC9t\xE9 \xC0 1", "z"}, "\xE9T\xC9 \xE0 1", 40},
                      LookupRow{"first_of_two_equal", {"Twin Name", "TWIN NAME"}, "twin name", 40},
                      LookupRow{"empty_name", {"", "after"}, "", 40},
                      LookupRow{"short_name_at_the_end", {"x", "y"}, "Y", 41},
                      LookupRow{"multiplication_sign_is_no_capital", {"a\xD7", "b"}, "a\xF7", -1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
