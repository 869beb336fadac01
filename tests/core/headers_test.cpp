// Header manager: each operation over tiny messages, and the stored-entry
// names byte for byte with the clock pinned.
#include "core/THeaderManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using core::THeaderManager;
using platform::TStringList;

namespace {

// Builds the list in the given order, since the tests compare line indexes as well as texts.
TStringList Make(const std::vector<std::string>& lines)
{
    TStringList list;
    for (const auto& l : lines)
        list.Add(l);
    return list;
}

// Copies the list into a vector so that one comparison checks count, order and content together.
std::vector<std::string> Items(const TStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

// Serves every row type here, as all of them have a name member. gtest accepts only letters,
// digits and underscores in it, and the names within one table must differ.
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// --- FindHeader / HeaderField / HeaderValue --------------------------------

struct FindRow {
    std::string name;
    std::vector<std::string> lines;
    std::string header;
    // Index of the header's first line, or -1 when it is absent; HasHeader is expected to agree
    // with the sign.
    int index;
    // The whole field with the name as spelled in the message and its continuation lines joined by
    // CRLF, while value is the same text without the name.
    std::string field;
    std::string value;
};

class FindHeaderTest : public testing::TestWithParam<FindRow> {};

TEST_P(FindHeaderTest, FindsFieldAndValue)
{
    const FindRow& r = GetParam();
    TStringList lines = Make(r.lines);
    THeaderManager hm;
    // Only this call is given the list. The three calls after it pass none and depend on the
    // manager having kept it.
    EXPECT_EQ(hm.FindHeader(r.header, &lines), r.index);
    EXPECT_EQ(hm.HasHeader(r.header), r.index >= 0);
    EXPECT_EQ(hm.HeaderField(r.header), r.field);
    EXPECT_EQ(hm.HeaderValue(r.header), r.value);
}

// The searched name includes the colon and the blank, so "Subject:hi" does not match "Subject: ".
// Case is ignored beyond ASCII: 0xC4 and 0xE4 are the two cases of one Latin-1 letter. The search
// ends at the first empty line, or at the end of the list when there is none, and a line starting
// with a blank belongs to the header above it.
INSTANTIATE_TEST_SUITE_P(
    Rows, FindHeaderTest,
    testing::Values(FindRow{"plain", {"From: a@b", "Subject: hi", "", "body"}, "Subject: ", 1, "Subject: hi", "hi"},
                    FindRow{"mixed_case_name", {"sUbJeCt: hi"}, "Subject: ", 0, "sUbJeCt: hi", "hi"},
                    FindRow{"latin1_case", {"\xC4rger: x"}, "\xE4rger: ", 0, "\xC4rger: x", "x"},
                    FindRow{"stops_at_blank_line", {"From: a", "", "Subject: body"}, "Subject: ", -1, "", ""},
                    FindRow{"no_blank_line_searches_all",
                            {"From: a", "X: y", "Subject: last"},
                            "Subject: ",
                            2,
                            "Subject: last",
                            "last"},
                    FindRow{"continuations_crlf",
                            {"Subject: part1", " part2", "\tpart3", "To: x"},
                            "Subject: ",
                            0,
                            "Subject: part1\r\n part2\r\n\tpart3",
                            "part1\r\n part2\r\n\tpart3"},
                    FindRow{"first_of_duplicates", {"To: one", "To: two"}, "To: ", 0, "To: one", "one"},
                    FindRow{"name_needs_blank", {"Subject:hi"}, "Subject: ", -1, "", ""},
                    FindRow{"continuation_not_a_header", {"X: a", " To: b"}, "To: ", -1, "", ""},
                    FindRow{"empty_list", {}, "To: ", -1, "", ""}),
    RowName<FindRow>);

TEST(HeaderValue, CappedAt1024)
{
    TStringList lines = Make({"Subject: " + std::string(2000, 'x')});
    THeaderManager hm(&lines);
    EXPECT_EQ(hm.HeaderValue("Subject: "), std::string(1024, 'x'));
    // Only the value is cut. The field keeps its 9 bytes of "Subject: " plus all 2000 of text,
    // hence 2009.
    EXPECT_EQ(hm.HeaderField("Subject: ").size(), 2009u);
}

// No list was ever given to this manager: searches answer -1, counts 0 and texts the empty string,
// so callers need no check of their own.
TEST(HeaderManager, NullListGivesEmptyResults)
{
    THeaderManager hm;
    EXPECT_EQ(hm.FindHeader("To: "), -1);
    EXPECT_EQ(hm.HeaderBlockEnd(), 0);
    EXPECT_EQ(hm.PopHeader(), "");
    EXPECT_EQ(hm.RemoveHeader("To: "), -1);
    EXPECT_EQ(hm.FirstDestination(), "");
    EXPECT_EQ(hm.ReplyHeaderLine("To:"), "");
    TStringList out;
    EXPECT_EQ(hm.CollectRecipients(out), 0);
}

TEST(HeaderManager, GivenListStaysCurrent)
{
    TStringList a = Make({"To: a@x"});
    TStringList b = Make({"To: b@x"});
    THeaderManager hm(&a);
    EXPECT_EQ(hm.HeaderValue("To: "), "a@x");
    // Passing a list also makes it the current one, so the next call without a list answers from b
    // and no longer from a.
    EXPECT_EQ(hm.HeaderValue("To: ", &b), "b@x");
    EXPECT_EQ(hm.HeaderValue("To: "), "b@x");
    // The manager keeps the pointer and not a copy, so a list has to outlive the calls that rely
    // on it.
    EXPECT_EQ(hm.Lines(), &b);
}

// --- RemoveHeader / HeaderBlockEnd -----------------------------------------

TEST(RemoveHeader, OneOccurrencePerCall)
{
    TStringList lines = Make({"To: one", " cont", "From: f", "To: two", "", "To: body"});
    THeaderManager hm(&lines);
    // Removes the first match regardless of case, together with its continuation line, and returns
    // the index it had. The second "To: " has then moved up to index 1.
    EXPECT_EQ(hm.RemoveHeader("to: "), 0);
    EXPECT_EQ(Items(lines), (std::vector<std::string>{"From: f", "To: two", "", "To: body"}));
    EXPECT_EQ(hm.RemoveHeader("To: "), 1);
    // A "To: " line is still there, but behind the empty line, so it counts as body and must stay.
    EXPECT_EQ(hm.RemoveHeader("To: "), -1);
    EXPECT_EQ(Items(lines), (std::vector<std::string>{"From: f", "", "To: body"}));
}

TEST(HeaderBlockEnd, FirstEmptyLineOrCount)
{
    TStringList a = Make({"A: 1", "B: 2", "", "body", ""});
    TStringList b = Make({"A: 1", "B: 2"});
    THeaderManager hm;
    hm.SetLines(&a);
    // Here 2 is the index of the first empty line; for the second list, which has none, 2 is the
    // line count. Either way it is the index just past the last header line.
    EXPECT_EQ(hm.HeaderBlockEnd(), 2);
    hm.SetLines(&b);
    EXPECT_EQ(hm.HeaderBlockEnd(), 2);
}

// --- PopHeader -------------------------------------------------------------

struct PopRow {
    std::string name;
    std::vector<std::string> lines;
    std::string field;
    // What must remain in the list, since PopHeader takes the field's lines out of it.
    std::vector<std::string> left;
};

class PopHeaderTest : public testing::TestWithParam<PopRow> {};

TEST_P(PopHeaderTest, TakesOneField)
{
    const PopRow& r = GetParam();
    TStringList lines = Make(r.lines);
    THeaderManager hm(&lines);
    EXPECT_EQ(hm.PopHeader(), r.field);
    EXPECT_EQ(Items(lines), r.left);
}

// Continuations are joined by a bare LF here, unlike the CRLF of HeaderField. An empty first line
// yields nothing and stays in place. When the list starts with continuation lines, these are
// dropped, and so is the empty line right after them: " junk", "\tjunk", "", "A: 1", "", "b" gives
// "A: 1" and leaves "", "b".
INSTANTIATE_TEST_SUITE_P(
    Rows, PopHeaderTest,
    testing::Values(PopRow{"simple", {"A: 1", "B: 2"}, "A: 1", {"B: 2"}},
                    PopRow{"continuations_lf", {"A: 1", " x", "\ty", "B: 2"}, "A: 1\n x\n\ty", {"B: 2"}},
                    PopRow{"empty_first_line_stops", {"", "A: 1"}, "", {"", "A: 1"}},
                    PopRow{
                        "leading_continuations_dropped", {" junk", "\tjunk", "", "A: 1", "", "b"}, "A: 1", {"", "b"}},
                    PopRow{"only_continuations", {" x", "\ty"}, "", {}}, PopRow{"empty_list", {}, "", {}}),
    RowName<PopRow>);

// --- CollectAttachmentLines ------------------------------------------------

TEST(CollectAttachmentLines, ExactCaseHeaderBlockAndLastLine)
{
    TStringList lines = Make({"Attachment: a.txt", "attachment: no", "To: x", "Attachment: last"});
    TStringList out = Make({"kept"});
    THeaderManager hm;
    // Two lines are added to the one already there, and the result is 3: it matches the size of
    // the list after the call, not the number added. The lower-case line is passed over, and the
    // list needs no empty line at its end for the last header to be found.
    EXPECT_EQ(hm.CollectAttachmentLines(out, &lines), 3);
    EXPECT_EQ(Items(out), (std::vector<std::string>{"kept", "Attachment: a.txt", "Attachment: last"}));

    TStringList body = Make({"To: x", "", "Attachment: in body"});
    TStringList none;
    // The only match stands behind the empty line, so it is body text and the list stays empty.
    EXPECT_EQ(hm.CollectAttachmentLines(none, &body), 0);
}

// --- ExtractAddress / AddressDomain ----------------------------------------

struct AddressRow {
    std::string name;
    std::string text;
    std::string address;
};

class ExtractAddressTest : public testing::TestWithParam<AddressRow> {};

TEST_P(ExtractAddressTest, AroundFirstAt)
{
    THeaderManager hm;
    EXPECT_EQ(hm.ExtractAddress(GetParam().text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtractAddressTest,
                         testing::Values(AddressRow{"bare", "joe@example.com", "joe@example.com"},
                                         AddressRow{"angle_brackets", "Joe Bloggs <joe@example.com>, x@y",
                                                    "joe@example.com"},
                                         AddressRow{"equals_delimits", "addr=joe@example.com", "joe@example.com"},
                                         AddressRow{"tab_is_not_a_delimiter", "a\tjoe@ex.com b", "a\tjoe@ex.com"},
                                         AddressRow{"line_ends_delimit", "x\r\njoe@ex.com\r\ny", "joe@ex.com"},
                                         AddressRow{"no_at", "nobody here", ""}, AddressRow{"lone_at", "@", "@"},
                                         AddressRow{"trims_controls", "\x01joe@ex.com\x02", "joe@ex.com"}),
                         RowName<AddressRow>);

TEST(AddressDomain, AfterFirstAtCapped)
{
    THeaderManager hm;
    // Everything behind the first '@' is taken, a second '@' included; no delimiter is looked for.
    EXPECT_EQ(hm.AddressDomain("joe@ex.com@z"), "ex.com@z");
    EXPECT_EQ(hm.AddressDomain("none"), "");
    // 1500 bytes follow the '@' and 1024 of them are kept.
    EXPECT_EQ(hm.AddressDomain("a@" + std::string(1500, 'd')).size(), 1024u);
}

// --- AddAddresses / CollectRecipients / SplitHeaderList --------------------

TEST(AddAddresses, DuplicatesIgnoringCaseAndPartsWithoutAt)
{
    THeaderManager hm;
    TStringList out;
    EXPECT_EQ(hm.AddAddresses(out, "Joe <JOE@ex.com>, joe@EX.com, Nobody, ann@ex.org"), 2);
    EXPECT_EQ(Items(out), (std::vector<std::string>{"JOE@ex.com", "ann@ex.org"}));
}

TEST(CollectRecipients, ToCcBccInOrderWithContinuations)
{
    TStringList lines = Make({"To: a@x, b@x", " , c@x", "Cc: B@X", "Bcc: d@x", "Subject: s", "", "To: body@x"});
    THeaderManager hm;
    TStringList out = Make({"stale"});
    // The output list is emptied first, so "stale" is gone. "B@X" from Cc repeats "b@x" from To,
    // the continuation line adds "c@x", and the "To: " in the body is not read, which leaves four.
    EXPECT_EQ(hm.CollectRecipients(out, &lines), 4);
    EXPECT_EQ(Items(out), (std::vector<std::string>{"a@x", "b@x", "c@x", "d@x"}));
}

// The header value keeps its cap, but nobody past it may be dropped from
// the people a message goes to.
TEST(CollectRecipients, NoAddressLostPastTheValueCap)
{
    std::string to;
    std::vector<std::string> expected;
    for (int i = 0; i < 120; ++i) {
        std::string a = "person" + std::to_string(i) + "@example.org";
        expected.push_back(a);
        to += (i ? ", " : "") + a;
    }
    // Makes sure the test tests something: the 120 addresses take 2410 bytes and their separators
    // 238, well past the 1024 at which HeaderValue cuts.
    ASSERT_GT(to.size(), 2000u);
    TStringList lines = Make({"To: " + to});
    THeaderManager hm(&lines);
    TStringList out;
    EXPECT_EQ(hm.CollectRecipients(out), 120);
    EXPECT_EQ(Items(out), expected);

    TStringList split;
    // The split has to work on the uncut field too, while HeaderValue on the same line still gives
    // 1024 bytes.
    EXPECT_EQ(hm.SplitHeaderList("To: ", split), 120);
    EXPECT_EQ(Items(split), expected);
    EXPECT_EQ(hm.HeaderValue("To: ").size(), 1024u);
}

struct SplitRow {
    std::string name;
    std::vector<std::string> lines;
    // Both the expected items and, through their number, the expected return value.
    std::vector<std::string> items;
};

class SplitHeaderListTest : public testing::TestWithParam<SplitRow> {};

TEST_P(SplitHeaderListTest, Items)
{
    TStringList lines = Make(GetParam().lines);
    THeaderManager hm;
    // Starts with an item in it so that each row also shows the output being replaced, even in the
    // row where the header is absent.
    TStringList out = Make({"stale"});
    EXPECT_EQ(hm.SplitHeaderList("To: ", out, &lines), static_cast<int>(GetParam().items.size()));
    EXPECT_EQ(Items(out), GetParam().items);
}

// Blanks are dropped next to commas but kept inside an item, so "Joe Bloggs <j@x>" stays whole.
// Empty items vanish: "a,,b," gives two and not four. A continuation line is joined before the
// split.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitHeaderListTest,
    testing::Values(SplitRow{"blanks_beside_commas", {"To: a ,  b,c  ,d"}, {"a", "b", "c", "d"}},
                    SplitRow{"final_comma_and_empties", {"To: a,,b,"}, {"a", "b"}},
                    SplitRow{"inner_blank_stays", {"To: Joe Bloggs <j@x>, k@y"}, {"Joe Bloggs <j@x>", "k@y"}},
                    SplitRow{"continuation_joined", {"To: a,", " b"}, {"a", "b"}}, SplitRow{"absent", {"From: a"}, {}}),
    RowName<SplitRow>);

// --- FirstDestination ------------------------------------------------------

struct DestRow {
    std::string name;
    std::vector<std::string> lines;
    std::string dest;
};

class FirstDestinationTest : public testing::TestWithParam<DestRow> {};

TEST_P(FirstDestinationTest, EarliestNonEmpty)
{
    TStringList lines = Make(GetParam().lines);
    THeaderManager hm;
    EXPECT_EQ(hm.FirstDestination(&lines), GetParam().dest);
}

// The position of the line decides, not the kind of header: "To: " before "Anon-To: " wins. Unlike
// the header searches, this one goes on past the empty line, so an empty "To: " can be followed by
// a destination in the body. Names must match in exact case, surrounding blanks are trimmed, and
// 300 bytes are cut to 255.
INSTANTIATE_TEST_SUITE_P(
    Rows, FirstDestinationTest,
    testing::Values(DestRow{"to", {"From: f", "To: a@x"}, "a@x"},
                    DestRow{"earliest_line_wins", {"To: a@x", "Anon-To: b@x"}, "a@x"},
                    DestRow{
                        "empty_to_passed_over", {"To: ", "Subject: s", "", "::", "Request-Remailing-To: r@x"}, "r@x"},
                    DestRow{"exact_case_only", {"to: a@x", "ANON-TO: b@x", "Post-To: alt.test"}, "alt.test"},
                    DestRow{"trimmed_line", {"   Anon-Post-To: g@x   "}, "g@x"},
                    DestRow{"capped_at_255", {"To: " + std::string(300, 'q')}, std::string(255, 'q')},
                    DestRow{"none", {"From: f", "", "body"}, ""}),
    RowName<DestRow>);

// --- Entry names -----------------------------------------------------------

core::LocalTime Pinned() { return {.year = 2026, .month = 3, .day = 7, .hour = 9, .minute = 5, .second = 4}; }

// Each line counts with two bytes for its CRLF: "From: a@b" and "Subject: " have 9 bytes each,
// which makes 22.
size_t TextLength(const std::vector<std::string>& lines)
{
    size_t n = 0;
    for (const auto& l : lines)
        n += l.size() + 2;
    return n;
}

struct NameRow {
    std::string name;
    bool sent;
    std::vector<std::string> lines;
    // The text expected in the name, so it already has the separator bytes replaced, unlike the
    // lines above.
    std::string address; // as it must appear
    std::string subject;
};

class EntryNameTest : public testing::TestWithParam<NameRow> {};

TEST_P(EntryNameTest, ExactBytes)
{
    const NameRow& r = GetParam();
    TStringList lines = Make(r.lines);
    // Takes the clock as a function, so the time in the name is fixed. The list is left null and
    // given with the call instead.
    THeaderManager hm(nullptr, Pinned);
    std::string got = r.sent ? hm.SentEntryName(&lines) : hm.ReceivedEntryName(&lines);
    // The length at the end is that of the message as given, before any bytes are cleaned for the
    // name.
    std::string expected = std::string("2026-03-07 09:05:04 ") + (r.sent ? "->\xA9S\xAD" : "<-\xA8N\xAD") + r.address +
        "\xAD" + r.subject + "\xAD" + std::to_string(TextLength(r.lines));
    EXPECT_EQ(got, expected);
    // Guards the indexing below. The time and its blank fill bytes 0 to 19, the arrow 20 and 21, a
    // marker byte 22, so the letter is at 23 and the separator at 24 whatever the address or
    // subject.
    ASSERT_GT(got.size(), 25u);
    EXPECT_EQ(got[23], r.sent ? 'S' : 'N');
    EXPECT_EQ(static_cast<unsigned char>(got[24]), 0xADu);
}

// 0xFF and 0xAD separate parts of a name, so inside an address or subject they become '_' and '-';
// a NUL becomes '_' as well. The literals are split after such escapes because a following 'b' or
// 'c' would be read as another hex digit. The row with the NUL gives its length, 12, since the
// text would otherwise end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, EntryNameTest,
    testing::Values(
        NameRow{"sent",
                true,
                {"From: me@here", "To: Joe <joe@ex.com>", "Subject: Hello", "", "Hi."},
                "joe@ex.com",
                "Hello"},
        NameRow{"received", false, {"From: Ann <ann@ex.org>", "Subject: News", "", "body", ""}, "ann@ex.org", "News"},
        NameRow{"empty_subject_gives_re", false, {"From: a@b", "Subject: "}, "a@b", "Re:"},
        NameRow{"missing_subject_gives_re", true, {"To: a@b"}, "a@b", "Re:"},
        NameRow{"no_destination", true, {"Subject: s", "", "x"}, "", "s"},
        NameRow{"continued_subject", false, {"From: a@b", "Subject: part1", " part2"}, "a@b", "part1 part2"},
        NameRow{"separator_bytes_cleaned",
                false,
                {"From: x\xFFy@e\xADz",
                 "Subject: a\xFF"
                 "b\xAD"
                 "c"},
                "x_y@e-z",
                "a_b-c"},
        NameRow{"nul_cleaned", false, {"From: a@b", std::string("Subject: a\0b", 12)}, "a@b", "a_b"},
        NameRow{"body_destination", true, {"Subject: s", "", "::", "Anon-To: r@x"}, "r@x", "s"}),
    RowName<NameRow>);

TEST(EntryName, ClockDigitsArePadded)
{
    TStringList lines = Make({"To: a@b"});
    THeaderManager hm(nullptr, [] {
        return core::LocalTime{.year = 2031, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 58};
    });
    // All fields have two digits here. The added zeros show in the rows with the pinned clock,
    // where month 3 and day 7 appear as "03-07".
    EXPECT_EQ(hm.SentEntryName(&lines).substr(0, 20), "2031-12-31 23:59:58 ");
}

// --- ReplyHeaderLine / ReferencesChain / FollowupGroups --------------------

struct ReplyRow {
    std::string name;
    std::vector<std::string> lines;
    std::string templ;
    // Ready to insert, each line ending in CRLF; empty when there is nothing to answer with or the
    // template names no known header.
    std::string result;
};

class ReplyHeaderLineTest : public testing::TestWithParam<ReplyRow> {};

TEST_P(ReplyHeaderLineTest, Builds)
{
    TStringList lines = Make(GetParam().lines);
    THeaderManager hm(&lines);
    EXPECT_EQ(hm.ReplyHeaderLine(GetParam().templ), GetParam().result);
}

// A sender without a real address: "From: " holds the placeholder, so a reply has to take its
// target from "Author-Address: " instead.
const std::string kAuthor = "From: Anonymous <" + std::string(core::kAuthorAddressPlaceholder) + ">";

// Message-ID is added behind the old references, one id to a line. Newsgroups come from
// Followup-To when it is present, and To prefers Reply-To over From. In an author address only the
// first <AT> is replaced but every <DOT>, and a blank stays at the end. "Re: " is recognised in
// any case but needs its blank, so "Re:x" gets a second one.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyHeaderLineTest,
    testing::Values(
        ReplyRow{"references_one_plus_id",
                 {"References: <r1@x>", "Message-ID: <m@x>"},
                 "References:",
                 "References: <r1@x>\r\n <m@x>\r\n"},
        ReplyRow{"references_none", {"Message-ID: <m@x>"}, " References: ", "References: <m@x>\r\n"},
        ReplyRow{"references_two",
                 {"References: <a@x>\t <b@x>", "Message-ID: <m@x>"},
                 "References:",
                 "References: <a@x>\r\n <b@x>\r\n <m@x>\r\n"},
        ReplyRow{"newsgroups_split", {"Newsgroups: a , b"}, "Newsgroups:", "Newsgroups: a,\r\n b\r\n"},
        ReplyRow{
            "newsgroups_followup_to", {"Newsgroups: a", "Followup-To: c,d"}, "Newsgroups:", "Newsgroups: c,\r\n d\r\n"},
        ReplyRow{"to_reply_to_first", {"From: f@x", "Reply-To: Joe <r@x>"}, "To:", "To: Joe <r@x>\r\n"},
        ReplyRow{"to_from", {"From: Ann <f@x>"}, "To:", "To: Ann <f@x>\r\n"},
        ReplyRow{"to_author_address",
                 {kAuthor, "Author-Address: joe <AT> ex <DOT> co <DOT> uk"},
                 "To:",
                 "To: joe@ex.co.uk \r\n"},
        ReplyRow{"to_only_first_at", {kAuthor, "Author-Address: a <AT> b <AT> c"}, "To:", "To: a@b <AT> c \r\n"},
        ReplyRow{"to_none", {"Subject: s"}, "To:", ""},
        ReplyRow{"subject_adds_re", {"Subject: hello"}, "Subject:", "Subject: Re: hello\r\n"},
        ReplyRow{"subject_keeps_re_any_case", {"Subject: RE: hello"}, "Subject:", "Subject: RE: hello\r\n"},
        ReplyRow{"subject_re_needs_blank", {"Subject: Re:x"}, "Subject:", "Subject: Re: Re:x\r\n"},
        ReplyRow{"subject_empty", {}, "Subject:", "Subject: Re: \r\n"},
        ReplyRow{"exact_name_only", {"Subject: s"}, "subject:", ""}),
    RowName<ReplyRow>);

struct ChainRow {
    std::string name;
    std::vector<std::string> lines;
    // Asks for an extra "<>" at the end, which is added only if the message also has a "Chain: "
    // header and at least two references.
    bool flag;
    std::string chain;
};

class ReferencesChainTest : public testing::TestWithParam<ChainRow> {};

TEST_P(ReferencesChainTest, Cleans)
{
    TStringList lines = Make(GetParam().lines);
    THeaderManager hm(&lines);
    EXPECT_EQ(hm.ReferencesChain(GetParam().flag), GetParam().chain);
}

// Blanks, tabs and folding between ids are reduced to one LF and one blank, with no line end after
// the last id. With a single reference the flag changes nothing, and a header of blanks alone
// gives an empty chain.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReferencesChainTest,
    testing::Values(
        ChainRow{"two_ids", {"References: <a@x> <b@x>"}, false, "<a@x>\n <b@x>"},
        ChainRow{"folded_with_tabs", {"References:   <a@x>", "\t<b@x>  ", "  <c@x>"}, false, "<a@x>\n <b@x>\n <c@x>"},
        ChainRow{"chain_flag_adds_empty", {"References: <a@x> <b@x>", "Chain: r1,r2"}, true, "<a@x>\n <b@x>\n <>"},
        ChainRow{"flag_needs_two_lines", {"References: <a@x>", "Chain: r1"}, true, "<a@x>"},
        ChainRow{"flag_needs_chain", {"References: <a@x> <b@x>"}, true, "<a@x>\n <b@x>"},
        ChainRow{"empty", {"References:    "}, true, ""}),
    RowName<ChainRow>);

