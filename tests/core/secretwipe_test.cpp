// A secret rewritten through the wiping write path leaves no readable copy
// in the file's free space, while the file stays whole.
#include <gtest/gtest.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "dbtest.h"
#include "tests/common/ZlibScan.h"

using namespace core;

namespace {

// Each test seeds a scratch database with three entries, changes "Http Info", then searches the
// raw file bytes for the old password line. SeedClear proves that the search finds the line before
// the change, so a later miss means the bytes are gone. ExpectAllReadBack then checks that the
// file and the neighbouring entries survived.
const std::string OldValue = "ProxyPswd=Clear-0ld-Secret-7731";

// Callers pass the whole OldValue line as the needle. NewText also contains "ProxyPswd=", so a
// search for the key alone would still match after the rewrite.
bool AnyStreamHolds(const std::string& bytes, const std::string& needle)
{
    return testutil::AnyZlibStreamHolds(bytes, needle);
}

void SeedClear(const std::string& file)
{
    platform::TStringList other("A=1\r\nB=2\r\n");
    ASSERT_EQ(WriteDbStrings("Other"
                             "\xFF"
                             "Lines",
                             &other, file),
              0);
    // Written between two other entries, so the space it later gives up has neighbours that a wipe
    // reaching too far could damage.
    platform::TStringList info("ProxyHost=proxy.example\r\n" + OldValue + "\r\nProxyUser=me\r\n");
    ASSERT_EQ(WriteDbStrings("Http Info", &info, file), 0);
    platform::TStringList after("Z=9\r\n");
    ASSERT_EQ(WriteDbStrings("After", &after, file), 0);
    ASSERT_TRUE(AnyStreamHolds(dbtest::ReadFile(file), OldValue));
}

// The host and user lines match the seeded ones; just the password line differs.
const std::string NewText = "ProxyHost=proxy.example\r\nProxyPswd=p1:0123456789abcdef\r\nProxyUser=me\r\n";

void ExpectAllReadBack(const std::string& file)
{
    EXPECT_EQ(dbtest::Check(file), "ok\n");
    platform::TStringList list;
    // One list serves all three reads, and the exact comparisons hold only if each read replaces
    // the previous content.
    EXPECT_EQ(ReadDbStrings(list, "Http Info", file), 0);
    EXPECT_EQ(list.Text(), NewText);
    EXPECT_EQ(ReadDbStrings(list,
                            "Other"
                            "\xFF"
                            "Lines",
                            file),
              0);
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
    // A null list deletes the entry, so ExpectAllReadBack, which expects NewText there, does not
    // fit this case.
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
