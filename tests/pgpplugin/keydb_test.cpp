// The key database over real and crafted keyrings: IDs and user IDs as gpg
// lists them, pairing, the packet layer, odd rings, and the locators.
#include "pgpplugin/Pgp.h"

#include "core/Mixmaster.h"
#include "core/Version.h"
#include "gpg_helper.h"
#include "mixlib.h"
#include "platform/MessageBox.h"
#include "support.h"
#include "v3key.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace pgpplugin;
using namespace pgptest;

namespace {

std::string Fixture(const char* name) { return mixtest::Fixture(name); }

// gtest builds a new fixture object for each test, so boxes already exists when SetUp calls
// LoadLibraries. Tests that expect silence check that its count is still 0 at the end.
class KeyDb : public testing::Test {
protected:
    void SetUp() override { LoadLibraries(); }
    platform::BoxResponder boxes;
};

// Two upper-case digits for each byte, high half first: 0xB4 becomes "B4". The loop variable is
// unsigned because a plain char may be negative, and shifting or masking it could then index
// outside the digit table.
std::string Hex(const std::string& bytes)
{
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// --- against gpg ---

struct RingRow {
    // One public and secret ring pair, given as fixture names. The name also becomes the gtest row
    // name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* pub;
    const char* sec;
    // Compared as whole strings with the first user ID gpg lists for a key. A key missing from
    // this list must have no secret half.
    std::vector<std::string> withSecret; // user IDs whose key pairs
};

// KeyDb already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class GpgRings : public KeyDb, public testing::WithParamInterface<RingRow> {};

TEST_P(GpgRings, IdsAndUserIdsAsGpgListsThem)
{
    const RingRow& row = GetParam();
    const TPgpDb db(Fixture(row.pub), Fixture(row.sec));
    EXPECT_EQ(boxes.Count(), 0) << (boxes.Count() ? boxes.Last().text : "");
    const auto listed = GpgListing(Fixture(row.pub));
    // An empty listing would skip the loop below and let the row pass without checking a single
    // key.
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(db.Count(), static_cast<int>(listed.size()));
    for (const ListedKey& want : listed) {
        // gpg gives a 16-digit key ID and the lookup takes the short form, so the first eight
        // digits are dropped here. The full ID is compared afterwards, which shows that the short
        // lookup found the right key.
        const TPgpKey* key = db.FindKeyById(want.keyId.substr(8));
        ASSERT_NE(key, nullptr) << want.keyId;
        EXPECT_EQ(key->FullKeyId(), want.keyId);
        EXPECT_EQ(key->CollectUserIds(), want.userIds);
        EXPECT_EQ(key->KeyFileName(), Fixture(row.pub));
        const bool paired = std::find(row.withSecret.begin(), row.withSecret.end(), want.userIds.at(0)) !=
            row.withSecret.end();
        EXPECT_EQ(key->HasSecretKey(), paired) << want.userIds.at(0);
        if (paired) {
            // The secret half carries its own copy of the user IDs, and these must match the
            // public listing too, in the same order.
            EXPECT_EQ(key->SecretKey()->CollectUserIds(), want.userIds);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GpgRings,
    testing::Values(RingRow{"binary",
                            "pubring.pgp",
                            "secring.pgp",
                            {"Alice Rsa <alice@example.org>", "Bob Dsa <bob@example.org>",
                             "Carol Ed <carol@example.org>", "Frank Sha1 <frank@example.org>"}},
                    RingRow{"armoured", "pubring.asc", "secring.asc", {"Carol Ed <carol@example.org>"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyDb, V4KeysShowTheV3LayoutFields)
{
    const TPgpDb db(Fixture("pubring.pgp"), "");
    ASSERT_GT(db.Count(), 0);
    // In a v3 block the 0x99 header takes bytes 0-2, the version byte 3, the creation time bytes
    // 4-7 and the validity bytes 8-9. That leaves the algorithm at byte 10 and the modulus bit
    // count at bytes 11-12. A v4 block has no validity field, so the same offsets fall further on.
    for (const TPgpKey* k = db.FirstKey(); k != nullptr; k = db.NextKey(k)) {
        // Bytes 10-12 of a v4 block lie in the key material, never an algorithm.
        EXPECT_EQ(k->KeyAlgorithm(), "ERR");
        const std::string& block = k->Block();
        // The expected value is whatever those two bytes hold, read big-endian. A v3 key with 04
        // 00 there would give 4 * 256 + 0 = 1024. The casts stop a byte above 0x7F from being
        // sign-extended.
        EXPECT_EQ(k->KeyBits(), (static_cast<unsigned char>(block[11]) << 8) | static_cast<unsigned char>(block[12]));
        EXPECT_EQ(k->KeyType(), 6);
    }
}

// A v3 key ID is the low 64 bits of the RSA modulus and not a hash. The short ID is its last eight
// hex digits, hence substr(8).
TEST_F(KeyDb, V3KeyIdIsTheModulusTail)
{
    const mixtest::V3Key v3 = mixtest::MakeV3RsaKey("Vic Three <vic@example.org>", 1024);
    const std::string dir = FreshDir("v3");
    WriteAll(dir + "pub.pgp", v3.publicRing);
    WriteAll(dir + "sec.pgp", v3.secretRing);
    const TPgpDb db(dir + "pub.pgp", dir + "sec.pgp");
    ASSERT_EQ(db.Count(), 1);
    const TPgpKey* key = db.FirstKey();
    EXPECT_EQ(key->FullKeyId(), v3.keyId);
    EXPECT_EQ(key->KeyIdText(), v3.keyId.substr(8));
    EXPECT_EQ(key->KeyAlgorithm(), "RSA");
    EXPECT_EQ(key->KeyBits(), 1024);
    EXPECT_TRUE(key->HasSecretKey());
    EXPECT_EQ(boxes.Count(), 0);
}

// A gpg key with a photo ID: the merged ring the job writes must still load.
TEST_F(KeyDb, PhotoIdSurvivesTheMergedKeyring)
{
    mixtest::Gpg::Start();
    const std::string dir = FreshDir("photo");
    // The explicit length of 22 is needed because the data contains zero bytes. Without it the
    // string would end at the first of them, after four bytes.
    const std::string jpeg = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9",
                                         22);
    WriteAll(dir + "p.jpg", jpeg);
    ASSERT_EQ(mixtest::Gpg::Call({"--passphrase", "", "--quick-gen-key", "Pat Photo <pat@example.org>",
                                  "future-default", "default", "never"})
                  .code,
              0);
    // gpg reads its answers from this file one line at a time, so their order must follow its
    // prompts: the command, the picture's path, the confirmation, then save.
    WriteAll(dir + "cmds", "addphoto\n" + dir + "p.jpg\ny\nsave\n");
    // Run through a shell because the answers arrive by redirected standard input. The exit code
    // is not checked here. The packet listing below decides whether the photo was added, and gpg's
    // error text is printed if it was not.
    const mixtest::Proc add = mixtest::Run({"sh", "-c",
                                            "gpg --batch --pinentry-mode loopback --passphrase '' --command-fd 0 "
                                            "--edit-key pat@example.org < '" +
                                                dir + "cmds'"});
    ASSERT_EQ(mixtest::Gpg::Call({"-o", dir + "pat.pgp", "--export", "pat@example.org"}).code, 0);
    mixtest::Gpg::Stop();
    const mixtest::Proc packets = mixtest::Run({"gpg", "--list-packets", dir + "pat.pgp"});
    ASSERT_NE(packets.out.find("attribute packet"), std::string::npos) << add.err;

    const TPgpDb db(dir + "pat.pgp", "");
    ASSERT_EQ(db.Count(), 1);
    ASSERT_TRUE(db.DumpKeys(dir + "merged.pgp"));
    const std::string merged = ReadAll(dir + "merged.pgp");
    bool photo = false;
    // Walks the ring packet by packet. ReadPacketHeader moves pos past the header and the body
    // length is added at the end of the loop, so start keeps the position of the tag byte. A
    // header that does not parse ends the test, which also keeps the loop from spinning.
    for (size_t pos = 0; pos < merged.size();) {
        const size_t start = pos;
        int tag = 0;
        uint32_t length = 0;
        ASSERT_EQ(ReadPacketHeader(merged, pos, tag, length), 0);
        if (tag == 17) {
            photo = true;
            // The old format has only four bits for the tag, so 15 is its highest. Tag 17 needs
            // the new format, where the first byte is 0xC0 | 17 = 0xD1.
            EXPECT_EQ(static_cast<unsigned char>(merged[start]), 0xD1) << "tag 17 in the new format";
        }
        pos += length;
    }
    EXPECT_TRUE(photo);
    // gpg has to accept the merged ring as well, and still see one key with the same ID.
    const auto listed = GpgListing(dir + "merged.pgp");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].keyId, db.FirstKey()->FullKeyId());

    // The recipient is given as a 0x key ID, so the encryption must find the key in the merged
    // file itself and not through the database object above.
    mixtest::Buf data("for the photo key\n"), who("0x" + db.FirstKey()->FullKeyId());
    EXPECT_EQ(pgp_encrypt(18, data, who, nullptr, nullptr, (dir + "merged.pgp").c_str(), nullptr), 0);
    EXPECT_NE(data.str().find("-----BEGIN PGP MESSAGE-----"), std::string::npos);
}

TEST_F(KeyDb, MergedKeyringIsNewAndPrivate)
{
    const std::string dir = FreshDir("dump");
    // Several keyrings are passed as one string with a newline between the paths.
    const TPgpDb db(Fixture("pubring.pgp") + "\n" + Fixture("pubring.asc"), "");
    ASSERT_TRUE(db.DumpKeys(dir + "merged"));
    struct stat st {};
    ASSERT_EQ(stat((dir + "merged").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. 0600 leaves read and write to
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(GpgListing(dir + "merged").size(), static_cast<size_t>(db.Count()));
    // Never through a file or link that is already there.
    ASSERT_EQ(symlink((dir + "target").c_str(), (dir + "link").c_str()), 0);
    // The link points at a name that does not exist. Opening it for plain creation would make the
    // target, so the refusal is checked here and the absence of the target below.
    EXPECT_FALSE(db.DumpKeys(dir + "link"));
    // The first dump succeeded under this very name, so a second one must refuse to overwrite it.
    EXPECT_FALSE(db.DumpKeys(dir + "merged"));
    EXPECT_NE(access((dir + "target").c_str(), F_OK), 0);
}

// --- packets ---

struct HeaderRow {
    // The result is 0 for a header that parses, -1 for one that is malformed or cut short and -2
    // for a partial length. Tag and length are compared only when the result is 0, so the failing
    // rows leave them at 0.
    const char* name;
    std::string bytes;
    int result;
    int tag;
    uint32_t length;
};

class ReadHeader : public testing::TestWithParam<HeaderRow> {};

TEST_P(ReadHeader, Table)
{
    const HeaderRow& row = GetParam();
    size_t pos = 0;
    // No row expects -9, so a reader that reports success without setting the tag is caught.
    int tag = -9;
    uint32_t length = 0;
    EXPECT_EQ(ReadPacketHeader(row.bytes, pos, tag, length), row.result);
    if (row.result == 0) {
        EXPECT_EQ(tag, row.tag);
        EXPECT_EQ(length, row.length);
    } else {
        // A failed read must leave the position where it was, so that a caller can still tell
        // where the bad packet began.
        EXPECT_EQ(pos, 0u);
    }
}

// Builds byte strings from numbers, so zero bytes are kept and values above 0x7F need no cast at
// the call.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Old format: 0x99 is binary 10 0110 01, tag 6 with a two-byte length, and 01 0D is 269. 0xAF has
// an indeterminate length, so the body is the three bytes that remain. New format: DF FF gives
// (0xDF - 0xC0) * 256 + 0xFF + 192 = 8383, the largest two-byte length. 0xE0 starts a partial
// length, and 0x3F lacks the high bit that every packet header has.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadHeader,
    testing::Values(HeaderRow{"old_one_byte", B({0xB4, 0x64}), 0, 13, 100},
                    HeaderRow{"old_two_bytes", B({0x99, 0x01, 0x0D}), 0, 6, 269},
                    HeaderRow{"old_four_bytes", B({0x9A, 0x00, 0x01, 0x11, 0x70}), 0, 6, 70000},
                    HeaderRow{"old_indeterminate", B({0xAF, 1, 2, 3}), 0, 11, 3},
                    HeaderRow{"new_short", B({0xC6, 0xBF}), 0, 6, 191},
                    HeaderRow{"new_two_byte_low", B({0xCD, 0xC0, 0x00}), 0, 13, 192},
                    HeaderRow{"new_two_byte_high", B({0xCD, 0xDF, 0xFF}), 0, 13, 8383},
                    HeaderRow{"new_four_byte", B({0xD1, 0xFF, 0x00, 0x00, 0x01, 0x2C}), 0, 17, 300},
                    HeaderRow{"new_partial", B({0xCB, 0xE0}), -2, 0, 0},
                    HeaderRow{"no_packet_byte", B({0x3F, 0x00}), -1, 0, 0},
                    HeaderRow{"truncated_old", B({0x99, 0x01}), -1, 0, 0},
                    HeaderRow{"truncated_new", B({0xCD, 0xC0}), -1, 0, 0}, HeaderRow{"empty", "", -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteRow {
    const char* name;
    int tag;
    size_t length;
    std::string header;
};

// As with ReadHeader, these functions need neither the libraries nor the box capture, so the plain
// gtest base is enough.
class WriteHeader : public testing::TestWithParam<WriteRow> {};

TEST_P(WriteHeader, TableAndReadsBack)
{
    const WriteRow& row = GetParam();
    const std::string h = WritePacketHeader(row.tag, row.length);
    EXPECT_EQ(Hex(h), Hex(row.header));
    size_t pos = 0;
    int tag = 0;
    uint32_t length = 0;
    // A body of the stated length follows the header, so the reader is given a complete packet and
    // must return the same tag and length that were written.
    ASSERT_EQ(ReadPacketHeader(h + std::string(row.length, 'x'), pos, tag, length), 0);
    EXPECT_EQ(tag, row.tag);
    EXPECT_EQ(length, row.length);
}

// Keys and signatures use a two-byte length even for 100 bytes, and four bytes once the length
// passes 65535. A user ID goes from one byte straight to four, so 300 gives 00 00 01 2C. Tag 17
// takes new-format lengths: 300 - 192 = 108 is C0 6C, and 9000 is above 8383 and so needs FF with
// four bytes.
INSTANTIATE_TEST_SUITE_P(Rows, WriteHeader,
                         testing::Values(WriteRow{"uid_short", 13, 100, B({0xB4, 0x64})},
                                         WriteRow{"public_key_short", 6, 100, B({0x99, 0x00, 0x64})},
                                         WriteRow{"signature_short", 2, 100, B({0x89, 0x00, 0x64})},
                                         WriteRow{"uid_300", 13, 300, B({0xB6, 0x00, 0x00, 0x01, 0x2C})},
                                         WriteRow{"public_key_70000", 6, 70000, B({0x9A, 0x00, 0x01, 0x11, 0x70})},
                                         WriteRow{"photo_id_300", 17, 300, B({0xD1, 0xC0, 0x6C})},
                                         WriteRow{"photo_id_100", 17, 100, B({0xD1, 0x64})},
                                         WriteRow{"photo_id_9000", 17, 9000, B({0xD1, 0xFF, 0x00, 0x00, 0x23, 0x28})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mpi, BitCountsAreRecomputed)
{
    // The count starts at the highest set bit of the first byte: 0x01 adds one bit and 0xFF eight,
    // which makes nine.
    EXPECT_EQ(Hex(WriteMpi(B({0x01, 0xFF}))), "000901FF");
    EXPECT_EQ(Hex(WriteMpi(B({0x80}))), "000880");
    // A leading zero byte is kept and counted in full, so two bytes give 0x0010, or 16 bits.
    EXPECT_EQ(Hex(WriteMpi(B({0x00, 0x05}))), "00100005");
    size_t pos = 0;
    std::string v;
    // Nine bits round up to two bytes. With the two count bytes the position ends at 4, and the
    // trailing 0x42 is left for the next read.
    EXPECT_TRUE(ReadMpi(B({0x00, 0x09, 0x01, 0xFF, 0x42}), pos, v));
    EXPECT_EQ(Hex(v), "01FF");
    EXPECT_EQ(pos, 4u);
    pos = 0;
    // 0x11 is 17 bits and so needs three bytes, but only one follows.
    EXPECT_FALSE(ReadMpi(B({0x00, 0x11, 0x01}), pos, v));
    // RSA has n and e, Elgamal p, g and y, DSA p, q, g and y. The count of -1 marks an algorithm
    // for which no number of public MPIs is given.
    EXPECT_EQ(KeyAlgorithmMpiCount(1), 2);
    EXPECT_EQ(KeyAlgorithmMpiCount(16), 3);
    EXPECT_EQ(KeyAlgorithmMpiCount(17), 4);
    EXPECT_EQ(KeyAlgorithmMpiCount(22), -1);
}

// --- crafted rings ---

std::string Modulus(unsigned char tail)
{
    // 128 bytes with the top bit set make exactly 1024 bits. Only the last byte varies, and since
    // a v3 key ID is the end of the modulus, tail 1 gives 5555555555555501. Different tails give
    // different keys, and equal tails give the same ID.
    std::string m(128, '\x55');
    m[0] = '\xC1';
    m[127] = static_cast<char>(tail);
    return m;
}

// The smallest ring entry these rows count as a key: a key packet and one packet after it.
std::string V3Public(unsigned char tail, const std::string& uid)
{
    return OldPacket(6, V3KeyBody(Modulus(tail))) + OldPacket(13, uid);
}

// Writes a single length byte, so the body must stay below 192 bytes. From 192 on, that byte would
// be read as the start of a longer length form.
std::string NewFormat(int tag, const std::string& body)
{
    return std::string(1, static_cast<char>(0xC0 | tag)) + static_cast<char>(body.size()) + body;
}

// Puts a line of other text before the block and a comment header inside it, both of which the
// reader has to skip. The checksum line is fixed text and is not computed from the bytes. The
// flags only decide whether that line and the end line are present.
std::string Armour(const std::string& bytes, bool checksum, bool end, const char* eol)
{
    QByteArray b64 = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    std::string out = std::string("junk before\n-----BEGIN PGP PUBLIC KEY BLOCK-----") + eol + "Comment: x" + eol + eol;
    for (qsizetype i = 0; i < b64.size(); i += 64)
        out += b64.mid(i, 64).toStdString() + eol;
    if (checksum)
        out += std::string("=AbCd") + eol;
    if (end)
        out += std::string("-----END PGP PUBLIC KEY BLOCK-----") + eol;
    return out;
}

struct CraftRow {
    const char* name;
    std::string pub;
    // An empty string means that no secret ring is passed at all, not that an empty one is read.
    std::string sec;
    int keys;
    const char* box; // a fragment of the one box expected, or "" for none
};

class CraftedRings : public KeyDb, public testing::WithParamInterface<CraftRow> {};

TEST_P(CraftedRings, KeysAndBoxes)
{
    const CraftRow& row = GetParam();
    const std::string dir = FreshDir("crafted");
    WriteAll(dir + "pub", row.pub);
    WriteAll(dir + "sec", row.sec);
    const TPgpDb db(dir + "pub", row.sec.empty() ? "" : dir + "sec");
    EXPECT_EQ(db.Count(), row.keys);
    // Each stored block begins with 0x99, the old-format public key header with a two-byte length.
    // Rings written with new-format packets must therefore have been converted on loading.
    for (const TPgpKey* k = db.FirstKey(); k != nullptr; k = db.NextKey(k))
        EXPECT_EQ(static_cast<unsigned char>(k->Block()[0]), 0x99);
    if (*row.box == 0) {
        EXPECT_EQ(boxes.Count(), 0) << boxes.Last().text;
    } else {
        // Exactly one box is allowed, so a ring that is reported twice fails as well.
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_TRUE(boxes.SawText(row.box)) << boxes.Last().text;
        EXPECT_EQ(boxes.Last().caption, "PGP key Error");
    }
}

// The two tails differ, so these count as separate keys. Rows that put something before or after
// this pair can tell from the count what was kept.
const std::string kTwo = V3Public(1, "One <one@x>") + V3Public(2, "Two <two@x>");

// A key packet counts as a key once another packet follows it, even another key, but one at the
// very end is dropped. Partial lengths and cut packets end the ring without a box and keep the
// keys before them. A block that is no readable key raises a box and the reading goes on, so the
// good key behind it is still counted.
INSTANTIATE_TEST_SUITE_P(
    Rows, CraftedRings,
    testing::Values(
        CraftRow{"two_keys", kTwo, "", 2, ""},
        CraftRow{"new_format_packets",
                 NewFormat(6, V3KeyBody(Modulus(1))) + NewFormat(13, "One") + NewFormat(6, V3KeyBody(Modulus(2))) +
                     NewFormat(13, "Two"),
                 "", 2, ""},
        CraftRow{"key_packet_followed_by_a_key", OldPacket(6, V3KeyBody(Modulus(3))) + kTwo, "", 3, ""},
        CraftRow{"last_key_without_more_packets", kTwo + OldPacket(6, V3KeyBody(Modulus(3))), "", 2, ""},
        CraftRow{"armour_with_checksum", Armour(kTwo, true, true, "\n"), "", 2, ""},
        CraftRow{"armour_without_end", Armour(kTwo, false, false, "\n"), "", 2, ""},
        CraftRow{"armour_crlf", Armour(kTwo, true, true, "\r\n"), "", 2, ""},
        CraftRow{"only_the_first_armour_block",
                 Armour(kTwo, true, true, "\n") + Armour(V3Public(7, "Seven") + V3Public(8, "Eight"), true, true, "\n"),
                 "", 2, ""},
        CraftRow{"partial_length_ends_the_ring",
                 V3Public(1, "One") + std::string("\xCD\xE0", 2) + "xx" + V3Public(2, "Two"), "", 1, ""},
        CraftRow{"cut_packet_ends_the_ring", V3Public(1, "One") + V3Public(2, "Two").substr(0, 40), "", 1, ""},
        CraftRow{"same_short_id_kept_once", V3Public(1, "One") + V3Public(1, "Again"), "", 1, ""},
        CraftRow{"garbage", std::string("\x85\xFF\xFF", 3), "", 0, ""},
        CraftRow{"secret_without_public", V3Public(1, "One"),
                 OldPacket(5, V3KeyBody(Modulus(9)) + std::string(1, '\0')) + OldPacket(13, "Nine"), 1, "out of sync"},
        CraftRow{"subkey_packets_join_the_key",
                 V3Public(1, "One") + OldPacket(14, V3KeyBody(Modulus(4))) + OldPacket(13, "x"), "", 1, ""},
        CraftRow{"tag_3_block", OldPacket(3, V3KeyBody(Modulus(5))) + OldPacket(13, "x") + V3Public(1, "One"), "", 1,
                 "identifies itseld as neither"},
        CraftRow{"unknown_version",
                 OldPacket(6, std::string("\x07\x00\x00", 3)) + OldPacket(13, "x") + V3Public(1, "One"), "", 1,
                 "cannot be read"},
        // A ring that begins with a block that is no key is corrupted, not unreadable.
        CraftRow{"signature_block_first",
                 OldPacket(2, std::string("\x04\x13\x01\x08\x00\x00\x00\x00", 8)) + OldPacket(13, "x") +
                     V3Public(1, "One"),
                 "", 1, "The pgp key '' is corrupted. It \nidentifies itseld as neither a public nor secret key!"},
        CraftRow{"user_id_first", OldPacket(13, "Lost <lost@x>") + V3Public(1, "One"), "", 1,
                 "identifies itseld as neither"},
        CraftRow{"keybox_header", std::string("\x00\x00\x00\x20\x01\x01\x00\x02KBXf", 12) + std::string(20, '\0'), "",
                 0, "gpg --export > pubring.pgp"}),
    [](const auto& info) { return std::string(info.param.name); });

// GnuPG 2.1's "pubring.kbx" copied to the keyring's name: the box says what
// it is and how to export a keyring.
TEST_F(KeyDb, GpgKeyboxIsNamedWithTheExportCommand)
{
    mixtest::Gpg::Start();
    const std::string kbx = mixtest::Gpg::Dir() + "/pubring.kbx";
    const std::string dir = FreshDir("keybox");
    // Both names get the same keybox, so the two boxes can differ only by the ring they were read
    // for.
    WriteAll(dir + "pubring.pgp", ReadAll(kbx));
    WriteAll(dir + "secring.pgp", ReadAll(kbx));
    mixtest::Gpg::Stop();
    // Confirms that gpg really wrote a keybox. With another storage format the checks below would
    // fail for an unrelated reason.
    ASSERT_TRUE(IsKeybox(ReadAll(dir + "pubring.pgp")));
    const TPgpDb db(dir + "pubring.pgp", dir + "secring.pgp");
    EXPECT_EQ(db.Count(), 0);
    // One box for each ring, the public one first. Each must name the export command for its own
    // kind of ring.
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_NE(boxes.Boxes()[0].text.find("'" + dir + "pubring.pgp' is a GnuPG keybox"), std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_NE(boxes.Boxes()[0].text.find("gpg --export > pubring.pgp"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[1].text.find("gpg --export-secret-keys > secring.pgp"), std::string::npos);
    EXPECT_EQ(boxes.Last().caption, "PGP key Error");
}

// --- what keys and user IDs can be used, as gpg sees it ---

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> f;
    std::string x;
    // Empty fields in the middle are kept, so the positions match gpg's columns: "a::b" gives
    // three fields. A trailing separator adds none, and "a:b:" gives two.
    for (std::istringstream in(line); std::getline(in, x, ':');)
        f.push_back(x);
    return f;
}

// The fixture keys (Dave revoked, Erin expired) and two made here: one whose
// only encryption subkey is revoked, one with a revoked second user ID. Every
// user ID of every key is marked as gpg's listing says.
TEST_F(KeyDb, UnusableKeysAndUserIdsAsGpgListsThem)
{
    mixtest::Gpg::Start();
    // The arguments are taken by value because the passphrase options are inserted in front of
    // them.
    auto gpg = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"--passphrase", "made pass"});
        return mixtest::Gpg::Call(args);
    };
    // The leading "=" asks gpg for an exact user ID match. The first fpr line belongs to the
    // primary key and subkeys come later, so returning at once gives the primary fingerprint. An
    // unknown user ID gives an empty string.
    auto fingerprint = [](const std::string& uid) {
        const mixtest::Proc l = mixtest::Gpg::Call({"--with-colons", "--list-keys", "=" + uid});
        for (std::istringstream in(l.out); !in.eof();) {
            std::string line;
            std::getline(in, line);
            if (line.rfind("fpr:", 0) == 0)
                return Fields(line).at(9);
        }
        return std::string();
    };
    // The primary key can only sign and certify, so encryption depends entirely on the subkey
    // added next. Revoking that subkey leaves the key valid but with nothing to encrypt to.
    ASSERT_EQ(gpg({"--quick-gen-key", "Sub Gone <subgone@example.org>", "ed25519", "sign,cert", "never"}).code, 0);
    const std::string sub = fingerprint("Sub Gone <subgone@example.org>");
    ASSERT_EQ(gpg({"--quick-add-key", sub, "cv25519", "encr", "never"}).code, 0);
    const std::string dir = FreshDir("validity");
    // "key 1" selects the first subkey, so that revkey acts on it and not on the whole key. The
    // lines after it confirm, choose a reason, end the empty description and confirm again.
    WriteAll(dir + "revkey.cmd", "key 1\nrevkey\ny\n0\n\ny\nsave\n");
    ASSERT_EQ(gpg({"--command-file", dir + "revkey.cmd", "--edit-key", sub}).code, 0);
    ASSERT_EQ(gpg({"--quick-gen-key", "Two Ids <twoids@example.org>", "ed25519", "sign,cert", "never"}).code, 0);
    const std::string two = fingerprint("Two Ids <twoids@example.org>");
    ASSERT_EQ(gpg({"--quick-add-key", two, "cv25519", "encr", "never"}).code, 0);
    ASSERT_EQ(gpg({"--quick-add-uid", two, "Gone Id <goneid@example.org>"}).code, 0);
    ASSERT_EQ(gpg({"--quick-revoke-uid", two, "Gone Id <goneid@example.org>"}).code, 0);
    ASSERT_EQ(gpg({"-o", dir + "pubring.pgp", "--export"}).code, 0);
    // Taken right after the export with no change to the keyring between them, so the listing and
    // the exported ring describe the same state.
    const mixtest::Proc listing = mixtest::Gpg::Call({"--with-colons", "--list-keys"});
    mixtest::Gpg::Stop();

    const TPgpDb db(dir + "pubring.pgp", "");
    const auto now = static_cast<int64_t>(std::time(nullptr));
    const TPgpKey* key = nullptr;
    // uid is the position of a user ID within its key and starts again at each pub line. It must
    // follow gpg's order, because Unusable takes this index.
    int uid = 0, seen = 0, marked = 0;
    bool noEncryption = false;
    std::string keyMark;
    for (std::istringstream in(listing.out); !in.eof();) {
        std::string line;
        std::getline(in, line);
        const std::vector<std::string> f = Fields(line);
        // Shorter records, such as the fpr lines, are skipped. This also makes reading field 11
        // below valid.
        if (f.size() < 12)
            continue;
        if (f[0] == "pub") {
            key = db.FindKeyById(f[4].substr(8));
            ASSERT_NE(key, nullptr) << f[4];
            uid = 0;
            // r revoked, e expired; a key without a usable encryption part lacks "E".
            noEncryption = f[1] != "r" && f[1] != "e" && f[11].find('E') == std::string::npos;
            // Revoked is tested before expired. A key that only lacks encryption is expected as
            // "revoked", which fits the key made above, whose one subkey is revoked.
            keyMark = f[1] == "r" ? "revoked" : f[1] == "e" ? "expired" : noEncryption ? "revoked" : "";
        } else if (f[0] == "uid" && key != nullptr) {
            // The state of the key comes before that of the user ID, so all user IDs of a revoked
            // or expired key carry the mark of the key.
            const std::string want = !keyMark.empty() ? keyMark : f[1] == "r" ? "revoked" : "";
            EXPECT_EQ(key->Unusable(uid, true, now), want) << f[9];
            // Signing asks nothing of the encryption subkeys.
            if (noEncryption && f[1] != "r") {
                EXPECT_EQ(key->Unusable(uid, false, now), "") << f[9];
            }
            marked += !want.empty();
            ++uid;
            ++seen;
        }
    }
    // Shows that the listing was really walked. A change in gpg's output that made each line be
    // skipped would otherwise pass here.
    EXPECT_GE(seen, 8);
    EXPECT_EQ(marked, 4); // Dave, Erin, Sub Gone, Gone Id
    EXPECT_EQ(boxes.Count(), 0);
}

// Odd signature packets never read past a block: every cut and every
// changed byte of real key blocks still gives an answer.
TEST_F(KeyDb, ValidityOfDamagedBlocksNeverReadsPastThem)
{
    const TPgpDb db(Fixture("pubring.pgp"), "");
    ASSERT_GT(db.Count(), 0);
    int asked = 0;
    for (const TPgpKey* k = db.FirstKey(); k != nullptr; k = db.NextKey(k)) {
        const std::string& block = k->Block();
        // Cuts grow in steps of seven, from a lone header byte upwards, so the end falls inside
        // headers, lengths and bodies in turn.
        for (size_t cut = 1; cut <= block.size(); cut += 7) {
            TPgpKey damaged(block.substr(0, cut), "x");
            damaged.ComputeKeyId();
            (void)damaged.Unusable(0, true, 0);
            ++asked;
        }
        for (size_t at = 0; at < block.size(); at += 5) {
            std::string changed = block;
            // XOR with a non-zero value changes the byte whatever it was. At position 0 it turns
            // 0x99 into 0x3C, which no longer has the bit that marks a packet.
            changed[at] = static_cast<char>(changed[at] ^ 0xA5);
            TPgpKey damaged(changed, "x");
            damaged.ComputeKeyId();
            (void)damaged.Unusable(1, false, 0);
            // The answers themselves are dropped, since damaged data has no right one. What counts
            // is that each call returns, and the total below shows that enough calls were made.
            ++asked;
        }
    }
    EXPECT_GT(asked, 100);
}

TEST_F(KeyDb, UnreadableKeyringIsNamedAndTheRestStays)
{
    const std::string dir = FreshDir("unreadable");
    WriteAll(dir + "pub", kTwo);
    // Four entries: a missing file, a good ring, an empty line and a directory. The missing file
    // and the directory raise one box each, the empty line is passed over, and both keys of the
    // good ring are kept.
    const TPgpDb db(dir + "missing.pgp\n" + dir + "pub\n\n" + dir, "");
    EXPECT_EQ(db.Count(), 2);
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_TRUE(boxes.Boxes()[0].text.find(dir + "missing.pgp") != std::string::npos);
}

TEST_F(KeyDb, BigKeyringIsReadWhole)
{
    std::string ring;
    int written = 0;
    // The long user IDs make each entry a little over 9000 bytes, so the size is reached after
    // about 240 keys.
    for (; ring.size() < 2200000; ++written)
        ring += V3Public(static_cast<unsigned char>(written),
                         "User " + std::to_string(written) + std::string(9000, 'u'));
    // The tail is a single byte and would repeat after 256 keys. Repeated IDs are kept only once,
    // so the count would then fall short of written.
    ASSERT_LT(written, 256);
    const std::string dir = FreshDir("big");
    WriteAll(dir + "pub", ring);
    const TPgpDb db(dir + "pub", "");
    EXPECT_EQ(db.Count(), written);
    EXPECT_EQ(boxes.Count(), 0);
}

// --- locators ---

struct LocatorRow {
    const char* name;
    // Only three cases matter: null leaves the variable unset, an empty string sets it to nothing,
    // and other text means the test's own directory. The text itself is never used as a path.
    const char* pgppath; // null: unset
    std::vector<std::string> files;
    std::string pub, sec; // expected names in the key directory, "" = none
};

class Locators : public KeyDb, public testing::WithParamInterface<LocatorRow> {};

TEST_P(Locators, Table)
{
    const LocatorRow& row = GetParam();
    const std::string dir = FreshDir("keys");
    for (const std::string& f : row.files)
        WriteAll(dir + f, "x");
    // The variable gets the directory without its final slash, while the expected result has one,
    // so PgpKeyDir must add it.
    if (row.pgppath == nullptr)
        qunsetenv("PGPPATH");
    else
        qputenv("PGPPATH", QByteArray(*row.pgppath ? (dir.substr(0, dir.size() - 1)).c_str() : ""));
    const std::string keyDir = row.pgppath && *row.pgppath ? dir : core::ProgramDir();
    EXPECT_EQ(PgpKeyDir(), keyDir);
    // The searches are checked only in the test's own directory. In the fallback case the program
    // directory is used, and its contents are not under the test's control.
    if (row.pgppath && *row.pgppath) {
        EXPECT_EQ(FindPublicKeyring(), row.pub.empty() ? "" : dir + row.pub);
        EXPECT_EQ(FindSecretKeyring(), row.sec.empty() ? "" : dir + row.sec);
        // Must come after both searches, since they raise the boxes. A box is expected exactly
        // when no ring of that kind was found.
        EXPECT_EQ(boxes.SawText("Unable to locate public keyring!"), row.pub.empty());
        EXPECT_EQ(boxes.SawText("Unable to locate secret keyring!"), row.sec.empty());
    }
    // The environment belongs to the whole process, so a value left here would redirect the key
    // directory for later tests.
    qunsetenv("PGPPATH");
}

// The first row has both public names present, and pubring.pgp must win over pubring.pkr.
INSTANTIATE_TEST_SUITE_P(
    Rows, Locators,
    testing::Values(
        LocatorRow{"pgp_names", "set", {"pubring.pgp", "secring.pgp", "pubring.pkr"}, "pubring.pgp", "secring.pgp"},
        LocatorRow{"pkr_names", "set", {"pubring.pkr", "secring.skr"}, "pubring.pkr", "secring.skr"},
        LocatorRow{"none", "set", {}, "", ""}, LocatorRow{"empty_pgppath", "", {}, "", ""},
        LocatorRow{"unset_pgppath", nullptr, {}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyDb, RemailerKeyringIsInTheMixDirectory)
{
    const std::string dir = FreshDir("mix");
    qputenv("MIXDIR", QByteArray(dir.c_str()));
    // Unlike the searches for the user's own rings, a missing remailer keyring gives an empty
    // result without a box.
    EXPECT_EQ(FindRemailerKeyring(), "");
    WriteAll(dir + "pubring.asc", "x");
    EXPECT_EQ(FindRemailerKeyring(), dir + "pubring.asc");
    EXPECT_EQ(boxes.Count(), 0);
    qunsetenv("MIXDIR");
}

} // namespace
