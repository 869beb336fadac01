// The getting-started documents' rich-text reader: the subset it shows, the
// groups it skips, and damaged or hostile input.
#include "workspace/main/RtfView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

using workspace::ParseRtf;
using workspace::PlainText;
using workspace::RtfAlign;
using workspace::RtfDocument;

namespace {

// Encodes each UTF-16 unit by itself in one to three bytes: 0x20AC becomes E2 82 AC. Surrogate
// pairs are not joined, so expected texts should stay within the Basic Multilingual Plane.
std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Runs written as text with markers: *bold*, /italic/, _underline_, [size].
std::string Describe(const RtfDocument& doc)
{
    std::string out;
    for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
        // The separator goes in front of each paragraph but the first, so an empty paragraph stays
        // visible: "a||b" has three.
        if (p > 0)
            out += "|";
        const auto& para = doc.paragraphs[p];
        if (para.align == RtfAlign::Center)
            out += "<c>";
        else if (para.align == RtfAlign::Right)
            out += "<r>";
        for (const auto& run : para.runs) {
            std::string t = Utf8(run.text);
            // 24 half-points are 12 points, the size RTF text has by default, so only other sizes
            // get a marker.
            if (run.halfPoints != 24)
                t = "[" + std::to_string(run.halfPoints) + "]" + t;
            if (run.underline)
                t = "_" + t + "_";
            if (run.italic)
                t = "/" + t + "/";
            if (run.bold)
                t = "*" + t + "*";
            out += t;
        }
    }
    return out;
}

// Binary mode keeps the bytes unchanged, line ends included. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One case of a table. The name becomes part of the test's name, so it must be unique in its table
// and hold only letters, digits and underscores; expected uses the notation of Describe.
struct Snippet {
    const char* name;
    const char* rtf;
    const char* expected;
};

class RtfSnippet : public ::testing::TestWithParam<Snippet> {};

TEST_P(RtfSnippet, ReadsAsExpected)
{
    const RtfDocument doc = ParseRtf(GetParam().rtf);
    EXPECT_TRUE(doc.isRtf);
    EXPECT_EQ(Describe(doc), GetParam().expected);
}

// Some rows need counting. "unicode_negative": -3913 + 65536 = 61623, which is U+F0B7 or EF 82 B7
// in UTF-8. "binary_data_skipped": \bin4 takes the first four braces as data, and only the fifth
// closes the picture group. "unicode_skip_two": each \'65 counts as one fallback character.
// Expected strings are split where a hex escape would otherwise swallow a following letter such as
// b.
const Snippet kSnippets[] = {
    {"plain_paragraphs", R"({\rtf1 one\par two\par})", "one|two"},
    {"last_paragraph_without_par", R"({\rtf1 one\par two})", "one|two"},
    {"empty_paragraph_kept", R"({\rtf1 a\par\par b})", "a||b"},
    {"bold_on_off", R"({\rtf1 x \b bold\b0  y})", "x *bold* y"},
    {"italic_in_group", R"({\rtf1 a{\i b}c})", "a/b/c"},
    {"underline_none", R"({\rtf1 \ul u\ulnone n})", "_u_n"},
    {"font_size", R"({\rtf1 \fs36 big\fs24 normal})", "[36]bignormal"},
    {"plain_resets", R"({\rtf1 \b\i\fs30 x\plain y})", "*/[30]x/*y"},
    {"group_restores_state", R"({\rtf1 {\b\fs40 a}b})", "*[40]a*b"},
    {"centred_paragraph", R"({\rtf1 \qc t\par\pard l})", "<c>t|l"},
    {"right_aligned", R"({\rtf1 \qr r\par})", "<r>r"},
    {"font_table_skipped", R"({\rtf1{\fonttbl{\f0 Times;}}hi})", "hi"},
    {"colour_table_skipped", R"({\rtf1{\colortbl;\red0\green0\blue255;}hi})", "hi"},
    {"info_skipped", R"({\rtf1{\info{\title T}{\author A}}body})", "body"},
    {"ignorable_destination_skipped", R"({\rtf1{\*\generator Writer;}x{\*\unknown{y}z}w})", "xw"},
    {"picture_skipped", R"({\rtf1 a{\pict\pngblip 89504e47}b})", "ab"},
    {"object_skipped", R"({\rtf1 a{\object{\*\objdata 0102}}b})", "ab"},
    {"field_result_shown", R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "link"},
    {"escaped_symbols", R"({\rtf1 \\ \{ \}})", "\\ { }"},
    {"hex_cp1252", R"({\rtf1 caf\'e9 \'80})", "caf\xC3\xA9 \xE2\x82\xAC"},
    {"unicode_with_fallback", R"({\rtf1 \u8364?x})",
     "\xE2\x82\xAC"
     "x"},
    {"unicode_negative", R"({\rtf1 \u-3913?})", "\xEF\x82\xB7"},
    {"unicode_skip_two", R"({\rtf1\uc2 \u233\'65\'65z})", "\xC3\xA9z"},
    {"unicode_skip_zero", R"({\rtf1\uc0 \u233 z})", "\xC3\xA9z"},
    {"line_and_tab", R"({\rtf1 a\line b\tab c})",
     "a\xE2\x80\xA8"
     "b\tc"},
    {"file_line_ends_ignored", "{\\rtf1 a\r\nb\n}", "ab"},
    {"backslash_newline_is_par", "{\\rtf1 a\\\nb}", "a|b"},
    {"named_quotes", R"({\rtf1 \lquote x\rquote  \ldblquote y\rdblquote  \emdash \endash \bullet})",
     "\xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x9Cy\xE2\x80\x9D \xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2"},
    {"nbsp_and_hyphens", R"({\rtf1 a\~b\-c\_d})",
     "a\xC2\xA0"
     "bc\xE2\x80\x91"
     "d"},
    {"binary_data_skipped", "{\\rtf1 a{\\pict\\bin4 }}}}}b}", "ab"},
    {"delimiter_space_eaten", R"({\rtf1 \b  two})", "* two*"},
};

