// The settings list in "Initialization": lookups, replacement, removal, and
// the refusals that keep one setting from injecting others.
#include <gtest/gtest.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "dbtest.h"
#include "platform/ProgramPaths.h"

using namespace core;

namespace {

// The tests seed the "Initialization" entry as plain text, call PutSetting or GetSetting, and
// compare the returned code, the value or the complete list text. Two row tables cover the single
// calls, each row on its own scratch file. The last two tests chain calls: one removes a setting
// it has stored, the other leaves out the file argument and so depends on the process-wide program
// path being set first.
std::string Lines(const std::string& file)
{
    platform::TStringList list;
    ReadDbStrings(list, "Initialization", file);
    return list.Text();
}

// Writes the text directly instead of going through PutSetting, so rows can start from lists
// PutSetting would not build, such as "QteMarks=" with no value or "WordWrap" with no equals sign.
void Seed(const std::string& file, const std::string& text)
{
    platform::TStringList list(text);
    ASSERT_EQ(WriteDbStrings("Initialization", &list, file), 0);
}

struct PutRow {
    const char* name;
    std::string seed;
    std::string key, value;
    int code;
    // The full list text, so a row also catches changes to lines other than the one addressed.
    // Refused rows repeat the seed here.
    std::string after;
};

class PutSettingRows : public ::testing::TestWithParam<PutRow> {};

TEST_P(PutSettingRows, ListAfterwards)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("LW.dbc");
    const PutRow& row = GetParam();
    Seed(file, row.seed);
    EXPECT_EQ(PutSetting(row.key, row.value, file), row.code);
    EXPECT_EQ(Lines(file), row.after);
}

const std::string Base = "QteMarks=>>\r\nWordWrap=1\r\n";

// Names match without regard to case, and the first match is replaced where it stands: putting A=3
// into "A=1, a=2" gives "A=3, a=2". The row with a NUL passes the length 3 because a string built
// from the bare literal would end at "a" and be accepted.
INSTANTIATE_TEST_SUITE_P(
    Rows, PutSettingRows,
    ::testing::Values(
        PutRow{"new_name_is_appended", Base, "FontSize", "10", 0, Base + "FontSize=10\r\n"},
        PutRow{"other_case_replaced_in_new_spelling", Base, "wordwrap", "0", 0, "QteMarks=>>\r\nwordwrap=0\r\n"},
        PutRow{"empty_value_removes_the_line", Base, "QteMarks", "", 0, "WordWrap=1\r\n"},
        PutRow{"empty_value_of_missing_name_keeps_list", Base, "Nope", "", 0, Base},
        PutRow{"only_the_first_match_changes", "A=1\r\na=2\r\n", "A", "3", 0, "A=3\r\na=2\r\n"},
        PutRow{"line_without_equals_never_matches", "WordWrap\r\n", "WordWrap", "1", 0, "WordWrap\r\nWordWrap=1\r\n"},
        PutRow{"value_with_cr_refused", Base, "QteMarks", "a\rb", DbWriteError, Base},
        PutRow{"value_with_lf_injecting_a_line_refused", Base, "QteMarks", "x\nWordWrap=0", DbWriteError, Base},
        PutRow{"value_with_nul_refused", Base, "QteMarks", std::string("a\0b", 3), DbWriteError, Base},
        PutRow{"name_with_equals_refused", Base, "Word=Wrap", "1", DbWriteError, Base},
        PutRow{"name_with_lf_refused", Base, "A\nB", "1", DbWriteError, Base},
        PutRow{"value_may_hold_equals", Base, "Url", "a=b", 0, Base + "Url=a=b\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct GetRow {
    const char* name;
    std::string seed, key, fallback, value;
};

class GetSettingRows : public ::testing::TestWithParam<GetRow> {};

TEST_P(GetSettingRows, Value)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("LW.dbc");
    Seed(file, GetParam().seed);
    EXPECT_EQ(GetSetting(GetParam().key, GetParam().fallback, file), GetParam().value);
}

// The value is everything after the first equals sign, blanks included: "Url=a=b" yields "a=b". An
// empty value counts as missing and yields the fallback.
INSTANTIATE_TEST_SUITE_P(Rows, GetSettingRows,
                         ::testing::Values(GetRow{"found", Base, "WordWrap", "0", "1"},
                                           GetRow{"case_ignored", Base, "QTEMARKS", "> ", ">>"},
                                           GetRow{"missing_gives_default", Base, "StatsMinUpdates", "60", "60"},
                                           GetRow{"empty_value_gives_default", "QteMarks=\r\n", "QteMarks", "> ", "> "},
                                           GetRow{"rest_of_line_after_first_equals", "Url=a=b\r\n", "Url", "", "a=b"},
                                           GetRow{"prefix_is_no_match", "WordWrapShowBox=1\r\n", "WordWrap", "d", "d"},
                                           GetRow{"trailing_blank_kept", "QteMarks=> \r\n", "QteMarks", "x", "> "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, RemovedQteMarksReadsAsTheDefault)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("LW.dbc");
    ASSERT_EQ(PutSetting("QteMarks", ">>", file), 0); // a missing file is created
    EXPECT_EQ(GetSetting("QteMarks", "> ", file), ">>");
    ASSERT_EQ(PutSetting("QteMarks", "", file), 0);
    // The fallback differs from the stored ">>", so this fails if the old line is still there.
    EXPECT_EQ(GetSetting("QteMarks", "> ", file), "> ");
}

TEST(Settings, DefaultFileIsTheMainDatabase)
{
    dbtest::Scratch dir;
    // Set the path, then call InitVersion, then read the derived names; the tests of those names
    // use the same order.
    platform::InitProgramPaths(dir.File("LW"));
    InitVersion();
    ASSERT_EQ(MainDbFile(), dir.File("LW.dbc"));
    EXPECT_EQ(GetSetting("WordWrap", "d"), "d");
    // Must stand before the PutSetting below, which creates the file. It shows that a lookup alone
    // does not.
    EXPECT_FALSE(dbtest::Exists(MainDbFile()));
    ASSERT_EQ(PutSetting("WordWrap", "0"), 0);
    // Naming the file explicitly proves that the write without a file argument landed in the main
    // database.
    EXPECT_EQ(GetSetting("WordWrap", "d", dir.File("LW.dbc")), "0");
}

} // namespace
