// A secret rewritten through the wiping write path leaves no readable copy
// in the file's free space, while the file stays whole.
#include <gtest/gtest.h>

#include <zlib.h>

#include "core/FileMan.h"
#include "dbtest.h"

using namespace core;

namespace {

const std::string OldValue = "ProxyPswd=Clear-0ld-Secret-7731";

// Every offset of the file is tried as the start of a zlib stream; true when
// one inflates (even partly) to text holding needle.
bool AnyStreamHolds(const std::string& bytes, const std::string& needle)
{
    std::vector<unsigned char> out(1 << 16);
    for (size_t at = 0; at + 2 <= bytes.size(); ++at) {
        const auto b0 = static_cast<unsigned char>(bytes[at]);
        const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
        if ((b0 & 0x0F) != 8 || ((b0 << 8) | b1) % 31 != 0)
            continue; // no zlib header here
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            continue;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        z.avail_in = static_cast<uInt>(bytes.size() - at);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_SYNC_FLUSH);
        const std::string text(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        inflateEnd(&z);
        if (text.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

void SeedClear(const std::string& file)
{
    platform::TStringList other("A=1\r\nB=2\r\n");
    ASSERT_EQ(WriteDbStrings("Other" "\xFF" "Lines", &other, file), 0);
    platform::TStringList info("ProxyHost=proxy.example\r\n" + OldValue + "\r\nProxyUser=me\r\n");
    ASSERT_EQ(WriteDbStrings("Http Info", &info, file), 0);
    platform::TStringList after("Z=9\r\n");
    ASSERT_EQ(WriteDbStrings("After", &after, file), 0);
    ASSERT_TRUE(AnyStreamHolds(dbtest::ReadFile(file), OldValue));
}

const std::string NewText = "ProxyHost=proxy.example\r\nProxyPswd=p1:0123456789abcdef\r\nProxyUser=me\r\n";

void ExpectAllReadBack(const std::string& file)
{
    EXPECT_EQ(dbtest::Check(file), "ok\n");
    platform::TStringList list;
    EXPECT_EQ(ReadDbStrings(list, "Http Info", file), 0);
    EXPECT_EQ(list.Text(), NewText);
    EXPECT_EQ(ReadDbStrings(list, "Other" "\xFF" "Lines", file), 0);
    EXPECT_EQ(list.Text(), "A=1\r\nB=2\r\n");
    EXPECT_EQ(ReadDbStrings(list, "After", file), 0);
    EXPECT_EQ(list.Text(), "Z=9\r\n");
}

TEST(SecretWipe, RewrittenPasswordLeavesNoStreamWithTheOldValue)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("LW.dbc");
    SeedClear(file);
    platform::TStringList guarded(NewText);
    ASSERT_EQ(WriteDbSecretStrings("Http Info", &guarded, file), 0);
    EXPECT_FALSE(AnyStreamHolds(dbtest::ReadFile(file), OldValue));
    ExpectAllReadBack(file);
    // The file takes further writes into the wiped space.
    platform::TStringList more("M=1\r\n");
    ASSERT_EQ(WriteDbStrings("More", &more, file), 0);
    ExpectAllReadBack(file);
}

TEST(SecretWipe, ADeletedSecretIsWipedToo)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("LW.dbc");
    SeedClear(file);
    ASSERT_EQ(WriteDbSecretStrings("Http Info", nullptr, file), 0);
    EXPECT_FALSE(AnyStreamHolds(dbtest::ReadFile(file), OldValue));
    EXPECT_EQ(dbtest::Check(file), "ok\n");
    platform::TStringList list;
    EXPECT_EQ(ReadDbStrings(list, "After", file), 0);
    EXPECT_EQ(list.Text(), "Z=9\r\n");
}

// Ordinary writes keep their cost: nothing is overwritten for them, which
// also shows the scan finds a copy left in free space.
TEST(SecretWipe, OrdinaryRewriteLeavesFreeSpaceAsItWas)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("LW.dbc");
    SeedClear(file);
    platform::TStringList plain(NewText);
    ASSERT_EQ(WriteDbStrings("Http Info", &plain, file), 0);
    EXPECT_TRUE(AnyStreamHolds(dbtest::ReadFile(file), OldValue));
    ExpectAllReadBack(file);
}

} // namespace
