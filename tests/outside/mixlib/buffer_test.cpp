// The buffer record and Base64 as callers rely on them.
#include "mixlib.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Checks the buffer functions and the Base64 coder through their C interface. Buf owns one BUFFER
// for the length of a test and turns into the pointer the functions take. The data runs up to
// length, with a zero byte behind it, and ptr is the read position that the line, header and
// Base64 readers move forward. The tests set that position by hand to start a read in the middle.
// Expected Base64 comes from OpenSSL or from fixed pairs.
struct Buf {
    BUFFER* b = buf_new();
    Buf() = default;
    // The record already exists here, because its initializer runs first. The length is passed
    // along, so zero bytes inside the string are kept.
    explicit Buf(const std::string& s) { buf_append(b, s.data(), static_cast<int32_t>(s.size())); }
    ~Buf() { buf_free(b); }
    // A copy would hold the same pointer, and the record would be freed twice.
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    // Gives the whole content up to length, whatever the read position is.
    std::string str() const { return std::string(reinterpret_cast<char*>(b->data), static_cast<size_t>(b->length)); }
    operator BUFFER*() const { return b; }
};

// Fixes the layout for code that reaches the fields by offset. With pointers of 8 bytes, data is
// at 0, length at 8, ptr at 12, size at 16 and sensitive at 20.
TEST(MixBuffer, LayoutHasFixedWidthFields)
{
    EXPECT_EQ(offsetof(BUFFER, data), 0u);
    EXPECT_EQ(offsetof(BUFFER, length), sizeof(void*));
    EXPECT_EQ(offsetof(BUFFER, ptr), sizeof(void*) + 4);
    EXPECT_EQ(offsetof(BUFFER, size), sizeof(void*) + 8);
    EXPECT_EQ(offsetof(BUFFER, sensitive), sizeof(void*) + 12);
}

TEST(MixBuffer, NewIsEmptyAndZeroEnded)
{
    Buf b;
    ASSERT_NE(b.b, nullptr);
    EXPECT_EQ(b.b->length, 0);
    EXPECT_EQ(b.b->ptr, 0);
    EXPECT_EQ(b.b->sensitive, 0);
    // An empty buffer still has a block, so its data can be read as an empty C string without a
    // check for null.
    ASSERT_NE(b.b->data, nullptr);
    EXPECT_EQ(b.b->data[0], 0);
}

TEST(MixBuffer, AppendFamilyAndBigEndianIntegers)
{
    Buf b;
    EXPECT_EQ(buf_appends(b, "ab"), 0);
    EXPECT_EQ(buf_appendc(b, 0x1FF), 0); // only the low byte
    // Keeps the low 16 bits and puts the high byte first: 0x12345678 gives 56 78. The next call
    // writes all four bytes in the same order.
    EXPECT_EQ(buf_appendi(b, 0x12345678), 0);
    EXPECT_EQ(buf_appendl(b, static_cast<int32_t>(0xCAFEBABEu)), 0);
    EXPECT_EQ(buf_append(b, "\0z", 2), 0);
    // The length 11 is given because of the zero byte inside: 2 letters, 1 byte, 2 and 4 bytes of
    // integers, and 2 bytes at the end.
    const std::string want("ab\xFF\x56\x78\xCA\xFE\xBA\xBE\0z", 11);
    EXPECT_EQ(b.str(), want);
    EXPECT_EQ(b.b->data[b.b->length], 0);
    // A null source with a length, a negative length and a null buffer all give -1.
    EXPECT_EQ(buf_append(b, nullptr, 3), -1);
    EXPECT_EQ(buf_append(b, "x", -1), -1);
    EXPECT_EQ(buf_appends(nullptr, "x"), -1);
}

TEST(MixBuffer, GrowsPastManyBlocksAndStaysZeroEnded)
{
    Buf b;
    std::string want;
    // Adds 23890 bytes in small pieces, so the block has to grow again and again while the old
    // content is kept.
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        ASSERT_EQ(buf_appends(b, piece.c_str()), 0);
        want += piece;
    }
    EXPECT_EQ(b.str(), want);
    EXPECT_EQ(b.b->data[b.b->length], 0);
    // Greater, not equal: the closing zero byte needs room behind the data.
    EXPECT_GT(b.b->size, b.b->length);
}

