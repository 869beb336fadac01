// 8-bit text on its way out: encoded words for header values (RFC 2047),
// the body's labels (RFC 2045), and what a problem banner says.
#include "transport/MimeLabels.h"
#include "transport/MsgPrep.h"

#include <gtest/gtest.h>

using platform::TStringList;
using namespace transport;

namespace {

// One header field before and after encoding; a folded result holds several lines.
struct FieldRow {
    const char* name;
    std::string field;   // "Name: value", one line
    std::string encoded; // lines joined with CR LF
};

class EncodedFieldTest : public testing::TestWithParam<FieldRow> {};

TEST_P(EncodedFieldTest, Lines)
{
    TStringList header;
    header.Add(GetParam().field);
    // This field marks the end: however many lines the first one folds into, everything before the
    // last line belongs to it.
    header.Add("X-Other: stays");
    EncodeHeaderWords(header);
    std::string text;
    for (int i = 0; i + 1 < header.Count(); ++i) {
        text += (i ? "\r\n" : "") + header[i];
        // RFC 2047 limits a line that holds an encoded word to 76 characters.
        EXPECT_LE(header[i].size(), 76u) << header[i];
    }
    EXPECT_EQ(text, GetParam().encoded);
    EXPECT_EQ(header[header.Count() - 1], "X-Other: stays");
}

// Made to need folding: a short 8-bit word, 60 plain letters, then 25 bytes of \x80. Each of those
// takes three characters once encoded, 75 in all, so they cannot fit into one encoded word.
const std::string kLong = "Gr\xFC\xDF"
                          "e " +
    std::string(60, 'a') +
    " \x80\x80\x80\x80\x80\x80\x80\x80\x80\x80"
    "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80";

// Neighbouring 8-bit words share one encoded word, with _ for the space, because readers drop
// white space between two encoded words. A plain word such as 5 ends the run. In the long row 18
// bytes make a line of 1 + 17 + 54 + 2 = 74 characters; one more would make 77. In address fields
// only the display name is encoded: its quotes go, its comma becomes =2C, and a space is put
// before an address that touches it.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodedFieldTest,
    testing::Values(
        FieldRow{"seven_bit_untouched", "Subject: plain  words", "Subject: plain  words"},
        FieldRow{"subject_words",
                 "Subject: Gr\xFC\xDF"
                 "e aus K\xF6ln",
                 "Subject: =?windows-1252?Q?Gr=FC=DFe?= aus =?windows-1252?Q?K=F6ln?="},
        FieldRow{"neighbours_share_a_word", "Subject: \xE9t\xE9 \xE0 5 \x80",
                 "Subject: =?windows-1252?Q?=E9t=E9_=E0?= 5 =?windows-1252?Q?=80?="},
        FieldRow{"specials_encoded", "Subject: \xFC=?_\"x\"", "Subject: =?windows-1252?Q?=FC=3D=3F=5F=22x=22?="},
        FieldRow{"long_value_folds", "Subject: " + kLong,
                 "Subject: =?windows-1252?Q?Gr=FC=DFe?=\r\n " + std::string(60, 'a') +
                     "\r\n =?windows-1252?Q?=80=80=80=80=80=80=80=80=80=80=80=80=80=80=80=80=80=80?=\r\n"
                     " =?windows-1252?Q?=80=80=80=80=80=80=80?="},
        FieldRow{"display_name", "From: J\xFCrgen M\xFCller <j@x.org>",
                 "From: =?windows-1252?Q?J=FCrgen_M=FCller?= <j@x.org>"},
        FieldRow{"quoted_display_name", "To: \"M\xFCller, J\xFCrgen\" <j@x.org>, bob@y.org",
                 "To: =?windows-1252?Q?M=FCller=2C_J=FCrgen?= <j@x.org>, bob@y.org"},
        FieldRow{"name_against_address", "Cc: M\xFCller<m@x.org>", "Cc: =?windows-1252?Q?M=FCller?= <m@x.org>"},
        FieldRow{"address_itself_untouched", "To: j\xFC@x.org", "To: j\xFC@x.org"},
        FieldRow{"remailer_header_untouched", "Anon-To: J\xFCrgen <j@x.org>", "Anon-To: J\xFCrgen <j@x.org>"},
        FieldRow{"structured_untouched", "References: <a\xFC@x>", "References: <a\xFC@x>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeHeaderWords, ContinuationLinesUnfoldFirst)
{
    TStringList header("Subject: one \xFC\r\n two\r\nTo: a@b");
    EncodeHeaderWords(header);
    // The fold becomes a single space before any word is encoded, and the field after it is not
    // drawn in.
    EXPECT_EQ(header.Text(), "Subject: one =?windows-1252?Q?=FC?= two\r\nTo: a@b\r\n");
}

// The expected header ends in CR LF even where the input does not, since Text() ends each line so.
struct BodyRow {
    const char* name;
    std::string header;
    std::string body;
    std::string labelled;
};

class LabelBodyTest : public testing::TestWithParam<BodyRow> {};

TEST_P(LabelBodyTest, Header)
{
    TStringList header(GetParam().header);
    // The header is changed in place; the body decides whether labels are needed.
    LabelEightBitBody(header, TStringList(GetParam().body));
    EXPECT_EQ(header.Text(), GetParam().labelled);
}

// One byte above 0x7F in the body is enough to add the labels. A Content-Type from the writer,
// found in any case, stops all of them, MIME-Version included. A MIME-Version already there is not
// doubled.
INSTANTIATE_TEST_SUITE_P(
    Rows, LabelBodyTest,
    testing::Values(BodyRow{"seven_bit_body", "To: a", "plain", "To: a\r\n"},
                    BodyRow{"eight_bit_body", "To: a", "5 \x80",
                            "To: a\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1252\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n"},
                    BodyRow{"writer_type_stays", "To: a\r\ncontent-type: text/plain; charset=utf-8", "\xC3\xA9",
                            "To: a\r\ncontent-type: text/plain; charset=utf-8\r\n"},
                    BodyRow{"version_kept", "To: a\r\nMIME-Version: 1.0", "\xFC",
                            "To: a\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1252\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The error lines that go into a banner, and the kind that must be read back from it.
struct KindRow {
    const char* name;
    std::vector<std::string> errors;
    TProblemKind kind;
};

class ProblemKindTest : public testing::TestWithParam<KindRow> {};

TEST_P(ProblemKindTest, BannerSays)
{
    TStringList errors;
    for (const std::string& e : GetParam().errors)
        errors.Add(e);
    // The banner forms the top of the entry and the message follows it, as the lines added below
    // do.
    TStringList entry = ProblemBanner(errors);
    entry.Add("To: a@b");
    entry.Add("");
    entry.Add(kMayBeDelivered); // the body is no banner
    EXPECT_EQ(ProblemKindOf(entry), GetParam().kind);
}

// A known marker line decides the kind, whether it stands first or after another error. Without
// one the kind is Unsent, also for an empty list of errors. Those rows would come out as
// MayBeDelivered if the search ran on into the body.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProblemKindTest,
    testing::Values(
        KindRow{"refused", {"SMTP Error: 550 No such user here"}, TProblemKind::Unsent},
        KindRow{"no_reply", {"Winsock Error: 10054 x", kMayBeDelivered}, TProblemKind::MayBeDelivered},
        KindRow{"not_filed", {kDeliveredNotFiled, "Its copy could not be written."}, TProblemKind::DeliveredNotFiled},
        KindRow{"empty_banner", {}, TProblemKind::Unsent}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