INSTANTIATE_TEST_SUITE_P(Subset, RtfSnippet, ::testing::ValuesIn(kSnippets),
                         [](const auto& info) { return std::string(info.param.name); });

// Kept apart from RtfSnippet because its table also holds plain text and empty input, so isRtf is
// not checked here.
class RtfDamaged : public ::testing::TestWithParam<Snippet> {};

// Damaged input never crashes and yields what could be read.
TEST_P(RtfDamaged, ReadsWhatItCan)
{
    const RtfDocument doc = ParseRtf(GetParam().rtf);
    EXPECT_EQ(Describe(doc), GetParam().expected);
}

// Font sizes are clamped: the huge \fs gives 800 and -40 gives 2. In "lone_surrogate", 55357 is
// 0xD83D, half of a pair without its partner, so U+FFFD stands in for it and the "?" is skipped as
// its fallback. A \bin length beyond the end drops the rest, while a negative one skips nothing.
const Snippet kDamaged[] = {
    {"truncated_in_group", R"({\rtf1 abc{\b def)", "abc*def*"},
    {"missing_final_brace", R"({\rtf1 text\par)", "text"},
    {"stray_closing_braces", R"({\rtf1 a}}}}b})", "ab"},
    {"lone_backslash_at_end", R"({\rtf1 a\)", "a"},
    {"truncated_hex", R"({\rtf1 a\'4)", "a"},
    {"bad_hex", R"({\rtf1 a\'zzb})", "azzb"},
    {"huge_parameter", R"({\rtf1 \fs99999999999999999999 x})", "[800]x"},
    {"negative_font_size", R"({\rtf1 \fs-40 x})", "[2]x"},
    {"huge_bin_length", R"({\rtf1 a\bin2147483647 rest})", "a"},
    {"negative_bin_length", R"({\rtf1 a\bin-5 b})", "ab"},
    {"overlong_control_word", "{\\rtf1 \\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab x}",
     "x"},
    {"lone_surrogate", R"({\rtf1 \u55357?x})", "\xEF\xBF\xBDx"},
    {"unicode_fallback_at_end", R"({\rtf1\uc5 \u65)", "A"},
    {"not_rtf_is_plain_text", "hello\r\nworld\n", "hello|world"},
    {"empty_input", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Input, RtfDamaged, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, DeepNestingStaysBounded)
{
    std::string rtf = "{\\rtf1 a";
    // Deep enough that a reader using one stack frame for each group would risk running out of
    // stack.
    rtf += std::string(200000, '{');
    rtf += "\\b deep";
    rtf += std::string(200000, '}');
    // The "z" follows as many closing braces as were opened. It shows, and without bold, only if
    // the reader also counts the groups it drops.
    rtf += "z}";
    const RtfDocument doc = ParseRtf(rtf);
    // Groups beyond the depth limit are dropped as a whole.
    EXPECT_EQ(Describe(doc), "az");
}

// What any input, however damaged, gives: sizes within the reader's bounds
// and no more characters than the input had bytes.
void ExpectBounded(const RtfDocument& doc, const std::string& input)
{
    size_t characters = 0;
    for (const auto& para : doc.paragraphs)
        for (const auto& run : para.runs) {
            // The same limits that "negative_font_size" and "huge_parameter" run into, here
            // required of each run.
            EXPECT_GE(run.halfPoints, 2);
            EXPECT_LE(run.halfPoints, 800);
            characters += run.text.size();
        }
    // Counts UTF-16 units against bytes. Escapes only shrink: \'e9 spends four bytes on one
    // character.
    EXPECT_LE(characters, input.size());
}

TEST(RtfReader, RandomBytesNeverCrash)
{
    // A fixed seed gives the same inputs each time, so a failing round can be repeated.
    std::mt19937 random(20240611);
    // Braces, backslash, quote, star, digits and the letters of several control words, so that
    // random picks often form groups and commands instead of plain text.
    const std::string alphabet = "{}\\'*0123456789-abfiuqcparlndbin \r\n\x80\xff";
    for (int round = 0; round < 3000; ++round) {
        const size_t length = random() % 400;
        // The valid header takes the reader past its check for RTF, so the random part is read as
        // markup.
        std::string input = "{\\rtf1 ";
        // Even rounds draw from the alphabet, odd rounds use any byte value, zero included.
        for (size_t i = 0; i < length; ++i)
            input.push_back(round % 2 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() & 0xFF));
        ExpectBounded(ParseRtf(input), input);
        // EXPECT checks do not end the test, so the loop stops itself at the first bad round
        // instead of reporting thousands.
        if (::testing::Test::HasFailure())
            return;
    }
}

