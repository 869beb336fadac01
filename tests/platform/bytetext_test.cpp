// The one prefix test and the trims of 8-bit text.
#include "platform/ByteText.h"

#include <gtest/gtest.h>

namespace {

struct TrimRow {
    const char* name;
    std::string text;
    // A set of bytes, not a sequence: with blank, tab and CR named, " \t42\r" loses them in
    // whatever order they stand and leaves "42".
    std::string chars;
    std::string expected;
};

class TrimmedOfTest : public testing::TestWithParam<TrimRow> {};

TEST_P(TrimmedOfTest, BothEnds)
{
    EXPECT_EQ(platform::TrimmedOf(GetParam().text, GetParam().chars), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrimmedOfTest,
                         testing::Values(TrimRow{"blanks_only", "  Home  ", " ", "Home"},
                                         TrimRow{"tab_kept_when_not_named", "\tHome ", " ", "\tHome"},
                                         TrimRow{"all_trimmed_is_empty", "   ", " ", ""},
                                         TrimRow{"header_value_with_cr", " \t42\r", " \t\r", "42"},
                                         TrimRow{"inside_kept", " a b ", " ", "a b"}),
                         [](const testing::TestParamInfo<TrimRow>& info) { return std::string(info.param.name); });

TEST(TrimText, ControlsAndBlanksAtBothEnds)
{
    EXPECT_EQ(platform::TrimText("\x01\t x y\r\n "), "x y");
    // Where char is signed, 0xA0 is negative, so a plain comparison with the blank would wrongly
    // strip it.
    EXPECT_EQ(platform::TrimText("\xA0x\xA0"), "\xA0x\xA0"); // 8-bit bytes are text
    EXPECT_EQ(platform::TrimText(""), "");
}

// The leading blank and tab have to survive here, and a text of blanks alone must end up empty
// without the scan running past its start.
TEST(TrimRightText, ControlsAndBlanksAtTheEndOnly)
{
    EXPECT_EQ(platform::TrimRightText(" \tx y \r\n\x01"), " \tx y");
    EXPECT_EQ(platform::TrimRightText("x\xA0"), "x\xA0");
    EXPECT_EQ(platform::TrimRightText(" \r\n"), "");
}

// Unlike TrimText, this one keeps \x01, so the two cannot be swapped for each other.
TEST(TrimSpaces, WhiteSpaceOnlyNotOtherControls)
{
    EXPECT_EQ(platform::TrimSpaces(" \t\v\f42\r\n"), "42");
    EXPECT_EQ(platform::TrimSpaces("\x01x\x01"), "\x01x\x01");
    EXPECT_EQ(platform::TrimSpaces("\n"), "");
}

// Case matters here, in contrast to BeginsWithName. A text shorter than the prefix is no match.
TEST(BeginsWith, CaseCountsAndEmptyPrefixMatches)
{
    EXPECT_TRUE(platform::BeginsWith("Word-Wrap: 72", "Word-Wrap: "));
    EXPECT_FALSE(platform::BeginsWith("word-wrap: 72", "Word-Wrap: "));
    EXPECT_FALSE(platform::BeginsWith("Wo", "Word"));
    EXPECT_TRUE(platform::BeginsWith("x", ""));
}

} // namespace
