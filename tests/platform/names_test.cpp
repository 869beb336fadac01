/*
 * Checks how 8-bit names are compared without regard to case: as equal or not, in order, and as a
 * prefix. SameName and CompareNames are run on the same rows because they have to agree, and a
 * string list shows the effect of the order on sorting.
 */
#include "platform/Names.h"
#include "platform/StringList.h"

#include <gtest/gtest.h>

using platform::CompareNames;
using platform::SameName;

namespace {

struct SameCase {
    const char* name;
    std::string a, b;
    bool same;
};

class SameNameTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameNameTest, FoldsAsciiAndLatin1)
{
    EXPECT_EQ(SameName(GetParam().a, GetParam().b), GetParam().same);
    // Zero has to mean the same name, or sorting and lookup would disagree about duplicates.
    EXPECT_EQ(CompareNames(GetParam().a, GetParam().b) == 0, GetParam().same);
}

// Capital and small letters lie 0x20 apart, as 0xC4 and 0xE4 do, but so do the times sign 0xD7 and
// the division sign 0xF7, which must stay different. The literals with \xff are split because a
// following "b" would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(Rows, SameNameTest,
                         ::testing::Values(SameCase{"ascii", "Mail Queue", "mail queue", true},
                                           SameCase{"latin1_capital", "\xc4pfel", "\xe4PFEL", true},
                                           SameCase{"times_sign_not_a_letter", "\xd7", "\xf7", false},
                                           SameCase{"sharp_s_has_no_capital", "\xdf", "SS", false},
                                           SameCase{"length_differs", "Inbox", "Inbox ", false},
                                           SameCase{"empty", "", "", true},
                                           SameCase{"separator_bytes_exact",
                                                    "a\xff"
                                                    "b",
                                                    "A\xff"
                                                    "B",
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompareNames, OrdersAsPeopleExpect)
{
    EXPECT_LT(CompareNames("apple", "Banana"), 0);
    EXPECT_LT(CompareNames("Banana", "cherry"), 0);
    EXPECT_GT(CompareNames("cherry", "apple"), 0);
    EXPECT_LT(CompareNames("a", "ab"), 0);
    // By plain byte value 0xE9 would come after "z", which is 0x7A.
    EXPECT_LT(CompareNames("\xe9t\xe9", "zebra"), 0); // été before zebra
}

TEST(CompareNames, SortIsStableUnderCase)
{
    platform::TStringList list;
    for (const char* s : {"delta", "Alpha", "charlie", "bravo", "ALPHA"})
        list.Add(s);
    list.Sort();
    // "Alpha" was added before "ALPHA" and stays ahead of it: names that compare equal keep the
    // order in which they were added.
    EXPECT_EQ(list.Text(), "Alpha\r\nALPHA\r\nbravo\r\ncharlie\r\ndelta\r\n");
}

TEST(BeginsWithName, FoldsAsSameNameDoes)
{
    EXPECT_TRUE(platform::BeginsWithName("RE: ahoj", "re: "));
    EXPECT_TRUE(platform::BeginsWithName("\xC9t\xE9", "\xE9T")); // Latin-1 letters fold too
    // The text ends before the prefix does, so there is no match.
    EXPECT_FALSE(platform::BeginsWithName("re", "re: "));
    EXPECT_TRUE(platform::BeginsWithName("x", ""));
}

} // namespace
