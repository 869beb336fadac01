// The main window's pure helpers: placement, the stored day numbers, log
// masking, entry-name seconds and the log date stamp.
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainMessages.h"
#include "workspace/main/Placement.h"

#include "core/EntryNames.h"

#include <gtest/gtest.h>

using workspace::ClampPlacement;
using workspace::TPlacement;

// One case of the placement table. The stored text and the screen size go in, and expected holds
// left, top, width and height in that order. The name becomes part of the gtest test name, so it
// has to be unique in the table and made of letters, digits and underscores only.
struct PlacementRow {
    const char* name;
    const char* text;
    int screenWidth, screenHeight;
    TPlacement expected;
};

class Placement : public testing::TestWithParam<PlacementRow> {};

// The upper limit is applied before the floor of -1. For "10,20,5000,5000" the size is cut to 1024
// by 768, left becomes 1024 - 1024 = 0, and top would go below zero, so it ends at -1.
TEST_P(Placement, ClampsToTheScreen)
{
    const PlacementRow& row = GetParam();
    const TPlacement p = ClampPlacement(row.text, row.screenWidth, row.screenHeight);
    EXPECT_EQ(p.left, row.expected.left);
    EXPECT_EQ(p.top, row.expected.top);
    EXPECT_EQ(p.width, row.expected.width);
    EXPECT_EQ(p.height, row.expected.height);
}

// Empty fields are skipped, not read as zero: "10,,20,300,200" gives 10, 20, 300, 200. A field
// that is no number keeps its place and takes its default, so "10,x,300,200" loses only top. A
// window past the right edge moves to 1024 - 300 = 724. Downwards the limit is tighter than the
// screen: 768 - 200 would allow 568, but the row expects 540.
INSTANTIATE_TEST_SUITE_P(
    Rows, Placement,
    testing::Values(PlacementRow{"no_key_default", "", 1024, 768, {-1, -1, 565, 350}},
                    PlacementRow{"huge_on_1024x768", "10,20,5000,5000", 1024, 768, {0, -1, 1024, 768}},
                    PlacementRow{"only_commas", ",,,", 1024, 768, {-1, -1, 565, 350}},
                    PlacementRow{"not_a_number", "abc", 1024, 768, {-1, -1, 565, 350}},
                    PlacementRow{"empty_field_shifts", "10,,20,300,200", 1024, 768, {10, 20, 300, 200}},
                    PlacementRow{"one_bad_field_keeps_others", "10,x,300,200", 1024, 768, {10, -1, 300, 200}},
                    PlacementRow{"off_right_edge", "900,100,300,200", 1024, 768, {724, 100, 300, 200}},
                    PlacementRow{"into_taskbar", "10,700,300,200", 1024, 768, {10, 540, 300, 200}},
                    PlacementRow{"far_left_floored", "-500,-500,300,200", 1024, 768, {-1, -1, 300, 200}},
                    PlacementRow{"blanks_and_plus", " 5 ,+6, 300 ,200", 1024, 768, {5, 6, 300, 200}}),
    [](const testing::TestParamInfo<PlacementRow>& info) { return std::string(info.param.name); });

TEST(WindowState, OnlyTheThreeStatesRead)
{
    EXPECT_EQ(workspace::WindowStateValue(0), 0);
    EXPECT_EQ(workspace::WindowStateValue(1), 1);
    EXPECT_EQ(workspace::WindowStateValue(2), 2);
    // Numbers outside 0 to 2, on either side, fall back to 0.
    EXPECT_EQ(workspace::WindowStateValue(3), 0);
    EXPECT_EQ(workspace::WindowStateValue(-1), 0);
}

struct DaysRow {
    const char* name;
    const char* text;
    double value;
};

class StoredDays : public testing::TestWithParam<DaysRow> {};

TEST_P(StoredDays, ReadBack) { EXPECT_DOUBLE_EQ(workspace::ReadDays(GetParam().text), GetParam().value); }

// The whole text has to be a number once outer blanks are gone. "45000.5x" therefore reads as 0,
// which stands for never, and not as the 45000.5 it starts with.
INSTANTIATE_TEST_SUITE_P(Rows, StoredDays,
                         testing::Values(DaysRow{"c_locale", "45000.46875", 45000.46875},
                                         DaysRow{"integer", "45000", 45000}, DaysRow{"blanks", " 45000.5 ", 45000.5},
                                         DaysRow{"empty_is_never", "", 0}, DaysRow{"garbage_is_never", "12:30", 0},
                                         DaysRow{"trailing_junk_is_never", "45000.5x", 0}),
                         [](const testing::TestParamInfo<DaysRow>& info) { return std::string(info.param.name); });

