// Wrapping, the cut mark, header and body apart and the SMTP settings a
// queued message gives.
#include "transport/MsgPrep.h"

#include <gtest/gtest.h>

using platform::TStringList;
using namespace transport;

namespace {

// Every literal is handed over in an Add call of its own instead of being joined into one text and
// parsed. The row value_with_breaks_splits uses this to pass a header value that has a line break
// inside it.
TStringList L(std::initializer_list<const char*> lines)
{
    TStringList out;
    for (const char* s : lines)
        out.Add(s);
    return out;
}

// Copies the lines into a standard vector, so EXPECT_EQ compares count, order and content in one
// step and googletest can print the elements of both sides when they differ.
std::vector<std::string> V(const TStringList& l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l[i]);
    return v;
}

// One WrapLine case. The name becomes the suffix of the test's name, so it has to be unique within
// its table and free of blanks and punctuation other than the underscore.
struct WrapRow {
    const char* name;
    std::string text;
    int column;
    std::vector<std::string> pieces;
};

class WrapLineTest : public testing::TestWithParam<WrapRow> {};

TEST_P(WrapLineTest, Pieces)
{
    // The list starts empty, so the comparison holds whether WrapLine appends its pieces or
    // replaces what is there.
    TStringList out;
    WrapLine(GetParam().text, out, GetParam().column);
    EXPECT_EQ(V(out), GetParam().pieces);
}

