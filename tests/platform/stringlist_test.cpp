/*
 * Checks a list of strings that can be built from text, edited, searched and turned back into
 * text. Line ends of several kinds are accepted on the way in, while CR LF is written on the way
 * out, so text may change its line ends but not its lines. Lines of the form name=value can also
 * be looked up and set by name, and each line can carry a number that moves with it.
 */
#include "platform/StringList.h"

#include <gtest/gtest.h>

using platform::TStringList;

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsAtEveryLineEnd)
{
    TStringList list(GetParam().text);
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i)
        got.push_back(list[i]);
    EXPECT_EQ(got, GetParam().lines);
}

// CR LF is one line end, but LF CR is two, so "a\n\rb" has an empty line in the middle. A line end
// closes its line and opens no new one: "abc\r\n" is one line, not two. The last row gives its
// length because the text contains a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitTest,
    ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"one_line_no_end", "abc", {"abc"}},
                      SplitCase{"final_crlf_adds_no_line", "abc\r\n", {"abc"}}, SplitCase{"only_crlf", "\r\n", {""}},
                      SplitCase{"empty_lines_in_middle_kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
                      SplitCase{"lone_lf", "a\nb\n", {"a", "b"}}, SplitCase{"lone_cr", "a\rb", {"a", "b"}},
                      SplitCase{"lf_cr_is_two_ends", "a\n\rb", {"a", "", "b"}},
                      SplitCase{"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                      SplitCase{"bytes_kept", std::string("\xff\x00z", 3), {std::string("\xff\x00z", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringList, TextPutsCrLfAfterEveryLine)
{
    TStringList list;
    list.Add("a");
    list.Add("");
    list.Add("b");
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
    EXPECT_EQ(TStringList().Text(), "");
}

TEST(StringList, IndexOfIgnoresCaseAndObjectsTravelWithSort)
{
    TStringList list;
    list.Add("cherry", 3);
    list.Add("Banana", 2);
    list.Add("apple", 1);
    EXPECT_EQ(list.IndexOf("BANANA"), 1);
    EXPECT_EQ(list.IndexOf("\xc9t\xe9"), -1);
    list.Add("\xc9t\xe9", 4); // Été
    // The accented letters are single bytes here, C9 and E9, and they must match each other just
    // as A matches a.
    EXPECT_EQ(list.IndexOf("\xe9T\xc9"), 3);
    list.Sort();
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0], "apple");
    EXPECT_EQ(list[1], "Banana");
    EXPECT_EQ(list[2], "cherry");
    // The numbers were added as 3, 2, 1, so reading 1 and then 2 shows that they moved with their
    // strings.
    EXPECT_EQ(list.Objects(0), 1);
    EXPECT_EQ(list.Objects(1), 2);
}

TEST(StringList, EditingOperations)
{
    TStringList list("a\r\nb\r\nc\r\n");
    list.Insert(0, "z", 9);
    list.Move(0, 3);
    list.Exchange(0, 1);
    list.Delete(2);
    // Step by step: the insert gives z a b c, the move a b c z, the exchange b a c z, and deleting
    // index 2 takes out c. The 9 given with z has followed it from index 0 to index 2.
    EXPECT_EQ(list.Text(), "b\r\na\r\nz\r\n");
    EXPECT_EQ(list.Objects(2), 9);
    // Three lines are left, so index 7 is out of range and must throw rather than be ignored.
    EXPECT_THROW(list.Delete(7), std::out_of_range);
}

struct NameRow {
    const char* name;
    std::string text;
    std::string lookup;
    platform::TNameCase rule;
    int index;
    std::string value;
};

class NameLookupTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(NameLookupTest, FirstLineWithTheNameBeforeItsFirstEquals)
{
    const TStringList list(GetParam().text);
    EXPECT_EQ(list.IndexOfName(GetParam().lookup, GetParam().rule), GetParam().index);
    EXPECT_EQ(list.Value(GetParam().lookup, GetParam().rule), GetParam().value);
}

// A name must match everything before the first equals sign: "Host" does not find "Hostname=x",
// and a bare "Port" line is passed over in favour of "Port=7". Later equals signs belong to the
// value, so "Url=a=b" gives "a=b".
INSTANTIATE_TEST_SUITE_P(
    Rows, NameLookupTest,
    ::testing::Values(NameRow{"blind_ignores_case", "A=1\nHost=x\n", "HOST", platform::TNameCase::Blind, 1, "x"},
                      NameRow{"exact_keeps_case", "host=x\nHost=y\n", "Host", platform::TNameCase::Exact, 1, "y"},
                      NameRow{"exact_misses_other_case", "host=x\n", "Host", platform::TNameCase::Exact, -1, ""},
                      NameRow{"value_keeps_later_equals", "Url=a=b\n", "Url", platform::TNameCase::Blind, 0, "a=b"},
                      NameRow{"first_of_two_wins", "N=1\nN=2\n", "N", platform::TNameCase::Blind, 0, "1"},
                      NameRow{"line_without_equals_is_no_name", "Port\nPort=7\n", "Port", platform::TNameCase::Blind, 1,
                              "7"},
                      NameRow{"prefix_is_no_match", "Hostname=x\n", "Host", platform::TNameCase::Blind, -1, ""},
                      NameRow{"empty_value_found", "Pswd=\n", "Pswd", platform::TNameCase::Exact, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringList, IndexOfNameFromAnIndexOn)
{
    const TStringList list("N=1\nX=0\nn=2\n");
    // The search starts at index 1 and so misses "N=1", but the result still counts from the start
    // of the list: 2, not 1.
    EXPECT_EQ(list.IndexOfName("N", platform::TNameCase::Blind, 1), 2);
    EXPECT_EQ(list.IndexOfName("N", platform::TNameCase::Exact, 1), -1);
}

TEST(StringList, SetValueReplacesTheFirstOrAppends)
{
    TStringList list("a=1\nB=2\nb=3\n");
    // Under the exact rule "B=2" is no match, so the third line is the one changed.
    list.SetValue("b", "9", platform::TNameCase::Exact);
    EXPECT_EQ(list.Text(), "a=1\r\nB=2\r\nb=9\r\n");
    // Without a rule the case is ignored, so the first match is now "B=2". The whole line is
    // rewritten, which changes its name to the "b" that was given, and the later "b=9" stays.
    list.SetValue("b", "8");
    EXPECT_EQ(list.Text(), "a=1\r\nb=8\r\nb=9\r\n");
    // A name not found is added at the end, even when there is nothing to put after the equals
    // sign.
    list.SetValue("c", "");
    EXPECT_EQ(list.Text(), "a=1\r\nb=8\r\nb=9\r\nc=\r\n");
}

TEST(SplitNameValue, CutsAtTheFirstEquals)
{
    const auto line = platform::SplitNameValue("k=v=w");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->name, "k");
    EXPECT_EQ(line->value, "v=w");
    // Text without an equals sign gives no result at all, rather than a name with an empty value.
    EXPECT_FALSE(platform::SplitNameValue("no equals").has_value());
}

} // namespace