// The rows above run as Rows/StoredDays, so this plain test can use the bare suite name without
// mixing two fixture classes in one suite.
TEST(StoredDays, WrittenWithFifteenDigitsAndAPoint)
{
    EXPECT_EQ(workspace::FormatDays(45000.5), "45000.5");
    // Five digits before the point leave ten after it, so the remaining threes are cut; the
    // 45000.5 above shows that no zeros are padded on.
    EXPECT_EQ(workspace::FormatDays(46095.3958333333333), "46095.3958333333");
    EXPECT_DOUBLE_EQ(workspace::ReadDays(workspace::FormatDays(46095.25)), 46095.25);
}

struct MaskRow {
    const char* name;
    const char* line;
    const char* stored;
};

class LogMask : public testing::TestWithParam<MaskRow> {};

TEST_P(LogMask, HidesArguments) { EXPECT_EQ(workspace::MaskLogSecrets(GetParam().line), GetParam().stored); }

// The command word keeps its case, and whatever follows it becomes eight stars whatever its
// length, the user name of APOP and the mechanism of AUTH included. The word must end at a blank,
// which spares PASSWORD, and an argument must follow. A "C: " mark is stepped over, while "S: "
// lines stay whole.
INSTANTIATE_TEST_SUITE_P(Rows, LogMask,
                         testing::Values(MaskRow{"pass", "PASS hunter2", "PASS ********"},
                                         MaskRow{"lower_case", "pass hunter2", "pass ********"},
                                         MaskRow{"apop", "APOP bob c4c9334bac560ecc979e58001b3e22fb", "APOP ********"},
                                         MaskRow{"auth", "AUTH PLAIN AGJvYgBodW50ZXIy", "AUTH ********"},
                                         MaskRow{"user_kept", "USER bob", "USER bob"},
                                         MaskRow{"password_word_kept", "PASSWORD reset", "PASSWORD reset"},
                                         MaskRow{"bare_command_kept", "PASS ", "PASS "},
                                         MaskRow{"server_reply_kept", "+OK pass accepted", "+OK pass accepted"},
                                         MaskRow{"client_marked_pass", "C: PASS hunter2", "C: PASS ********"},
                                         MaskRow{"client_marked_lower_case", "c: pass hunter2", "c: pass ********"},
                                         MaskRow{"client_marked_auth", "C: AUTH PLAIN AGJvYgBodW50ZXIy",
                                                 "C: AUTH ********"},
                                         MaskRow{"client_marked_user_kept", "C: USER bob", "C: USER bob"},
                                         MaskRow{"server_marked_kept", "S: PASS hunter2", "S: PASS hunter2"}),
                         [](const testing::TestParamInfo<MaskRow>& info) { return std::string(info.param.name); });

TEST(EntryNames, NextSecondRollsOver)
{
    // The literal is split because a hex escape takes in every hex digit after it: "\xAD" directly
    // followed by "a" or "12" would be read as one longer escape.
    const std::string rest = "<-\xA8N\xAD"
                             "a@b\xAD"
                             "s\xAD"
                             "12";
    EXPECT_EQ(core::NextSecondName("2026-03-14 09:26:58 " + rest), "2026-03-14 09:26:59 " + rest);
    EXPECT_EQ(core::NextSecondName("2026-12-31 23:59:59 " + rest), "2027-01-01 00:00:00 " + rest);
    // A zone's spring gap moves nothing but the digits.
    EXPECT_EQ(core::NextSecondName("2026-03-29 01:59:59 " + rest), "2026-03-29 02:00:00 " + rest);
    // Without a leading date the result is empty, not the name unchanged.
    EXPECT_EQ(core::NextSecondName("no date here"), "");
}

TEST(DateStamp, EnglishNamesWhateverTheLocale)
{
    // Day and hour are padded to two digits. The names are fixed English text, so a stamp built
    // from the machine's locale would fail here on a non-English system.
    EXPECT_EQ(workspace::DateStamp(QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7))), "Mar 14, 2026 09:05:07 (Sat)");
    EXPECT_EQ(workspace::DateStamp(QDateTime(QDate(2025, 12, 1), QTime(23, 0, 0))), "Dec 01, 2025 23:00:00 (Mon)");
}
