// The data buffer: its states, zlib with the stored files' parameters, and the
// error boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <zlib.h>

#include "core/DataBuf.h"
#include "dbtest.h"
#include "platform/MessageBox.h"

using namespace core;

namespace {

// Each test puts a TDataBuf into a known state, makes a call or two and checks bytes, lengths,
// coding and wipe flag together, since a call may change some and must leave the others.
// Compression is checked against zlib called directly, so an error made alike in packing and
// unpacking cannot hide. Where unpacking can fail, a BoxResponder alive during the call counts the
// message boxes: none on success, one on failure. The row tables feed parameterized tests, whose
// names come from the rows.
TEST(DataBuf, SetDataWithoutBytesFillsWithZeroCharacters)
{
    TDataBuf buf;
    EXPECT_FALSE(buf.Wipe());
    buf.SetData(nullptr, 3);
    // The filler is the digit '0' (0x30), not NUL. The NUL at index 3 lies behind the three
    // counted bytes.
    EXPECT_EQ(buf.Bytes(), "000");
    EXPECT_EQ(buf.Data()[3], 0);
    EXPECT_EQ(buf.UncompressedLength(), 3);
    EXPECT_TRUE(buf.Wipe());
}

TEST(DataBuf, ReplaceDataKeepsHeaderUncompressedLengthAndWipe)
{
    TDataBuf buf("abcdef", 6);
    buf.SetHeader(RecordEntry, CodingZlib);
    // Turned off first, so the last check would notice if ReplaceData switched it on as SetData
    // does.
    buf.SetWipe(false);
    buf.ReplaceData("xy", 2);
    EXPECT_EQ(buf.Bytes(), "xy");
    EXPECT_EQ(buf.StoredLength(), 2);
    // Still the 6 of "abcdef": the stored bytes can be exchanged without losing the length they
    // stand for once unpacked.
    EXPECT_EQ(buf.UncompressedLength(), 6);
    EXPECT_EQ(buf.Coding(), CodingZlib);
    EXPECT_FALSE(buf.Wipe());
}

TEST(DataBuf, ClearZeroesHeaderAndLengthsKeepsWipe)
{
    TDataBuf buf("abc", 3);
    buf.SetHeader(RecordFolder, CodingZlib);
    buf.Clear();
    EXPECT_TRUE(buf.IsEmpty());
    EXPECT_EQ(buf.Bytes(), "");
    EXPECT_EQ(buf.Type(), 0);
    EXPECT_EQ(buf.UncompressedLength(), 0);
    EXPECT_TRUE(buf.Wipe());
}

struct ZlibTextRow {
    const char* name;
    int code;
    const char* text;
};

class ZlibText : public ::testing::TestWithParam<ZlibTextRow> {};

TEST_P(ZlibText, Text) { EXPECT_EQ(ZlibErrorText(GetParam().code), GetParam().text); }

// Four codes are shown by their zlib names. The last two rows, Z_DATA_ERROR (-3) and Z_NEED_DICT
// (2), pin the fallback to the bare number.
INSTANTIATE_TEST_SUITE_P(Rows, ZlibText,
                         ::testing::Values(ZlibTextRow{"stream", -2, "Decompression Error: Z_STREAM_ERROR"},
                                           ZlibTextRow{"mem", -4, "Decompression Error: Z_MEM_ERROR"},
                                           ZlibTextRow{"buf", -5, "Decompression Error: Z_BUF_ERROR"},
                                           ZlibTextRow{"version", -6, "Decompression Error: Z_VERSION_ERROR"},
                                           ZlibTextRow{"data", -3, "Decompression Error: -3"},
                                           ZlibTextRow{"need_dict", 2, "Decompression Error: 2"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoundTripRow {
    const char* name;
    std::string data;
};

class CompressRoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(CompressRoundTrip, BackToTheSameBytes)
{
    platform::BoxResponder boxes;
    const std::string& data = GetParam().data;
    TDataBuf buf(data.data(), int32_t(data.size()));
    ASSERT_EQ(buf.CompressBuf(), 0);
    EXPECT_EQ(buf.Coding(), CodingZlib);
    EXPECT_EQ(buf.UncompressedLength(), int32_t(data.size()));
    // Independently: the stored bytes are a zlib stream of the data.
    std::string back(data.size() + 1, '\0');
    // n goes in as the room available and comes back as the bytes written. The spare byte gives
    // the empty row some room too, and lets a result one byte too long fail the comparison below
    // instead of ending in Z_BUF_ERROR.
    uLongf n = uLongf(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n, buf.Data(), uLong(buf.StoredLength())), Z_OK);
    EXPECT_EQ(back.substr(0, n), data);
    ASSERT_EQ(buf.DecompressBuf(), 0);
    EXPECT_EQ(buf.Coding(), CodingPlain);
    EXPECT_EQ(buf.Bytes(), data);
    EXPECT_EQ(boxes.Count(), 0);
}

// A xorshift generator with a fixed seed, so every run gets the same bytes; the first is 0x63. The
// seed must not be 0, because the shifts and XORs would then yield 0 for ever. Deflate finds next
// to nothing to shorten in such data, so the packed form can be longer than the input.
std::string Noise(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Rows, CompressRoundTrip,
                         ::testing::Values(RoundTripRow{"empty", ""}, RoundTripRow{"one_byte", "x"},
                                           RoundTripRow{"text", "Subject: hello\r\n\r\nbody\r\n"},
                                           RoundTripRow{"incompressible_100k", Noise(100000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataBuf, InflateIntoTooSmallLengthShowsUnownedBox)
{
    platform::BoxResponder boxes;
    const std::string data(200, 'z');
    TDataBuf buf(data.data(), 200);
    ASSERT_EQ(buf.CompressBuf(), 0);
    const std::string packed = buf.Bytes();
    // Unpacking goes by this length: 200 bytes do not fit into 100, so the call fails although the
    // stream itself is intact.
    buf.SetUncompressedLength(100);
    EXPECT_EQ(buf.DecompressBuf(), Z_BUF_ERROR);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, "Decompression Error: Z_BUF_ERROR");
    EXPECT_EQ(boxes.Last().caption, "Inflate Error");
    EXPECT_EQ(boxes.Last().owner, nullptr);
    EXPECT_EQ(buf.Coding(), CodingZlib); // the buffer stays as it was
    EXPECT_EQ(buf.Bytes(), packed);
}

// Damaged and odd streams read exactly as zlib's one-call inflate reads
// them: the same result code, and on success the same bytes.
struct OddStreamRow {
    const char* name;
    // Edits the packed bytes or the declared length in place; the row that does nothing is the
    // control.
    std::function<void(std::string& packed, int32_t& length)> damage;
};

class OddStream : public ::testing::TestWithParam<OddStreamRow> {};

// Unpacks in one call into exactly length bytes, a negative length counting as 0, and cuts out
// down to what was written. Only Z_STREAM_END is success. With one byte too few, 3529 for 3530,
// the output fills before the end is reached and the result is Z_BUF_ERROR; with 3540 the stream
// ends early and out holds 3530 bytes.
int ZlibReference(const std::string& packed, int32_t length, std::string& out)
{
    z_stream zs{};
    inflateInit2(&zs, 15);
    out.assign(size_t(std::max(length, 0)), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = uInt(packed.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    out.resize(out.size() - zs.avail_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? Z_OK : rc == Z_OK ? Z_BUF_ERROR : rc;
}

TEST_P(OddStream, ReadsAsZlibReadsIt)
{
    const std::string data = "Subject: a line that repeats\r\n" + std::string(3000, 'q') + Noise(500);
    TDataBuf buf(data.data(), int32_t(data.size()));
    ASSERT_EQ(buf.CompressBuf(), 0);
    std::string packed = buf.Bytes();
    int32_t length = int32_t(data.size());
    GetParam().damage(packed, length);
    std::string expected;
    // The expected code is computed rather than written into the rows, since what a flipped bit
    // leads to depends on the packed bytes zlib produced.
    const int want = ZlibReference(packed, length, expected);

    platform::BoxResponder boxes;
    TDataBuf odd(packed.data(), int32_t(packed.size()));
    // The buffer was built from raw packed bytes, so the coding and unpacked length that
    // CompressBuf would have recorded must be set by hand before DecompressBuf.
    odd.SetHeader(RecordEntry, CodingZlib);
    odd.SetUncompressedLength(length);
    EXPECT_EQ(odd.DecompressBuf(), want);
    if (want == Z_OK) {
        EXPECT_EQ(odd.Bytes(), expected);
        EXPECT_EQ(boxes.Count(), 0);
    } else {
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Last().text, ZlibErrorText(want));
        EXPECT_EQ(odd.Bytes(), packed);
    }
}

// A wrong checksum shows only after all the data has been decoded, so that row checks that bytes
// already unpacked are not kept. Bytes behind the end are no error: inflate stops at the end of
// the stream and leaves "tail" unread.
INSTANTIATE_TEST_SUITE_P(
    Rows, OddStream,
    ::testing::Values(OddStreamRow{"whole", [](std::string&, int32_t&) {}},
                      OddStreamRow{"cut_short", [](std::string& p, int32_t&) { p.resize(p.size() / 2); }},
                      OddStreamRow{"checksum_wrong", [](std::string& p, int32_t&) { p.back() ^= 0x01; }},
                      OddStreamRow{"header_wrong", [](std::string& p, int32_t&) { p[0] = '\x79'; }},
                      OddStreamRow{"body_flipped", [](std::string& p, int32_t&) { p[p.size() / 3] ^= 0x40; }},
                      OddStreamRow{"bytes_behind_the_end", [](std::string& p, int32_t&) { p += "tail"; }},
                      OddStreamRow{"length_longer_than_data", [](std::string&, int32_t& n) { n += 10; }},
                      OddStreamRow{"length_one_short", [](std::string&, int32_t& n) { n -= 1; }},
                      OddStreamRow{"nothing_stored", [](std::string& p, int32_t&) { p.clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataBuf, CipherActsOnlyInItsState)
{
    TDataBuf buf("secret", 6);
    buf.SetCoding(CodingZlib);
    // A return of 0 does not prove that anything was enciphered: on a compressed buffer both calls
    // do nothing and still return 0.
    EXPECT_EQ(buf.EncipherBuf("key"), 0);
    EXPECT_EQ(buf.Coding(), CodingZlib);
    EXPECT_EQ(buf.DecipherBuf("key"), 0);
    EXPECT_EQ(buf.Bytes(), "secret");
}

TEST(DataBuf, FilesRoundTripWithPrivateMode)
{
    dbtest::Scratch dir;
    // The length is given explicitly because the data holds a NUL, at which a plain C string would
    // end after "a".
    TDataBuf buf(std::string("a\0b\xff", 4).data(), 4);
    ASSERT_TRUE(buf.SaveToFile(dir.File("out")));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TDataBuf back("unchanged", 9);
    // A failed load must leave the old contents in place, hence the buffer that is already filled.
    EXPECT_FALSE(back.LoadFromFile(dir.File("missing")));
    EXPECT_EQ(back.Bytes(), "unchanged");
    ASSERT_TRUE(back.LoadFromFile(dir.File("out")));
    EXPECT_EQ(back.Bytes(), std::string("a\0b\xff", 4));
}

} // namespace