class ShippedDocument : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedDocument, ReadsAsHeadingsAndText)
{
    const std::string bytes = ReadFile(std::string(LW_SOURCE_DIR) + "/workspace/docs/" + GetParam());
    // Stops here when the document could not be read, since the checks below would then fail
    // without telling why.
    ASSERT_FALSE(bytes.empty());
    const RtfDocument doc = ParseRtf(bytes);
    ASSERT_TRUE(doc.isRtf);
    // Also guards the call of front() below, which needs at least one paragraph.
    ASSERT_GT(doc.paragraphs.size(), 10u);
    // The title: centred, bold, larger than the text.
    const auto& title = doc.paragraphs.front();
    EXPECT_EQ(title.align, RtfAlign::Center);
    ASSERT_FALSE(title.runs.empty());
    EXPECT_TRUE(title.runs.front().bold);
    EXPECT_GT(title.runs.front().halfPoints, 24);
    EXPECT_EQ(Utf8(title.runs.front().text), "Getting Started with Lanternwick");
    const std::string text = Utf8(PlainText(doc));
    // Nothing of the font table or the info group shows.
    EXPECT_EQ(text.find("Times New Roman"), std::string::npos);
    // A backslash or brace in the shown text would be markup that the reader let through.
    EXPECT_EQ(text.find('\\'), std::string::npos);
    EXPECT_EQ(text.find('{'), std::string::npos);
    EXPECT_NE(text.find("Host: "), std::string::npos);
    EXPECT_NE(text.find("Chain: "), std::string::npos);
    EXPECT_NE(text.find("Secure Mode"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Docs, ShippedDocument, ::testing::Values("Startwise.rtf", "Startwise.Pop3.rtf"),
                         [](const auto& info) {
                             // Test names may not contain dots, so "Startwise.Pop3.rtf" becomes
                             // "Startwise_Pop3_rtf".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

TEST(ShippedDocumentText, Pop3DocumentTellsHowToCheckMail)
{
    const RtfDocument doc = ParseRtf(ReadFile(std::string(LW_SOURCE_DIR) + "/workspace/docs/Startwise.Pop3.rtf"));
    const std::string text = Utf8(PlainText(doc));
    EXPECT_NE(text.find("Check Mail"), std::string::npos);
    EXPECT_NE(text.find("Pop Accounts"), std::string::npos);
}

TEST(ShippedDocumentText, DamagedCopiesNeverCrash)
{
    const std::string bytes = ReadFile(std::string(LW_SOURCE_DIR) + "/workspace/docs/Startwise.rtf");
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // The + 1 allows any length from nothing to the whole document, and keeps the divisor
        // above zero even for an empty file.
        std::string copy = bytes.substr(0, random() % (bytes.size() + 1));
        // Overwrites up to 20 bytes; the same place may be hit twice. An empty copy is left alone,
        // as its size would be a zero divisor.
        for (int flips = 0; flips < 20 && !copy.empty(); ++flips)
            copy[random() % copy.size()] = static_cast<char>(random() & 0xFF);
        ExpectBounded(ParseRtf(copy), copy);
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