TEST(MixBuffer, CatSetMoveRest)
{
    Buf a("hello "), src("world");
    EXPECT_EQ(buf_cat(a, src), 0);
    EXPECT_EQ(a.str(), "hello world");
    // Source and target are the same record, so the length to copy must be the one from before the
    // append. The 11 bytes become 22.
    EXPECT_EQ(buf_cat(a, a), 0);
    EXPECT_EQ(a.str(), "hello worldhello world");

    Buf copy("old");
    // A read position left from the old content would point into the new one, so buf_set has to
    // put it back to 0.
    copy.b->ptr = 2;
    EXPECT_EQ(buf_set(copy, src), 0);
    EXPECT_EQ(copy.str(), "world");
    EXPECT_EQ(copy.b->ptr, 0);
    EXPECT_EQ(src.str(), "world");

    Buf rest("x");
    // Just the bytes from the read position on are added: "world" from 2 gives "rld", behind the
    // "x" that was there. The position in the source does not move.
    src.b->ptr = 2;
    EXPECT_EQ(buf_rest(rest, src), 0);
    EXPECT_EQ(rest.str(), "xrld");
    EXPECT_EQ(src.b->ptr, 2);

    Buf taker("gone"), giver("moved");
    // The mark goes along with the bytes, so moved secrets are still treated as secrets. The giver
    // ends up empty but with a block of its own, ready for the next append.
    giver.b->sensitive = 1;
    buf_move(taker, giver);
    EXPECT_EQ(taker.str(), "moved");
    EXPECT_EQ(taker.b->sensitive, 1);
    EXPECT_EQ(giver.b->length, 0);
    ASSERT_NE(giver.b->data, nullptr);
    EXPECT_EQ(giver.b->data[0], 0);
    EXPECT_EQ(buf_appends(giver, "again"), 0);
    EXPECT_EQ(giver.str(), "again");
}