TEST(FollowupGroups, FollowupToElseNewsgroupsCleaned)
{
    // A Followup-To that holds only blanks counts as empty, so the groups come from Newsgroups.
    // Blanks and tabs around the commas are removed in both cases.
    TStringList a = Make({"Newsgroups: alt.a ,\talt.b", "Followup-To:   "});
    TStringList b = Make({"Newsgroups: x", "Followup-To: y ,  z"});
    THeaderManager hm;
    hm.SetLines(&a);
    EXPECT_EQ(hm.FollowupGroups(), "alt.a,alt.b");
    hm.SetLines(&b);
    EXPECT_EQ(hm.FollowupGroups(), "y,z");
}

TEST(SharedHeaderManager, MadeAndFreed)
{
    // The shared manager is one for the whole process and does not exist until it is created, so
    // this holds only while no test before it leaves one behind.
    EXPECT_EQ(core::SharedHeaderManager(), nullptr);
    core::CreateSharedHeaderManager();
    ASSERT_NE(core::SharedHeaderManager(), nullptr);
    TStringList lines = Make({"To: a@b"});
    EXPECT_EQ(core::SharedHeaderManager()->HeaderValue("To: ", &lines), "a@b");
    // Freed while lines is still alive, as the manager was just given a pointer to it. Afterwards
    // the accessor must answer null again and not the old address.
    core::FreeSharedHeaderManager();
    EXPECT_EQ(core::SharedHeaderManager(), nullptr);
}

} // namespace