// A piece holds at most one character less than the width. At 16, "abcd efgh ijkl " is 15
// characters and keeps its trailing blank, and 40 x without a break split into 15, 15 and 10. A
// hyphen ends a piece and stays on it. Width 0 turns wrapping off, while 5 gives the same pieces
// as 16. In these rows the pieces joined together give back the input, and an empty line still
// yields one empty piece.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrapLineTest,
    testing::Values(WrapRow{"five_words", "abcd efgh ijkl mnop qrst", 16, {"abcd efgh ijkl ", "mnop qrst"}},
                    WrapRow{"run_of_40",
                            std::string(40, 'x'),
                            16,
                            {std::string(15, 'x'), std::string(15, 'x'), std::string(10, 'x')}},
                    WrapRow{"hyphen_ends_piece", "aaaaaaaa-bbbbbbbbbbbb", 16, {"aaaaaaaa-", "bbbbbbbbbbbb"}},
                    WrapRow{"width_0_keeps", "abcd efgh ijkl mnop qrst", 0, {"abcd efgh ijkl mnop qrst"}},
                    WrapRow{"width_5_is_16", "abcd efgh ijkl mnop qrst", 5, {"abcd efgh ijkl ", "mnop qrst"}},
                    WrapRow{"empty_line_kept", "", 16, {""}},
                    // Nothing is cut off a very long line.
                    WrapRow{"no_cap",
                            std::string(9000, 'y'),
                            4500,
                            {std::string(4499, 'y'), std::string(4499, 'y'), std::string(2, 'y')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The column is the caller's argument. Rows that carry a Word-Wrap line pass -1, so a wrapped body
// there can only come from the header line.
struct MessageRow {
    const char* name;
    TStringList in;
    int column;
    TStringList out;
};

class WrapMessageTest : public testing::TestWithParam<MessageRow> {};

TEST_P(WrapMessageTest, Lines)
{
    // WrapMessage edits the list it is given, and the parameter is const, so the test works on a
    // copy.
    TStringList lines = GetParam().in;
    WrapMessage(lines, GetParam().column);
    EXPECT_EQ(V(lines), V(GetParam().out));
}

// It is 48 characters long: short enough to stay whole at 72, long enough to give four pieces at
// 16.
const char* kBody = "one two three four five six seven eight nine ten";

// A Word-Wrap line is obeyed and removed when it is the first line; one line further down it stays
// as an ordinary header. Zero or a value that is no number leaves the body whole. Trailing blanks
// go from header and body lines before the wrapping, since wrapped pieces such as "one two three "
// still end in one. The long Subject line is stripped but not wrapped. An entry with a line break
// inside becomes two entries even at column 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrapMessageTest,
    testing::Values(MessageRow{"column_72", L({"Word-Wrap: 72", "To: a@b", "", kBody}), -1, L({"To: a@b", "", kBody})},
                    MessageRow{"column_5_is_16", L({"Word-Wrap: 5", "To: a@b", "", kBody}), -1,
                               L({"To: a@b", "", "one two three ", "four five six ", "seven eight ", "nine ten"})},
                    MessageRow{"column_0", L({"Word-Wrap: 0", "To: a@b", "", kBody}), -1, L({"To: a@b", "", kBody})},
                    MessageRow{"not_a_number", L({"Word-Wrap: abc", "To: a@b", "", kBody}), -1,
                               L({"To: a@b", "", kBody})},
                    MessageRow{"wrap_line_below_0_stays", L({"To: a@b", "Word-Wrap: 16", "", "x"}), -1,
                               L({"To: a@b", "Word-Wrap: 16", "", "x"})},
                    MessageRow{"header_stripped_not_wrapped",
                               L({"Subject: a very long subject line that goes past sixteen   ", "", "body  \t"}), 16,
                               L({"Subject: a very long subject line that goes past sixteen", "", "body"})},
                    MessageRow{"value_with_breaks_splits", L({"References: <a>\r\n <b>", "", "x"}), 0,
                               L({"References: <a>", " <b>", "", "x"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The mark is compared with a whole line, and found is the expected return value.
struct CutRow {
    const char* name;
    TStringList in;
    const char* mark;
    bool found;
    TStringList out;
};

class CutAtCutmarkTest : public testing::TestWithParam<CutRow> {};

TEST_P(CutAtCutmarkTest, Lines)
{
    TStringList lines = GetParam().in;
    // The result and the list are checked apart because the list may change even when no mark is
    // found: its end is brought to one empty line.
    EXPECT_EQ(CutAtCutmark(lines, GetParam().mark), GetParam().found);
    EXPECT_EQ(V(lines), V(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CutAtCutmarkTest,
    testing::Values(CutRow{"none", L({"To: a", "", "x", "", ""}), "~~", false, L({"To: a", "", "x", ""})},
                    CutRow{"mark_cuts", L({"To: a", "", "x", "~~", "sig"}), "~~", true, L({"To: a", "", "x", ""})},
                    CutRow{"last_of_two", L({"To: a", "", "x", "~~", "y", "~~", "z"}), "~~", true,
                           L({"To: a", "", "x", "~~", "y", ""})},
                    CutRow{"line_0_never", L({"~~", "", "x"}), "~~", false, L({"~~", "", "x", ""})},
                    CutRow{"blank_after_is_no_mark", L({"To: a", "", "x", "~~ ", "y"}), "~~", false,
                           L({"To: a", "", "x", "~~ ", "y", ""})},
                    CutRow{"mark_on_last_line", L({"To: a", "", "x", "~~"}), "~~", true, L({"To: a", "", "x", ""})},
                    CutRow{"own_mark", L({"To: a", "", "x", "--", "y"}), "--", true, L({"To: a", "", "x", ""})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitMessageTest, HeaderBodyAndOneEmptyLineAtTheEnd)
{
    TStringList header, body;
    // The first empty line is the separator and goes into neither list, so the second one becomes
    // the first body line. At the end, the line of blanks and the empty line count alike and come
    // out as one empty line.
    SplitMessage(L({"To: a", "Subject: s", "", "", "x", "  ", ""}), header, body);
    EXPECT_EQ(V(header), V(L({"To: a", "Subject: s"})));
    EXPECT_EQ(V(body), V(L({"", "x", ""})));
}

// What a queued message should yield: the return value, the error lines, the SMTP settings and the
// header that remains once the lines meant for the program are taken out.
struct PrepareRow {
    const char* name;
    TStringList in;
    bool ok;
    TStringList errors;
    std::string host, signOn, from;
    TStringList recipients;
    TStringList header;
};

class PrepareMessageTest : public testing::TestWithParam<PrepareRow> {};

TEST_P(PrepareMessageTest, SettingsAndHeader)
{
    const PrepareRow& row = GetParam();
    TStringList header, body, errors;
    TSmtpSettings s;
    // EXPECT rather than ASSERT lets a failing row go on to report the other fields. Refused
    // messages go through the same checks, so settings and header are expected to be filled in
    // even when the result is false.
    EXPECT_EQ(PrepareMessage(row.in, header, body, s, errors), row.ok);
    EXPECT_EQ(V(errors), V(row.errors));
    EXPECT_EQ(s.host, row.host);
    EXPECT_EQ(s.signOn, row.signOn);
    EXPECT_EQ(s.fromName, row.from);
    EXPECT_EQ(V(s.recipients), V(row.recipients));
    EXPECT_EQ(V(header), V(row.header));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrepareMessageTest,
    testing::Values(PrepareRow{"plain",
                               L({"Host: smtp.x", "Sign-On: me.example", "From: Me <me@home.org>", "To: you@there.org",
                                  "Subject: hi", "", "body"}),
                               true,
                               {},
                               "smtp.x",
                               "me.example",
                               "me@home.org",
                               L({"you@there.org"}),
                               L({"From: Me <me@home.org>", "To: you@there.org", "Subject: hi"})},
                    PrepareRow{"helo_from_domain",
                               L({"Host: h", "From: me@home.org", "To: a@b", "", "x"}),
                               true,
                               {},
                               "h",
                               "home.org",
                               "me@home.org",
                               L({"a@b"}),
                               L({"From: me@home.org", "To: a@b"})},
                    PrepareRow{"no_host", L({"From: me@home.org", "To: a@b", "", "x"}), false,
                               L({"PROBLEM: No SMTP host specified!"}), "", "home.org", "me@home.org", L({"a@b"}),
                               L({"From: me@home.org", "To: a@b"})},
                    PrepareRow{"no_recipients",
                               L({"Host: h", "From: me@home.org", "Subject: s", "", "x"}),
                               false,
                               L({"PROBLEM: No recipients!"}),
                               "h",
                               "home.org",
                               "me@home.org",
                               {},
                               L({"From: me@home.org", "Subject: s"})},
                    PrepareRow{"no_sender", L({"Host: h", "From: nobody", "To: a@b", "", "x"}), false,
                               L({"PROBLEM: No sender address!"}), "h", "", "", L({"a@b"}),
                               L({"From: nobody", "To: a@b"})},
                    // Blind recipients get it; no Bcc line travels, the first one's addresses count.
                    PrepareRow{"two_bcc_lines",
                               L({"Host: h", "From: me@home.org", "To: a@b", "Bcc: c@d", "Bcc: e@f", "Fcc: Sent",
                                  "Fcc: Other", "", "x"}),
                               true,
                               {},
                               "h",
                               "home.org",
                               "me@home.org",
                               L({"a@b", "c@d"}),
                               L({"From: me@home.org", "To: a@b"})},
                    // A continued value adds no command: only its first line is used.
                    PrepareRow{"continued_sign_on_and_host",
                               L({"Host: h1", " RSET", "Host: h2", "Sign-On: me.org", " QUIT", "Sign-On: other",
                                  "From: me@home.org", "To: a@b", "Attachment: /x", "", "x"}),
                               true,
                               {},
                               "h1",
                               "me.org",
                               "me@home.org",
                               L({"a@b"}),
                               L({"From: me@home.org", "To: a@b"})}),
    [](const auto& info) { return std::string(info.param.name); });

struct NewsRow {
    const char* name;
    TStringList in;
    TStringList out;
};

class NormaliseNewsHeadersTest : public testing::TestWithParam<NewsRow> {};

TEST_P(NormaliseNewsHeadersTest, Lines)
{
    // NormaliseNewsHeaders changes the list in place, so it gets a copy of the const row.
    TStringList lines = GetParam().in;
    NormaliseNewsHeaders(lines);
    EXPECT_EQ(V(lines), V(GetParam().out));
}

// The groups in Followup-To replace those in Newsgroups, with the blanks around commas dropped,
// while the Followup-To line itself stays as written. If there is no Newsgroups line, none is
// made. References are spread over lines, with the later ids on continuation lines that start with
// a blank.
INSTANTIATE_TEST_SUITE_P(
    Rows, NormaliseNewsHeadersTest,
    testing::Values(NewsRow{"followup_replaces_groups", L({"Newsgroups: a.b, c.d", "Followup-To: e.f , g.h", "", "x"}),
                            L({"Newsgroups: e.f,g.h", "Followup-To: e.f , g.h", "", "x"})},
                    NewsRow{"followup_without_groups", L({"Followup-To: e.f", "Subject: s", "", "x"}),
                            L({"Followup-To: e.f", "Subject: s", "", "x"})},
                    NewsRow{"groups_tightened", L({"Newsgroups: a.b , c.d", "", "x"}),
                            L({"Newsgroups: a.b,c.d", "", "x"})},
                    NewsRow{"references_one_per_line", L({"References: <a@x> <b@y>", "Subject: s", "", "x"}),
                            L({"References: <a@x>", " <b@y>", "Subject: s", "", "x"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HasHeaderValueTest, EmptyValueIsNone)
{
    // The name is passed with its colon and blank. Attachment is present with nothing behind that
    // prefix and Fcc is missing, and both must give false.
    TStringList lines = L({"Attachment: ", "Chain: a,b", "", "x"});
    EXPECT_FALSE(HasHeaderValue(lines, "Attachment: "));
    EXPECT_TRUE(HasHeaderValue(lines, "Chain: "));
    EXPECT_FALSE(HasHeaderValue(lines, "Fcc: "));
}

// The value is a std::string so that it can carry a NUL byte.
struct FccRow {
    const char* name;
    std::string value;
    bool ok;
};

class FccTest : public testing::TestWithParam<FccRow> {};

TEST_P(FccTest, Rule) { EXPECT_EQ(AcceptableFcc(GetParam().value), GetParam().ok); }

// The first 0xFF literal is split in two because a hex escape takes in every hex digit that
// follows, and the b of "box" is one. The o in the next row is not, so that literal can stay
// whole. The NUL row gives its length of 4, as the constructor would otherwise stop after "bo".
INSTANTIATE_TEST_SUITE_P(Rows, FccTest,
                         testing::Values(FccRow{"plain", "Sent Mail", true},
                                         FccRow{"ff_first",
                                                "\xFF"
                                                "box",
                                                false},
                                         FccRow{"ff_second", "b\xFFox", false},
                                         FccRow{"continuation", "box\r\n more", false},
                                         FccRow{"nul", std::string("bo\0x", 4), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProblemBannerTest, WrapsAt50AndMarksEveryLine)
{
    const TStringList banner = ProblemBanner(
        L({"PROBLEM: No recipients!", "SMTP Error: 550 a long refusal text from the server that wraps"}));
    // The second message breaks after "the ": that piece is 45 characters, and adding "server"
    // would make 51. The prefix comes on top of the wrapped width. A prefixed blank line follows
    // each message, and a bare # opens and closes the block under the bar.
    EXPECT_EQ(V(banner),
              V(L({"######################################################", "#", "#  PROBLEM: No recipients!", "#  ",
                   "#  SMTP Error: 550 a long refusal text from the ", "#  server that wraps", "#  ", "#"})));
}

} // namespace
