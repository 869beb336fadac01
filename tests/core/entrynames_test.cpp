// The one rule for new and renamed message entry names: a name the folder
// holds moves on by one second until it is free. And the readers of an
// entry name's marks and fields.
#include <gtest/gtest.h>

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FileManBlocks.h"
#include "dbtest.h"

using platform::TStringList;

namespace {

const std::string kRest = " ->\xA9S\xAD"
                          "a@x\xAD"
                          "s\xAD"
                          "12";

struct NextRow {
    const char* name;
    std::string from;
    std::string to;
};

class NextSecond : public ::testing::TestWithParam<NextRow> {};

TEST_P(NextSecond, MovesOnlyTheDigits) { EXPECT_EQ(core::NextSecondName(GetParam().from), GetParam().to); }

INSTANTIATE_TEST_SUITE_P(
    Rows, NextSecond,
    ::testing::Values(NextRow{"plain_second", "2026-03-14 09:26:58" + kRest, "2026-03-14 09:26:59" + kRest},
                      NextRow{"new_minute", "2026-03-14 09:26:59" + kRest, "2026-03-14 09:27:00" + kRest},
                      NextRow{"new_year", "2026-12-31 23:59:59" + kRest, "2027-01-01 00:00:00" + kRest},
                      NextRow{"leap_day", "2024-02-28 23:59:59" + kRest, "2024-02-29 00:00:00" + kRest},
                      NextRow{"no_leap_day_in_2100", "2100-02-28 23:59:59" + kRest, "2100-03-01 00:00:00" + kRest},
                      NextRow{"daylight_saving_night_has_no_gap", "2026-03-29 01:59:59" + kRest,
                              "2026-03-29 02:00:00" + kRest},
                      NextRow{"last_year_there_is", "9999-12-31 23:59:59" + kRest, ""},
                      NextRow{"legacy_name", "no date here", ""},
                      NextRow{"impossible_date", "2026-02-30 10:00:00" + kRest, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct FreeRow {
    const char* name;
    std::vector<std::string> taken;
    std::string wanted;
    std::string got;
};

class FreeName : public ::testing::TestWithParam<FreeRow> {};

TEST_P(FreeName, NeverATakenName)
{
    TStringList taken;
    for (const std::string& t : GetParam().taken)
        taken.Add(t);
    EXPECT_EQ(core::FreeEntryName(taken, GetParam().wanted), GetParam().got);
}

const std::string kA = "2026-03-14 09:26:58" + kRest;
const std::string kB = "2026-03-14 09:26:59" + kRest;
const std::string kC = "2026-03-14 09:27:00" + kRest;

INSTANTIATE_TEST_SUITE_P(Rows, FreeName,
                         ::testing::Values(FreeRow{"free_name_stays", {kB}, kA, kA},
                                           FreeRow{"taken_moves_one_second", {kA}, kA, kB},
                                           FreeRow{"moves_past_a_run", {kA, kB}, kA, kC},
                                           FreeRow{"taken_in_other_case",
                                                   {"2026-03-14 09:26:58 ->\xA9s\xAD"
                                                    "A@X\xAD"
                                                    "S\xAD"
                                                    "12"},
                                                   kA,
                                                   kB},
                                           FreeRow{"legacy_name_taken_has_no_free_name", {"old one"}, "old one", ""},
                                           FreeRow{"legacy_name_free", {}, "old one", "old one"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EntryNames, FreeNameInAStoredFolder)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    TStringList text("x");
    ASSERT_EQ(core::WriteDbStrings("Mailboxes\xFF"
                                   "box\xFF" +
                                       kA,
                                   &text, file),
              0);
    EXPECT_EQ(core::FreeEntryNameIn("Mailboxes\xFF"
                                    "box",
                                    kA, file),
              kB);
    EXPECT_EQ(core::FreeEntryNameIn("Mailboxes\xFF"
                                    "other",
                                    kA, file),
              kA);
    EXPECT_TRUE(core::EntryPresent("Mailboxes\xFF"
                                   "box\xFF" +
                                       kA,
                                   file));
    EXPECT_FALSE(core::EntryPresent("Mailboxes\xFF"
                                    "box\xFF" +
                                        kB,
                                    file));
    EXPECT_FALSE(core::EntryPresent("Mailboxes\xFF"
                                    "other\xFF" +
                                        kA,
                                    file));
}

// The same rows stored: the name is found in the folder that the one write
// reads, and the decoder sees the entry under that name, the others intact.
TEST_P(FreeName, StoredUnderTheFreeNameInOneWrite)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    const std::string box = "Mailboxes\xFF"
                            "box";
    TStringList old("old");
    for (const std::string& n : GetParam().taken)
        ASSERT_EQ(core::WriteDbStrings(box + "\xFF" + n, &old, file), 0);
    TStringList text("new text");
    std::string written;
    const int code = core::WriteDbStringsUnderFreeName(box, GetParam().wanted, text, file, written);
    EXPECT_EQ(code, GetParam().got.empty() ? core::DbNameTaken : 0);
    EXPECT_EQ(written, GetParam().got);
    if (code == 0) {
        EXPECT_EQ(dbtest::Decode({"get", file, "Mailboxes", "box", written}).out, "new text\r\n");
    }
    for (const std::string& n : GetParam().taken)
        EXPECT_EQ(dbtest::Decode({"get", file, "Mailboxes", "box", n}).out, "old\r\n") << n;
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

TEST(EntryNames, UnstorableNameWritesNothing)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("t.dbc");
    TStringList text("new text");
    std::string written;
    EXPECT_EQ(core::WriteDbStringsUnderFreeName("Mailboxes\xFF"
                                                "box",
                                                "line\r\nbreak", text, file, written),
              core::DbWriteError);
    EXPECT_EQ(dbtest::Tree(file).find("box"), std::string::npos);
}

const std::string kSent = "2026-03-14 09:26:58 ->\xA9S\xAD"
                          "a@x\xAD"
                          "s\xAD"
                          "12";
const std::string kReceived = "2026-03-14 09:26:58 <-\xA8N\xAD"
                              "b@y\xAD"
                              "Re: hi\xAD"
                              "40";

struct MarkRow {
    const char* name;
    std::string entry;
    bool hasMark;
    bool incoming;
    bool holdsMark;
};

class DirectionMark : public ::testing::TestWithParam<MarkRow> {};

TEST_P(DirectionMark, ReadsTheMarkInItsPlace)
{
    EXPECT_EQ(core::HasDirectionMark(GetParam().entry), GetParam().hasMark);
    EXPECT_EQ(core::IsIncomingName(GetParam().entry), GetParam().incoming);
    EXPECT_EQ(core::HoldsDirectionMark(GetParam().entry), GetParam().holdsMark);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DirectionMark,
    ::testing::Values(MarkRow{"sent", kSent, true, false, true}, MarkRow{"received", kReceived, true, true, true},
                      MarkRow{"legacy_name", "2026-03-14 09:26:58 joe subject", false, false, false},
                      MarkRow{"cut_before_the_mark", "2026-03-14 09:26:58 ->", false, false, false},
                      MarkRow{"mark_out_of_place", "note \xA8 here", false, false, true},
                      MarkRow{"empty", "", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryNames, FieldsCaptionAndShortName)
{
    EXPECT_EQ(core::EntryNameField(1, kSent), "a@x");
    EXPECT_EQ(core::EntryNameField(2, kReceived), "Re: hi");
    EXPECT_EQ(core::EntryCaptionText(kReceived, '\xA8'), "2026-03-14 09:26:58 <- N b@y Re: hi ");
    EXPECT_EQ(core::EntryCaptionText(kSent, '\xA9'), "2026-03-14 09:26:58 -> S a@x s ");
    EXPECT_EQ(core::ShortQueueName(kSent), "2026-03-14 09:26:58 ->    a@x    s    ");
}

} // namespace