TEST(MixBuffer, ResetEmptiesAndSensitiveBytesAreZeroed)
{
    Buf b("secret pass phrase");
    b.b->sensitive = 1;
    b.b->ptr = 3;
    // The block and its size are noted first, to look at the same memory after the reset.
    unsigned char* old = b.b->data;
    const int32_t size = b.b->size;
    EXPECT_EQ(buf_reset(b), 0);
    EXPECT_EQ(b.b->length, 0);
    EXPECT_EQ(b.b->ptr, 0);
    ASSERT_EQ(b.b->data, old); // reset keeps the block, so its bytes can be inspected
    // Goes over the whole block and not just the old length, so spare bytes behind the text must
    // be zero too.
    for (int32_t i = 0; i < size; ++i)
        ASSERT_EQ(old[i], 0) << i;
    EXPECT_EQ(buf_appends(b, "x"), 0);
    EXPECT_EQ(buf_clear(b), 0);
    EXPECT_EQ(b.b->length, 0);
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class GetLine : public testing::TestWithParam<LineCase> {};

TEST_P(GetLine, ReadsEveryLineThenMinusOne)
{
    Buf b(GetParam().text), line;
    std::vector<std::string> got;
    // The bound of 100 turns a reader that does not reach the end into a failed comparison instead
    // of an endless loop.
    for (int i = 0; i < 100 && buf_getline(b, line) == 0; ++i)
        got.push_back(line.str());
    EXPECT_EQ(got, GetParam().lines);
    // Reading at the end is harmless and gives -1 again, with the read position left at the end.
    EXPECT_EQ(buf_getline(b, line), -1);
    EXPECT_EQ(b.b->ptr, b.b->length);
}

// A line feed ends a line and does not begin another, so "a\n" is one line, and a last line
// without it still counts. A carriage return is dropped right before a line feed and kept
// elsewhere.
INSTANTIATE_TEST_SUITE_P(Table, GetLine,
                         testing::Values(LineCase{"empty", "", {}}, LineCase{"one_with_lf", "a\n", {"a"}},
                                         LineCase{"one_without_lf", "abc", {"abc"}},
                                         LineCase{"empty_lines_are_lines", "a\n\n\nb\n", {"a", "", "", "b"}},
                                         LineCase{"only_lf", "\n", {""}},
                                         LineCase{"crlf", "a\r\n\r\nb", {"a", "", "b"}},
                                         LineCase{"lone_cr_kept", "a\rb\n", {"a\rb"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MixBuffer, GetLineFromSetReadPositionAndNullLine)
{
    Buf b("first\nsecond\nthird");
    // The 6 bytes of "first" and its line feed are passed over, so reading starts at "second".
    b.b->ptr = 6;
    Buf line;
    ASSERT_EQ(buf_getline(b, nullptr), 0); // skip "second"
    ASSERT_EQ(buf_getline(b, line), 0);
    EXPECT_EQ(line.str(), "third");
    b.b->ptr = 1000; // a caller's bad position reads as the end
    EXPECT_EQ(buf_getline(b, line), -1);
}

TEST(MixBuffer, GetHeaderSplitsAtColonUntilEmptyLine)
{
    // Blanks after the colon are dropped, and a line that begins with a blank goes on with the
    // value: the two parts of Subject become "two words".
    Buf b("To: a@b.c\nSubject:  two\n words\nX-Empty:\nno colon\n\nBody: not a header\n");
    Buf name, value;
    ASSERT_EQ(buf_getheader(b, name, value), 0);
    EXPECT_EQ(name.str(), "To");
    EXPECT_EQ(value.str(), "a@b.c");
    ASSERT_EQ(buf_getheader(b, name, value), 0);
    EXPECT_EQ(name.str(), "Subject");
    EXPECT_EQ(value.str(), "two words");
    ASSERT_EQ(buf_getheader(b, name, value), 0);
    EXPECT_EQ(name.str(), "X-Empty");
    EXPECT_EQ(value.str(), "");
    // A line without a colon gives 1 and is used up, so a caller can go on behind it. The empty
    // line gives -1 and is used up as well, which leaves the read position at the body.
    EXPECT_EQ(buf_getheader(b, name, value), 1);
    EXPECT_EQ(buf_getheader(b, name, value), -1);
    Buf line;
    ASSERT_EQ(buf_getline(b, line), 0);
    EXPECT_EQ(line.str(), "Body: not a header");
}

TEST(MixBuffer, WriteGivesTheBytes)
{
    Buf b(std::string("a\0b\n", 4));
    char* mem = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&mem, &len);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(buf_write(b, f), 0);
    // The stream sets the pointer and the length when it is closed, so they are read after this.
    // The memory then belongs to the test.
    std::fclose(f);
    EXPECT_EQ(std::string(mem, len), std::string("a\0b\n", 4));
    std::free(mem);
}

std::string OpenSslBase64(const std::string& in)
{
    // Three bytes or a part of them make four characters, and one more place is for the zero that
    // OpenSSL adds. For 49 bytes that is 17 groups, so 68 and 1; the resize below drops the zero
    // again.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The last line gets its line feed even when it is short, and an empty text stays empty. A text of
// exactly 64 characters at width 64 gives one line and no empty one after it.
std::string Wrapped(const std::string& flat, size_t width)
{
    std::string out;
    for (size_t i = 0; i < flat.size(); i += width)
        out += flat.substr(i, width) + "\n";
    return out;
}

struct EncodeCase {
    const char* name;
    size_t bytes;
    int width;
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, MatchesOpenSslInLinesOfWidth)
{
    std::string data;
    // The low byte is kept, and because 37 is odd, 256 steps go through all byte values. The rows
    // with 1000 bytes therefore cover each of them.
    for (size_t i = 0; i < GetParam().bytes; ++i)
        data.push_back(static_cast<char>(i * 37 + 11));
    Buf b(data);
    // The encoded text takes the place of the data in the same buffer, so the plain bytes must be
    // kept elsewhere to compare.
    ASSERT_EQ(encode(b, GetParam().width), 0);
    const std::string flat = OpenSslBase64(data);
    EXPECT_EQ(b.str(), GetParam().width == 0 ? flat : Wrapped(flat, static_cast<size_t>(GetParam().width)));

    Buf back;
    // decode reads from the read position, so it is set to the start of the text first.
    b.b->ptr = 0;
    ASSERT_EQ(decode(b, back), 0);
    EXPECT_EQ(back.str(), data);
    EXPECT_EQ(b.b->ptr, b.b->length);
}

// The sizes sit around the edges: 1 and 2 bytes need padding, 48 bytes fill a line of 64 exactly,
// and 49 put 4 characters on a second line. A width of 0 means no line ends at all.
INSTANTIATE_TEST_SUITE_P(Table, Encode,
                         testing::Values(EncodeCase{"empty", 0, 64}, EncodeCase{"one_byte_pad2", 1, 64},
                                         EncodeCase{"two_bytes_pad1", 2, 64}, EncodeCase{"exactly_one_line", 48, 64},
                                         EncodeCase{"one_line_and_a_bit", 49, 64}, EncodeCase{"many_lines", 1000, 64},
                                         EncodeCase{"no_breaks", 1000, 0}, EncodeCase{"width_76", 300, 76}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {{"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},       {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : vectors) {
        Buf b(plain);
        ASSERT_EQ(encode(b, 0), 0);
        EXPECT_EQ(b.str(), coded);
    }
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::string bytes;
    std::string rest; // what follows the read position afterwards
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, StopsAtFirstOtherLine)
{
    // The old text in the output must be gone afterwards: decode replaces the content and does not
    // add to it.
    Buf in(GetParam().text), out("stale");
    // Stopping at another kind of line is no error, even when nothing was decoded. A caller sees
    // from the read position where it ended.
    ASSERT_EQ(decode(in, out), 0);
    EXPECT_EQ(out.str(), GetParam().bytes);
    EXPECT_EQ(in.str().substr(static_cast<size_t>(in.b->ptr)), GetParam().rest);
}

// A line is taken whole or left whole: "Ym*y" stays unread from its first character. A group of
// four may run over a line end, and decoding goes on after padding. In padded_pieces_joined the
// pieces give A, B and ABCD, the last one without its padding.
INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    testing::Values(DecodeCase{"armour_checksum_line", "Zm9v\nYmFy\n=njUN\n-----END PGP MESSAGE-----\n", "foobar",
                               "=njUN\n-----END PGP MESSAGE-----\n"},
                    DecodeCase{"padding_then_checksum", "Zm9vYg==\n=abcd\n", "foob", "=abcd\n"},
                    DecodeCase{"crlf_lines", "Zm9v\r\nYmFy\r\n-----END\r\n", "foobar", "-----END\r\n"},
                    DecodeCase{"empty_line_stops", "Zm9v\n\nYmFy\n", "foo", "\nYmFy\n"},
                    DecodeCase{"bad_character_stops", "Zm9v\nYm*y\n", "foo", "Ym*y\n"},
                    DecodeCase{"dash_line_stops", "-----BEGIN\nZm9v\n", "", "-----BEGIN\nZm9v\n"},
                    DecodeCase{"trailing_blank_accepted", "Zm9v  \nYmFy", "foobar", ""},
                    DecodeCase{"padded_pieces_joined", "QQ==\nQg==\nQUJDRA\n", std::string("ABABCD"), ""},
                    DecodeCase{"group_across_lines", "Zm\n9vYm\nFy\n", "foobar", ""},
                    DecodeCase{"nothing", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, DecodeStartsAtReadPosition)
{
    Buf in("-----BEGIN PGP MESSAGE-----\n\nZm9vYmFy\n=xxxx\n"), out;
    // The 27 characters of the armour line, its line feed and the empty line make 29, so reading
    // starts at the first Base64 character.
    in.b->ptr = 29;
    ASSERT_EQ(decode(in, out), 0);
    EXPECT_EQ(out.str(), "foobar");
    // A missing output buffer is refused, and so is one that is also the input.
    EXPECT_EQ(decode(in, nullptr), -1);
    EXPECT_EQ(decode(in, in), -1);
}

} // namespace
