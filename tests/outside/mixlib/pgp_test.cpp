// OpenPGP through the library, checked against gpg in both directions.
#include "gpg_helper.h"
#include "mixlib.h"
#include "v3key.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace mixtest {
namespace {

// Pass phrases of the fixture people whose secret keys the tests use. Lookups go through at(),
// which throws for a missing name, so a new table row with an unlisted owner fails at once instead
// of trying an empty phrase.
const std::map<std::string, std::string> kPass = {
    {"alice", "alice pass"}, {"bob", "bob pass"}, {"carol", "carol pass"}, {"frank", "frank pass"}};

// The names are fixed and shared, so a later test or table row overwrites the file of an earlier
// one; gpg does so too, because Gpg::Call passes --yes.
std::string Tmp(const std::string& name) { return TestTmp() + "/" + name; }

// Field 5 of the first "pub" or "sub" line gpg lists for the person.
std::string ListedKeyId(const std::string& who, const char* kind)
{
    // The exit code is not looked at: when gpg knows no such key, no line matches and the result
    // is an empty string.
    const Proc p = Gpg::Call({"--with-colons", "--list-keys", who + "@example.org"});
    std::istringstream lines(p.out);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // The colon keeps kind from matching a longer record name.
        if (line.rfind(std::string(kind) + ":", 0) != 0)
            continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ':');)
            f.push_back(x);
        // getline keeps empty fields between two colons, so positions hold: in
        // "pub:-:2048:1:0123456789ABCDEF:" f[0] is "pub" and f[4] the ID. A shorter line is passed
        // over and the search goes on.
        if (f.size() > 4)
            return f[4];
    }
    return {};
}

// Remembers the answers of ListedKeyId, so that gpg is started once for a person and kind. The map
// outlives a single suite, which is fine because Gpg::Start imports the same fixture rings again.
std::string KeyId(const std::string& who, const char* kind)
{
    static std::map<std::string, std::string> known;
    // The map key is plain concatenation, "alicepub" or "alicesub". An empty ID counts as not yet
    // known, so a failed listing is asked for again at the next call.
    std::string& id = known[who + kind];
    if (id.empty())
        id = ListedKeyId(who, kind);
    return id;
}

// "0x<who:kind>" becomes "0x" and that key's ID; ":lower" lower-cases it,
// ":short" keeps its last 8 digits. Any other text stays as it is.
std::string Resolve(const std::string& text)
{
    // The order matters: back() must not be called on an empty string, and an empty text already
    // leaves at the first test.
    if (text.rfind("0x<", 0) != 0 || text.back() != '>')
        return text;
    std::vector<std::string> f;
    // Cuts off "0x<" in front and ">" at the end. "0x<bob:sub>" has 11 characters, so substr(3, 7)
    // gives "bob:sub", which splits into f[0] "bob" and f[1] "sub".
    std::istringstream parts(text.substr(3, text.size() - 4));
    for (std::string x; std::getline(parts, x, ':');)
        f.push_back(x);
    // at() throws when the kind is missing, so a misspelt placeholder stops the test instead of
    // naming some other key.
    std::string id = KeyId(f.at(0), f.at(1).c_str());
    const std::string variant = f.size() > 2 ? f[2] : "";
    if (variant == "lower")
        for (char& c : id)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Of 16 digits the last 8 stay. An empty ID, from a listing that found nothing, makes substr
    // throw here.
    if (variant == "short")
        id = id.substr(8);
    return "0x" + id;
}

// The search resumes one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa". An empty needle is not meant to be passed.
int Count(const std::string& hay, const std::string& needle)
{
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1))
        ++n;
    return n;
}

// Armour the way the library must hand it out: LF only, no header naming software.
void ExpectCleanArmour(const std::string& text, const std::string& begin)
{
    EXPECT_EQ(text.rfind(begin + "\n", 0), 0u) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The first empty line ends the armour headers, and only the part before it is searched for
    // header names. An empty text fails at the assertion below and returns, so back() at the end
    // never sees it. That return leaves this helper only; the calling test goes on.
    const size_t blank = text.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    const std::string head = text.substr(0, blank);
    EXPECT_EQ(head.find("Version:"), std::string::npos) << head;
    EXPECT_EQ(head.find("Comment:"), std::string::npos) << head;
    EXPECT_EQ(text.back(), '\n');
}

// Base of the fixtures here. gtest runs the two static methods once around a suite, and the
// parameterised fixtures inherit them, so a suite starts with a fresh home holding the fixture
// keys. Keys that a test adds with MakeRing stay there until the suite ends, and tests must not
// rely on the home holding nothing else.
class PgpTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Gpg::Start(); }
    // The agent must go before the next suite's Start deletes the home it is serving.
    static void TearDownTestSuite() { Gpg::Stop(); }
    const std::string pub_ = Fixture("pubring.pgp");
    const std::string sec_ = Fixture("secring.pgp");
};

// --- conventional, library to gpg ---

struct ConvCase {
    // Becomes part of the gtest test name, so it may hold only letters, digits and underscores and
    // must be unique in its table. The same goes for the name field of the other case structs.
    const char* name;
    int mode;
    std::string plain;
    std::string pass;
};

class ConvToGpg : public PgpTest, public testing::WithParamInterface<ConvCase> {};

// Encrypts with the library, passes message and pass phrase to gpg in files, and compares the
// decrypted bytes. It then looks at how the message was protected, since gpg would also decrypt
// one made with weaker choices.
TEST_P(ConvToGpg, GpgDecryptsWithModernDefaults)
{
    const ConvCase& c = GetParam();
    Buf data(c.plain), key(c.pass);
    key.b->sensitive = 1;
    ASSERT_EQ(pgp_encrypt(c.mode, data, key, nullptr, nullptr, nullptr, nullptr), 0);
    const std::string msg = data.str();
    if (c.mode == PGP_MODE_CONV_TEXT) {
        ExpectCleanArmour(msg, "-----BEGIN PGP MESSAGE-----");
    } else {
        // Without this assertion msg[0] below would look into an empty string.
        ASSERT_FALSE(msg.empty());
        // An OpenPGP packet starts with a byte whose top bit is set. Armour would start with '-',
        // which is 0x2D, and 0x2D & 0x80 is 0.
        EXPECT_NE(static_cast<unsigned char>(msg[0]) & 0x80, 0) << "binary packet expected";
    }
    WriteFile(Tmp("conv.in"), msg);
    // Written without a line end. gpg takes the first line of the file as the phrase, so a phrase
    // in this table must not contain a newline itself.
    WriteFile(Tmp("conv.pass"), c.pass);
    std::string status;
    const Proc p = Gpg::Call(
        {"--passphrase-file", Tmp("conv.pass"), "-o", Tmp("conv.out"), "--decrypt", Tmp("conv.in")}, &status);
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(ReadFile(Tmp("conv.out")), c.plain);
    EXPECT_NE(status.find("DECRYPTION_OKAY"), std::string::npos) << status;
    // RFC 4880 §5.13 integrity protection and AES-256 (algorithm 9).
    EXPECT_NE(status.find("DECRYPTION_INFO 2 9"), std::string::npos) << status;
    // The status lines checked above do not tell how the key was derived from the pass phrase, so
    // the packet listing is read for that.
    const Proc packets = Gpg::Call({"--passphrase-file", Tmp("conv.pass"), "--list-packets", Tmp("conv.in")});
    EXPECT_NE(packets.out.find("symkey enc packet: version 4, cipher 9"), std::string::npos) << packets.out;
    EXPECT_NE(packets.out.find("s2k 3"), std::string::npos) << "iterated and salted S2K: " << packets.out;
}

// Gives 512 bytes, the values 0 to 255 twice over: i = 256 masks to 0 again. Zero bytes, CR and LF
// are among them, so a C string that stops early or a converted line end changes the result.
std::string AllBytes()
{
    std::string s;
    for (int i = 0; i < 512; ++i)
        s.push_back(static_cast<char>(i & 0xFF));
    return s;
}

// The hex escapes in the eight-bit phrase end at 't' and at the blank, as neither is a hex digit.
// A letter from a to f in that place would be drawn into the escape.
INSTANTIATE_TEST_SUITE_P(Table, ConvToGpg,
                         testing::Values(ConvCase{"text_mode20", 20, "Hello\nWorld\n", "secret words"},
                                         ConvCase{"binary_mode36_all_bytes", 36, AllBytes(), "k3y"},
                                         ConvCase{"eight_bit_pass_phrase", 20, "x\n", "\xE9t\xE9 pass"},
                                         ConvCase{"empty_text", 20, "", "p"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- conventional, gpg to library ---

struct GpgConvCase {
    const char* name;
    // Options for gpg that end with the command itself; the test puts the shared options in front
    // and the input file behind.
    std::vector<std::string> args;
};

class GpgConvToLib : public PgpTest, public testing::WithParamInterface<GpgConvCase> {};

// Uses one buffer for both attempts: the wrong phrase must leave the message whole, or the right
// phrase could not open it afterwards.
TEST_P(GpgConvToLib, LibraryDecryptsAndRefusesWrongPassPhrase)
{
    const std::string plain = "line one\nline two\n\xE4\xF6\n";
    WriteFile(Tmp("gconv.txt"), plain);
    std::vector<std::string> args = {"--passphrase", "open sesame", "--s2k-count", "65536", "-o", Tmp("gconv.pgp")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.push_back(Tmp("gconv.txt"));
    const std::string wrongPhrase = "open sesame!";
    // The code PGP_DEC_BADPASS can be demanded below only for a message whose check bytes reject
    // this wrong phrase, and gpg tells that beforehand. Each draw overwrites gconv.pgp with a
    // message under a new random salt, so the check comes out afresh.
    ASSERT_TRUE(Gpg::DrawStopped(Tmp("gconv.pgp"), wrongPhrase, [&args] {
        const Proc p = Gpg::Call(args);
        EXPECT_EQ(p.code, 0) << p.err;
        // The lambda returns a value, and gtest's ASSERT macros work only in functions returning
        // void. So the failure is recorded with EXPECT and reported to DrawStopped as false, which
        // ends the drawing.
        return p.code == 0;
    }));
    const std::string msg = ReadFile(Tmp("gconv.pgp"));

    Buf data(msg), wrong(wrongPhrase);
    EXPECT_EQ(pgp_decrypt(data, wrong, nullptr, nullptr, nullptr), PGP_DEC_BADPASS);
    EXPECT_EQ(data.str(), msg) << "data must stay unchanged on failure";
    Buf pass("open sesame");
    ASSERT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(data.str(), plain);
}

// The rows vary one thing at a time around a symmetric message: armour or binary form, cipher, and
// compression. The binary_default row leaves cipher and compression to gpg.
INSTANTIATE_TEST_SUITE_P(
    Table, GpgConvToLib,
    testing::Values(GpgConvCase{"armoured_aes256", {"--armor", "--cipher-algo", "AES256", "--symmetric"}},
                    GpgConvCase{"binary_default", {"--symmetric"}},
                    GpgConvCase{"cast5_legacy", {"--armor", "--cipher-algo", "CAST5", "--symmetric"}},
                    GpgConvCase{"bzip2_compressed", {"--compress-algo", "bzip2", "--symmetric"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpTest, WrongPassPhraseOnOwnMessageGivesMinusTwoAndKeepsData)
{
    Buf data, key("right");
    ASSERT_TRUE(Gpg::DrawStopped(Tmp("own.asc"), "wrong", [&] {
        // pgp_encrypt puts the message in place of the text, so the text has to be set again for
        // each draw. Otherwise a second draw would encrypt the first message.
        data.set("the text\n");
        const int result = pgp_encrypt(20, data, key, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(result, 0);
        WriteFile(Tmp("own.asc"), data.str());
        return result == 0;
    }));
    // data and own.asc hold the same message here, that of the last draw, which gpg stopped at the
    // check.
    const std::string msg = data.str();
    Buf wrong("wrong");
    EXPECT_EQ(pgp_decrypt(data, wrong, nullptr, nullptr, nullptr), PGP_DEC_BADPASS);
    EXPECT_EQ(data.str(), msg);
    // A message that needs a pass phrase gives the same code when no key buffer is passed at all.
    EXPECT_EQ(pgp_decrypt(data, nullptr, nullptr, nullptr, nullptr), PGP_DEC_BADPASS);
    // gpg has to refuse the wrong phrase as well, which ties the library's answer to the
    // independent peer.
    EXPECT_NE(Gpg::Call({"--passphrase", "wrong", "-o", Tmp("own.out"), "--decrypt", Tmp("own.asc")}).code, 0);
    ASSERT_EQ(pgp_decrypt(data, key, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(data.str(), "the text\n");
}

TEST_F(PgpTest, TextAroundTheArmourIsIgnored)
{
    WriteFile(Tmp("around.txt"), "inner\n");
    ASSERT_EQ(Gpg::Call({"--passphrase", "pw", "--s2k-count", "65536", "--armor", "-o", Tmp("around.asc"),
                         "--symmetric", Tmp("around.txt")})
                  .code,
              0);
    // The text in front has an empty line of its own and the text behind looks like a mail
    // signature, so the reader must go by the armour lines and not by the first empty line or the
    // end of the data.
    Buf data("Subject: hi\n\nSome words first.\n" + ReadFile(Tmp("around.asc")) + "-- \nsig\n"), pass("pw");
    ASSERT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(data.str(), "inner\n");
}

// An empty phrase must be refused before anything is encrypted, and the text has to stay as it
// was.
TEST_F(PgpTest, EmptyPassPhraseIsNoKey)
{
    Buf data("x"), key("");
    EXPECT_EQ(pgp_encrypt(20, data, key, nullptr, nullptr, nullptr, nullptr), PGP_ERR_NOKEY);
    EXPECT_EQ(data.str(), "x");
}

// --- decryption result codes ---

struct CodeCase {
    const char* name;
    std::string input;
    int code;
};

class DecryptCodes : public PgpTest, public testing::WithParamInterface<CodeCase> {};

// The comparison with the input at the end matters as much as the code: a caller may still need
// the undecoded text after a failure.
TEST_P(DecryptCodes, GivesTheCodeAndKeepsData)
{
    Buf data(GetParam().input), pass("p");
    EXPECT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, nullptr), GetParam().code);
    EXPECT_EQ(data.str(), GetParam().input);
}

// The rows tell three refusals apart: text with no OpenPGP in it, armour of another kind than a
// message, and a message that is cut off or does not parse. A new row belongs to the first group
// only if it has no armour line or packet start.
INSTANTIATE_TEST_SUITE_P(
    Table, DecryptCodes,
    testing::Values(CodeCase{"plain_text_not_openpgp", "Hello, this is mail.\n", PGP_DEC_NOTPGP},
                    CodeCase{"empty_not_openpgp", "", PGP_DEC_NOTPGP},
                    CodeCase{"key_block_no_user_data",
                             "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQ==\n-----END PGP PUBLIC KEY BLOCK-----\n",
                             PGP_DEC_NODATA},
                    CodeCase{"unterminated_armour", "-----BEGIN PGP MESSAGE-----\n\nAAAA\n", PGP_DEC_UNREADABLE},
                    CodeCase{"garbage_armour", "-----BEGIN PGP MESSAGE-----\n\nAAAA\n-----END PGP MESSAGE-----\n",
                             PGP_DEC_UNREADABLE},
                    CodeCase{"truncated_binary", std::string("\xC3\x0D\x04\x09", 4), PGP_DEC_UNREADABLE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpTest, DamagedArmourIsUnreadableAndNothingReachesStderr)
{
    Buf data("secret text\n"), key("pw");
    ASSERT_EQ(pgp_encrypt(20, data, key, nullptr, nullptr, nullptr, nullptr), 0);
    std::string msg = data.str();
    // The armour headers end at the first empty line; two characters on, the Base64 text begins.
    const size_t body = msg.find("\n\n") + 2;
    // Puts another valid Base64 letter in place, so the armour still decodes but to other bytes.
    // Character 20 opens the sixth group of four, so the change falls in byte 15 of the data (20 /
    // 4 * 3). The choice between A and B makes sure the letter really differs.
    msg[body + 20] = msg[body + 20] == 'A' ? 'B' : 'A';
    data.set(msg);

    const std::string err = Tmp("stderr.txt");
    fflush(stderr);
    // Redirects descriptor 2 itself, because the library may write to it without going through
    // this program's C++ streams. The results are stored and checked only after the descriptor is
    // back, so no failing check can leave stderr pointing at the file.
    const int saved = dup(2);
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    const int code = pgp_decrypt(data, key, nullptr, nullptr, nullptr);
    Buf bad("-----BEGIN PGP MESSAGE-----\n\nAAAA\n-----END PGP MESSAGE-----\n");
    const int code2 = pgp_decrypt(bad, key, nullptr, nullptr, nullptr);
    Buf junk("x"), who("alice");
    // The length 20 takes in the zero byte that ends the literal: 4 escaped bytes, 15 letters and
    // the closing zero.
    WriteFile(Tmp("junk.pgp"), std::string("\x99\x01\x0D\x04garbage-garbage", 20));
    const int code3 = pgp_encrypt(18, junk, who, nullptr, nullptr, Tmp("junk.pgp").c_str(), nullptr);
    // Whatever is still buffered has to reach the file before descriptor 2 is switched back;
    // otherwise it would escape the check below.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(code, PGP_DEC_UNREADABLE);
    EXPECT_EQ(code2, PGP_DEC_UNREADABLE);
    EXPECT_EQ(code3, PGP_ERR_NOKEY);
    EXPECT_EQ(ReadFile(err), "");
}

// RNP only warns of a checksum that does not match; the library refuses it, so
// an armour damaged in its checksum line alone reads as unreadable, not as a
// wrong pass phrase or a good message.
TEST_F(PgpTest, DamagedChecksumLineAloneIsUnreadable)
{
    Buf data("secret text\n"), key("pw");
    ASSERT_EQ(pgp_encrypt(20, data, key, nullptr, nullptr, nullptr, nullptr), 0);
    const std::string good = data.str();
    // The checksum line is the last one that starts with '='. sum points at the newline before it,
    // sum + 1 at the '=' and sum + 2 at the first checksum character, which is the one changed
    // below.
    const size_t sum = good.rfind("\n=");
    ASSERT_NE(sum, std::string::npos) << good;
    // Runs with LF and with CRLF line ends, as a reader that looks for the checksum line could
    // miss it when a CR stands before the newline.
    for (const bool crlf : {false, true}) {
        std::string msg = good;
        msg[sum + 2] = msg[sum + 2] == 'A' ? 'B' : 'A';
        // An undamaged copy with the same line ends goes along as a control: if it decrypts, the
        // refusal of the other one comes from the checksum and not from the CRs.
        std::string kept = good;
        if (crlf) {
            for (std::string* text : {&msg, &kept}) {
                std::string out;
                for (const char c : *text) {
                    // The library's armour has no CR of its own, so putting one before each LF
                    // gives clean CRLF and never a doubled CR.
                    if (c == '\n')
                        out += '\r';
                    out += c;
                }
                *text = out;
            }
        }
        Buf damaged(msg), intact(kept);
        EXPECT_EQ(pgp_decrypt(damaged, key, nullptr, nullptr, nullptr), PGP_DEC_UNREADABLE) << crlf;
        EXPECT_EQ(pgp_decrypt(intact, key, nullptr, nullptr, nullptr), PGP_DEC_OK) << crlf;
        EXPECT_EQ(intact.str(), "secret text\n") << crlf;
    }
}

TEST_F(PgpTest, EveryTruncationIsAnErrorNeverACrash)
{
    // The two messages cover both shapes: armoured with two public-key packets, and binary under a
    // pass phrase.
    Buf data("some message text that is long enough to span packets\n"), who("alice\ncarol");
    ASSERT_EQ(pgp_encrypt(18, data, who, nullptr, nullptr, pub_.c_str(), nullptr), 0);
    const std::string armoured = data.str();
    Buf bin("binary"), key("k");
    ASSERT_EQ(pgp_encrypt(36, bin, key, nullptr, nullptr, nullptr, nullptr), 0);
    for (const std::string& whole : {armoured, bin.str()}) {
        // Tries the lengths 0, 3, 6 and so on, leaving out the cut that loses just the last byte:
        // an armoured message without its closing newline is still complete. For 10 bytes the
        // lengths are 0, 3 and 6.
        for (size_t len = 0; len + 1 < whole.size(); len += 3) {
            const std::string part = whole.substr(0, len);
            Buf cut(part);
            const int code = pgp_decrypt(cut, nullptr, nullptr, nullptr, sec_.c_str());
            // Which code comes depends on where the cut falls, so three are allowed. No pass
            // phrase is given, so a part that still has its key packets can fail for want of one.
            // Success and codes outside these three count as errors.
            EXPECT_TRUE(code == PGP_DEC_UNREADABLE || code == PGP_DEC_BADPASS || code == PGP_DEC_NOTPGP)
                << len << " " << code;
            EXPECT_EQ(cut.str(), part);
        }
    }
}

// --- public-key encryption, library to gpg ---

struct PkCase {
    const char* name;
    int mode;
    // User ID texts or "0x" key IDs, one on a line. Placeholders for IDs are filled in by Resolve.
    std::string recipients;
    std::string owner; // whose key gpg must use
};

class PkToGpg : public PgpTest, public testing::WithParamInterface<PkCase> {};

// Encrypts by the recipient text alone and lets gpg open the result with the owner's pass phrase,
// so a wrong key choice shows as a failed decryption and also in the key ID gpg reports.
TEST_P(PkToGpg, GpgDecryptsWithTheRecipientsKey)
{
    const PkCase& c = GetParam();
    const std::string plain = "To the remailer\n\nbody line\n";
    // Has to happen here and not in the table: table values are built before Gpg::Start has made
    // the home, when gpg could not list the keys yet.
    const std::string recipients = Resolve(c.recipients);
    Buf data(plain), who(recipients);
    ASSERT_EQ(pgp_encrypt(c.mode, data, who, nullptr, nullptr, pub_.c_str(), nullptr), 0);
    ExpectCleanArmour(data.str(), "-----BEGIN PGP MESSAGE-----");
    WriteFile(Tmp("pk.asc"), data.str());
    std::string status;
    const Proc p = Gpg::Call({"--passphrase", kPass.at(c.owner), "-o", Tmp("pk.out"), "--decrypt", Tmp("pk.asc")},
                             &status);
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(ReadFile(Tmp("pk.out")), plain);
    // The message must go to the encryption subkey, also in rows that name the primary key. The
    // count below makes sure that it goes to no second key.
    EXPECT_NE(status.find("ENC_TO " + KeyId(c.owner, "sub")), std::string::npos) << status;
    EXPECT_EQ(Count(status, "ENC_TO "), 1);
    EXPECT_NE(status.find("DECRYPTION_INFO 2 9"), std::string::npos) << status;
}

// Names and addresses match without regard to case, an ID may be that of the primary key or of the
// subkey, and blanks, CRs and empty lines around an entry do not count.
INSTANTIATE_TEST_SUITE_P(Table, PkToGpg,
                         testing::Values(PkCase{"rsa_mode18", 18, "alice@example.org", "alice"},
                                         PkCase{"dsa_elgamal_mode18", 18, "Bob Dsa", "bob"},
                                         PkCase{"ed25519_cv25519_mode26", 26, "CAROL@EXAMPLE.ORG", "carol"},
                                         PkCase{"rsa_mode26_mixed_case", 26, "aLiCe rSa\n", "alice"},
                                         PkCase{"key_id_line", 18, "0x<alice:pub>", "alice"},
                                         PkCase{"subkey_id_line", 26, "0x<bob:sub>", "bob"},
                                         PkCase{"lower_case_key_id", 18, "0x<carol:pub:lower>", "carol"},
                                         PkCase{"sha1_self_signatures_mode26", 26, "frank", "frank"},
                                         PkCase{"blank_lines_and_spaces", 18, "\n  bob@example.org  \r\n\n", "bob"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpTest, SeveralRecipientsEachGetAKeyPacket)
{
    Buf data("for three\n"), who("alice\nbob\ncarol\n");
    ASSERT_EQ(pgp_encrypt(18, data, who, nullptr, nullptr, pub_.c_str(), nullptr), 0);
    const std::string msg = data.str();
    WriteFile(Tmp("multi.asc"), msg);
    std::string status;
    // With --list-only gpg does not try to decrypt, so no pass phrase is needed, and it still
    // reports an ENC_TO line for the recipients.
    Gpg::Call({"--list-only", "--list-packets", Tmp("multi.asc")}, &status);
    for (const char* who_ : {"alice", "bob", "carol"})
        EXPECT_NE(status.find("ENC_TO " + KeyId(who_, "sub")), std::string::npos) << who_ << status;
    for (const char* who_ : {"alice", "bob", "carol"}) {
        // Decryption replaces the buffer's content, so the next person needs a new copy of the
        // message.
        Buf copy(msg), pass(kPass.at(who_));
        EXPECT_EQ(pgp_decrypt(copy, pass, nullptr, nullptr, sec_.c_str()), 0) << who_;
        EXPECT_EQ(copy.str(), "for three\n");
    }
}

struct RefuseCase {
    const char* name;
    std::string recipients;
    std::string pubring; // "" = the fixture ring, "-" = none
};

class PkRefused : public PgpTest, public testing::WithParamInterface<RefuseCase> {};

// A refusal must come before the data is touched, in both public-key modes. The buffer is used
// again for the second mode, which also shows that the first left it intact.
TEST_P(PkRefused, MinusOneAndDataUnchanged)
{
    const RefuseCase& c = GetParam();
    const std::string ring = c.pubring.empty() ? pub_ : c.pubring;
    Buf data("keep me\n"), who(Resolve(c.recipients));
    for (int mode : {18, 26}) {
        // The marker "-" turns into a null ring path here, which is a different case from a path
        // to a file that does not exist.
        EXPECT_EQ(pgp_encrypt(mode, data, who, nullptr, nullptr, c.pubring == "-" ? nullptr : ring.c_str(), nullptr),
                  PGP_ERR_NOKEY)
            << mode;
        EXPECT_EQ(data.str(), "keep me\n");
    }
}

// With "alice\nmallory\n" the whole call fails although Alice's key is there: encrypting to the
// rest would leave out a recipient without telling the caller.
INSTANTIATE_TEST_SUITE_P(Table, PkRefused,
                         testing::Values(RefuseCase{"revoked_key", "dave@example.org", ""},
                                         RefuseCase{"expired_key", "Erin", ""},
                                         RefuseCase{"unknown_user", "mallory", ""}, RefuseCase{"empty_list", "", ""},
                                         RefuseCase{"blank_lines_only", "\n \n", ""},
                                         RefuseCase{"one_of_two_missing", "alice\nmallory\n", ""},
                                         RefuseCase{"short_key_id", "0x<alice:pub:short>", ""},
                                         RefuseCase{"key_id_not_in_ring", "0x0123456789ABCDEF", ""},
                                         RefuseCase{"key_id_with_17_digits", "0x<alice:pub>0", ""},
                                         RefuseCase{"no_pubring", "alice", "-"},
                                         RefuseCase{"missing_pubring_file", "alice", "/nonexistent/pubring.pgp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpTest, ArmouredPublicRingWorksToo)
{
    // The recipient has to be Carol, because the armoured secret ring used for decryption below
    // holds only her key.
    Buf data("armoured ring\n"), who("carol");
    const std::string ring = Fixture("pubring.asc");
    ASSERT_EQ(pgp_encrypt(18, data, who, nullptr, nullptr, ring.c_str(), nullptr), 0);
    Buf pass("carol pass");
    const std::string secring = Fixture("secring.asc");
    ASSERT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, secring.c_str()), 0);
    EXPECT_EQ(data.str(), "armoured ring\n");
}

// --- sign and encrypt (27), library to gpg ---

struct SignEncCase {
    const char* name;
    // What the library is given to find the signer; the signer field below names the same person
    // for the pass phrase and the expected key ID.
    std::string signer_text;
    std::string signer;
    std::string recipient;
};

class SignEncToGpg : public PgpTest, public testing::WithParamInterface<SignEncCase> {};

// Joins both directions of trust in one message: gpg must open it with the recipient's key and
// confirm the signature of another person. In the table signer and recipient always differ, so
// mixing up the two keys cannot go unnoticed.
TEST_P(SignEncToGpg, GpgDecryptsAndVerifies)
{
    const SignEncCase& c = GetParam();
    const std::string plain = "signed and sealed\n";
    Buf data(plain), who(c.recipient + "@example.org"), signer(Resolve(c.signer_text)), pass(kPass.at(c.signer));
    pass.b->sensitive = 1;
    // The recipient is looked up in the public ring and the signer in the secret one, so this mode
    // needs both paths; the pass phrase is the signer's.
    ASSERT_EQ(pgp_encrypt(27, data, who, signer, pass, pub_.c_str(), sec_.c_str()), 0);
    ExpectCleanArmour(data.str(), "-----BEGIN PGP MESSAGE-----");
    WriteFile(Tmp("se.asc"), data.str());
    std::string status;
    const Proc p = Gpg::Call({"--passphrase", kPass.at(c.recipient), "-o", Tmp("se.out"), "--decrypt", Tmp("se.asc")},
                             &status);
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(ReadFile(Tmp("se.out")), plain);
    EXPECT_NE(status.find("DECRYPTION_OKAY"), std::string::npos) << status;
    // GOODSIG carries the ID of the key that signed, here the primary key, while the encryption
    // above went to a subkey.
    EXPECT_NE(status.find("GOODSIG " + KeyId(c.signer, "pub")), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(Table, SignEncToGpg,
                         testing::Values(SignEncCase{"rsa_signer", "Alice Rsa", "alice", "carol"},
                                         SignEncCase{"dsa_signer", "BOB@example.org", "bob", "alice"},
                                         SignEncCase{"eddsa_signer", "carol", "carol", "bob"},
                                         SignEncCase{"key_id_signer", "0x<bob:pub>", "bob", "carol"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpTest, SignEncryptErrors)
{
    // The same buffer goes through the four failing calls, and one comparison at the end shows
    // that none of them changed it. A wrong phrase and a missing signer key must give different
    // codes.
    Buf data("unchanged\n"), who("alice"), signer("carol"), wrong("not carol's");
    EXPECT_EQ(pgp_encrypt(27, data, who, signer, wrong, pub_.c_str(), sec_.c_str()), PGP_ERR_BADPASS);
    Buf nobody("mallory"), pass("carol pass");
    EXPECT_EQ(pgp_encrypt(27, data, who, nobody, pass, pub_.c_str(), sec_.c_str()), PGP_ERR_NOKEY);
    // Alice's secret key is not in the armoured ring, which holds Carol's only.
    Buf alice("alice"), alice_pass("alice pass");
    const std::string carol_only = Fixture("secring.asc");
    EXPECT_EQ(pgp_encrypt(27, data, who, alice, alice_pass, pub_.c_str(), carol_only.c_str()), PGP_ERR_NOKEY);
    // Right signer and right phrase, but no secret ring to find the key in.
    EXPECT_EQ(pgp_encrypt(27, data, who, signer, pass, pub_.c_str(), nullptr), PGP_ERR_NOKEY);
    EXPECT_EQ(data.str(), "unchanged\n");
}

// --- clear-signing (pgp_mailenc), library to gpg ---

struct MailEncCase {
    const char* name;
    std::string signer_text;
    std::string signer;
};

class MailEncToGpg : public PgpTest, public testing::WithParamInterface<MailEncCase> {};

// Ends with the empty line that closes the header block, so its size is the number of bytes that
// must come through unsigned.
const std::string kHeader = "From: alice@example.org\nTo: someone@example.net\nSubject: hello\n\n";
// Holds what clear-signing treats specially: a line starting with a dash, a line starting with
// "From ", trailing blanks, and an empty line inside the body, which must not be taken for the end
// of the header.
const std::string kBody = "Hello\n- dash line\nFrom the start\ntrailing blanks  \n\nlast line\n";

// Splits the output at the header's size, checks the two parts on their own and hands only the
// signed part to gpg.
TEST_P(MailEncToGpg, HeaderCopiedBodyVerifiesInGpg)
{
    const MailEncCase& c = GetParam();
    Buf data(kHeader + kBody), pass(kPass.at(c.signer));
    ASSERT_EQ(pgp_mailenc(1, data, Resolve(c.signer_text).c_str(), pass, nullptr, sec_.c_str()), 0);
    const std::string out = data.str();
    ASSERT_EQ(out.substr(0, kHeader.size()), kHeader);
    const std::string signed_part = out.substr(kHeader.size());
    EXPECT_EQ(signed_part.rfind("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n", 0), 0u) << signed_part;
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_NE(signed_part.find("\n- - dash line\n"), std::string::npos) << "RFC 4880 §7.1 dash-escaping";

    WriteFile(Tmp("cs.asc"), signed_part);
    std::string status;
    // For a clear-signed text --decrypt checks the signature and also writes the text without
    // armour and dash-escaping, so both can be compared.
    Proc p = Gpg::Call({"-o", Tmp("cs.out"), "--decrypt", Tmp("cs.asc")}, &status);
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_NE(status.find("GOODSIG " + KeyId(c.signer, "pub")), std::string::npos) << status;
    const std::string text = ReadFile(Tmp("cs.out"));
    // The search stops before the line with trailing blanks, because such blanks are not covered
    // by the signature and need not come back.
    EXPECT_NE(text.find("Hello\n- dash line\nFrom the start\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nlast line"), std::string::npos) << text;
    EXPECT_EQ(text.find("last line\n\n"), std::string::npos) << "no extra empty line at the end";

    // The signature covers the body: a changed word fails in gpg.
    std::string tampered = signed_part;
    // Swaps one word for another of the same length, leaving the armour and the signature as they
    // are, so that only the signed content can make gpg object.
    tampered.replace(tampered.find("Hello"), 5, "Hallo");
    WriteFile(Tmp("cs-bad.asc"), tampered);
    Gpg::Call({"--verify", Tmp("cs-bad.asc")}, &status);
    EXPECT_NE(status.find("BADSIG"), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(Table, MailEncToGpg,
                         testing::Values(MailEncCase{"rsa_address", "alice@example.org", "alice"},
                                         MailEncCase{"dsa_name", "Bob Dsa", "bob"},
                                         MailEncCase{"eddsa_upper_case_address", "CAROL@example.org", "carol"},
                                         MailEncCase{"key_id_signer", "0x<alice:pub>", "alice"}),
                         [](const auto& info) { return std::string(info.param.name); });

// headerblock.h: the header block ends at the first line that is empty once
// trailing blanks are gone; every byte after it is signed, checked by gpg.
struct HeaderBlockCase {
    const char* name;
    std::string text;
    // Counts the separator line as well, with its blanks and its line end.
    size_t head; // bytes copied unsigned
};

class MailEncHeaderBlock : public PgpTest, public testing::WithParamInterface<HeaderBlockCase> {};

// Where the header block ends decides what stays unsigned, so an end found too late would leave
// part of the body unprotected. The test compares the copied bytes, then requires that gpg's
// verified text equals the rest of the input.
TEST_P(MailEncHeaderBlock, EveryByteAfterItIsSigned)
{
    const HeaderBlockCase& c = GetParam();
    Buf data(c.text), pass("alice pass");
    ASSERT_EQ(pgp_mailenc(1, data, "alice@example.org", pass, nullptr, sec_.c_str()), 0);
    const std::string out = data.str();
    ASSERT_EQ(out.substr(0, c.head), c.text.substr(0, c.head));
    const std::string signed_part = out.substr(c.head);
    ASSERT_EQ(signed_part.rfind("-----BEGIN PGP SIGNED MESSAGE-----\n", 0), 0u) << out;
    WriteFile(Tmp("hb.asc"), signed_part);
    std::string status;
    Gpg::Call({"-o", Tmp("hb.out"), "--decrypt", Tmp("hb.asc")}, &status);
    EXPECT_NE(status.find("GOODSIG " + KeyId("alice", "pub")), std::string::npos) << status;
    std::string body = c.text.substr(c.head), got = ReadFile(Tmp("hb.out"));
    // RFC 4880 §7.1: line ends and trailing blanks are not part of what is signed.
    for (std::string* s : {&body, &got}) {
        // Brings both texts to one form before comparing. CRs go first, as they would stand
        // between the blanks and the newline; then blanks before a newline, then newlines at the
        // end. "a \t\r\n\n" becomes "a\n\n" and finally "a".
        std::string t;
        for (const char ch : *s) {
            if (ch == '\r')
                continue;
            if (ch == '\n')
                while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
                    t.pop_back();
            t.push_back(ch);
        }
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        *s = t;
    }
    EXPECT_EQ(got, body);
}

// Has no separator line on purpose: each row adds its own kind and counts its bytes on top of this
// size.
const std::string kHead = "From: alice@example.org\nSubject: s\n";

// The head is kHead plus the separator: "\n" adds 1, "\t\n" and "\r\n" add 2, "  \n" adds 3. In
// crlf_lines the lines take 11, 12 and 3 bytes, which makes 26. Without a separator the head is 0
// and the whole text is signed. In several_paragraphs only the first blank line counts.
INSTANTIATE_TEST_SUITE_P(
    Table, MailEncHeaderBlock,
    testing::Values(HeaderBlockCase{"empty_line", kHead + "\npara1\n\npara2\n", kHead.size() + 1},
                    HeaderBlockCase{"blanks", kHead + "  \npara1\n\npara2\n", kHead.size() + 3},
                    HeaderBlockCase{"tab", kHead + "\t\npara1\n", kHead.size() + 2},
                    HeaderBlockCase{"cr_only", kHead + "\r\npara1\n\npara2\n", kHead.size() + 2},
                    HeaderBlockCase{"crlf_lines", "From: a@b\r\nSubject: s\r\n \r\npara1\r\n\r\npara2\r\n", 26},
                    HeaderBlockCase{"no_separator", "no header block\nat all\n", 0},
                    HeaderBlockCase{"several_paragraphs", kHead + "\none\n \ntwo\n\t\nthree\n\nfour\n",
                                    kHead.size() + 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PgpTest, MailEncErrorsKeepTheText)
{
    const std::string text = kHeader + kBody;
    // One text goes through all the failing calls and is compared once at the end, so a call that
    // changed it would be noticed whichever it was.
    Buf data(text), wrong("nope"), pass("alice pass");
    EXPECT_EQ(pgp_mailenc(1, data, "alice@example.org", wrong, nullptr, sec_.c_str()), PGP_ERR_BADPASS);
    EXPECT_EQ(pgp_mailenc(1, data, "mallory@example.org", pass, nullptr, sec_.c_str()), PGP_ERR_NOKEY);
    // A missing secret ring counts as a missing key, whether it is given as an empty path or as
    // null.
    EXPECT_EQ(pgp_mailenc(1, data, "alice@example.org", pass, nullptr, ""), PGP_ERR_NOKEY);
    EXPECT_EQ(pgp_mailenc(1, data, "alice@example.org", pass, nullptr, nullptr), PGP_ERR_NOKEY);
    EXPECT_EQ(pgp_mailenc(1, data, "", pass, nullptr, sec_.c_str()), PGP_ERR_NOKEY);
    // Dave's key is revoked; his public key alone signs nothing anyway.
    EXPECT_EQ(pgp_mailenc(1, data, "dave@example.org", pass, nullptr, pub_.c_str()), PGP_ERR_NOKEY);
    EXPECT_EQ(data.str(), text);
}

TEST_F(PgpTest, MailEncWithoutHeaderBlockSignsEverything)
{
    // The text starts with an empty line, so the header block is that single newline. It is
    // copied, which is why the armour is expected after a "\n" and not at position 0.
    Buf data("\njust a body\n"), pass("carol pass");
    ASSERT_EQ(pgp_mailenc(1, data, "carol", pass, nullptr, sec_.c_str()), 0);
    EXPECT_EQ(data.str().rfind("\n-----BEGIN PGP SIGNED MESSAGE-----\n", 0), 0u) << data.str();
    // The library's own decryption verifies it with the signer's ring.
    Buf sig;
    // Verifying needs neither a pass phrase nor a secret ring, just the signer's public key. The
    // third argument receives the signer's user ID.
    ASSERT_EQ(pgp_decrypt(data, nullptr, sig, pub_.c_str(), nullptr), 0);
    EXPECT_EQ(data.str().rfind("just a body", 0), 0u) << data.str();
    EXPECT_EQ(sig.str(), "Carol Ed <carol@example.org>");
}

// --- keys named by key ID ---

// Keys made for one test in the shared home; the ring holds only them.
std::string MakeRing(const std::string& file, const std::vector<std::string>& userIds, bool secret)
{
    // Makes a signing key first and adds the encryption subkey in a second step, which needs the
    // fingerprint of the new key. Failures are recorded with EXPECT, since a function that returns
    // a string cannot use ASSERT.
    for (const std::string& uid : userIds) {
        EXPECT_EQ(
            Gpg::Call({"--passphrase", "made pass", "--quick-gen-key", uid, "ed25519", "sign,cert", "never"}).code, 0);
        // The "=" makes gpg match the whole user ID exactly, so other keys in the shared home do
        // not turn up in the listing.
        const Proc l = Gpg::Call({"--with-colons", "--list-keys", "=" + uid});
        // Takes the last fingerprint listed. When two keys share the user ID this is the newer
        // one, and as it has no subkey yet, the last line belongs to its primary key.
        const size_t fpr = l.out.rfind("\nfpr:");
        const std::string f = l.out.substr(fpr + 1, l.out.find('\n', fpr + 1) - fpr - 1);
        // The line ends with a colon, so the search starts one character before it and finds the
        // colon in front of the fingerprint; the 40 hex digits follow.
        const std::string print = f.substr(f.rfind(':', f.size() - 2) + 1, 40);
        EXPECT_EQ(Gpg::Call({"--passphrase", "made pass", "--quick-add-key", print, "cv25519", "encr", "never"}).code,
                  0);
    }
    std::vector<std::string> args = {"--passphrase", "made pass", "-o", Tmp(file),
                                     secret ? "--export-secret-keys" : "--export"};
    args.insert(args.end(), userIds.begin(), userIds.end());
    EXPECT_EQ(Gpg::Call(args).code, 0);
    return Tmp(file);
}

// The 16-digit IDs of the primary keys whose user ID is exactly uid, newest last.
std::vector<std::string> PrimaryIds(const std::string& uid)
{
    std::vector<std::string> ids;
    // Reads each "pub" line and not just the first, because here one user ID may belong to several
    // keys. It also asks gpg anew at each call, where KeyId would return a remembered answer.
    std::istringstream lines(Gpg::Call({"--with-colons", "--list-keys", "=" + uid}).out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("pub:", 0) == 0) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string x; std::getline(fields, x, ':');)
                f.push_back(x);
            ids.push_back(f.at(4));
        }
    return ids;
}

TEST_F(PgpTest, OfTwoKeysWithOneUserIdOnlyTheChosenGetsTheMessage)
{
    const std::string uid = "Twin <twin@example.org>";
    const std::string ring = MakeRing("twins.pgp", {uid, uid}, false);
    const std::vector<std::string> ids = PrimaryIds(uid);
    ASSERT_EQ(ids.size(), 2u);
    // Both twins take a turn: a lookup that simply took the first key with a matching user ID
    // would still be right for one of them.
    for (const std::string& chosen : ids) {
        const std::string other = chosen == ids[0] ? ids[1] : ids[0];
        Buf data("for one twin\n"), who("0x" + chosen);
        ASSERT_EQ(pgp_encrypt(18, data, who, nullptr, nullptr, ring.c_str(), nullptr), 0);
        WriteFile(Tmp("twin.asc"), data.str());
        const Proc p = Gpg::Call({"--list-packets", Tmp("twin.asc")});
        // The packet names the encryption subkey of the chosen key only.
        const std::string subs = Gpg::Call({"--with-colons", "--list-keys", "0x" + chosen}).out;
        // The "pub" line comes before it in the listing, so the newline in the search text is
        // there to be found and pins the match to the start of a line.
        const size_t sub = subs.find("\nsub:");
        ASSERT_NE(sub, std::string::npos);
        std::vector<std::string> f;
        std::istringstream fields(subs.substr(sub + 1, subs.find('\n', sub + 1) - sub - 1));
        for (std::string x; std::getline(fields, x, ':');)
            f.push_back(x);
        EXPECT_NE(p.out.find("keyid " + f.at(4)), std::string::npos) << p.out;
        // A single key packet shows that the other twin's subkey got nothing; the line below looks
        // for that twin's primary key ID.
        EXPECT_EQ(Count(p.out, ":pubkey enc packet:"), 1) << p.out;
        EXPECT_EQ(p.out.find(other), std::string::npos);
    }
}

TEST_F(PgpTest, KeyIdSignerNeverFallsBackToUserIds)
{
    // A user ID that spells the ID line: the old matching would have taken it.
    const std::string spoof = "Spoof <0x00000000DEADBEEF>";
    const std::string sec = MakeRing("spoof-sec.pgp", {spoof}, true);
    Buf pass("made pass");
    // Upper case, lower case and the short form: none of them may be tried against user IDs once
    // the key ID lookup finds nothing.
    for (const char* signer : {"0x00000000DEADBEEF", "0x00000000deadbeef", "0xDEADBEEF"}) {
        Buf data(kHeader + kBody);
        EXPECT_EQ(pgp_mailenc(1, data, signer, pass, nullptr, sec.c_str()), PGP_ERR_NOKEY) << signer;
        // Alice is a valid recipient in the public ring, so the refusal below can come only from
        // the signer.
        Buf who("0x" + KeyId("alice", "pub")), by(signer);
        EXPECT_EQ(pgp_encrypt(27, data, who, by, pass, pub_.c_str(), sec.c_str()), PGP_ERR_NOKEY) << signer;
        EXPECT_EQ(data.str(), kHeader + kBody);
    }
    // The control: the same ring and pass phrase do sign when the key is named by its user ID, so
    // the refusals above were not caused by an unusable key.
    Buf data(kHeader + kBody);
    EXPECT_EQ(pgp_mailenc(1, data, "Spoof", pass, nullptr, sec.c_str()), 0) << "the key itself signs by user ID";
}

// Alice's key is in the ring and the phrase is right, so the short form of the ID is the only
// reason left to refuse. Eight digits are too few to tell keys apart reliably. Both signing paths
// are tried.
TEST_F(PgpTest, ShortKeyIdSignerIsRefused)
{
    Buf data(kHeader + kBody), pass("alice pass");
    const std::string shortId = Resolve("0x<alice:pub:short>");
    EXPECT_EQ(pgp_mailenc(1, data, shortId.c_str(), pass, nullptr, sec_.c_str()), PGP_ERR_NOKEY);
    Buf who("carol"), signer(shortId);
    EXPECT_EQ(pgp_encrypt(27, data, who, signer, pass, pub_.c_str(), sec_.c_str()), PGP_ERR_NOKEY);
    EXPECT_EQ(data.str(), kHeader + kBody);
}

// A version 3 key takes its ID from the RSA modulus and not from its fingerprint, as version 4
// keys do, so finding it needs a separate rule. It has no subkeys either, so the packet must name
// the key's own ID.
TEST_F(PgpTest, V3KeyIsFoundByItsKeyId)
{
    const V3Key v3 = MakeV3RsaKey("Vic Three <vic@example.org>", 2048);
    WriteFile(Tmp("v3pub.pgp"), v3.publicRing);
    WriteFile(Tmp("v3sec.pgp"), v3.secretRing);
    Buf data("to an old key\n"), who("0x" + v3.keyId);
    ASSERT_EQ(pgp_encrypt(18, data, who, nullptr, nullptr, Tmp("v3pub.pgp").c_str(), nullptr), 0);
    WriteFile(Tmp("v3.asc"), data.str());
    const Proc p = Gpg::Call({"--list-packets", Tmp("v3.asc")});
    EXPECT_NE(p.out.find("keyid " + v3.keyId), std::string::npos) << p.out;
    Buf pass("");
    ASSERT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, Tmp("v3sec.pgp").c_str()), 0);
    EXPECT_EQ(data.str(), "to an old key\n");
}

// --- public key and signatures, gpg to library ---

TEST_F(PgpTest, GpgPublicKeyMessagesDecrypt)
{
    const std::string plain = "from gpg\n";
    WriteFile(Tmp("g.txt"), plain);
    // The three people bring different key types, and Bob's message stays binary, so both input
    // forms are covered. The one output file is overwritten in each round.
    for (const char* who : {"alice", "bob", "carol"}) {
        const bool armour = std::string(who) != "bob"; // Bob's comes binary
        // The imported keys have no trust assigned, and in batch mode gpg would refuse to encrypt
        // to them without this option.
        std::vector<std::string> args = {"--trust-model", "always", "-r", std::string(who) + "@example.org", "-o",
                                         Tmp("g.pgp")};
        if (armour)
            args.push_back("--armor");
        args.insert(args.end(), {"--encrypt", Tmp("g.txt")});
        ASSERT_EQ(Gpg::Call(args).code, 0);
        const std::string msg = ReadFile(Tmp("g.pgp"));
        Buf data(msg), wrong("wrong"), pass(kPass.at(who));
        // The three attempts share one buffer and build on each other: the wrong phrase and the
        // missing ring must both leave the message whole for the last call. They also give
        // different codes, as without a secret ring no phrase could help.
        EXPECT_EQ(pgp_decrypt(data, wrong, nullptr, nullptr, sec_.c_str()), PGP_DEC_BADPASS) << who;
        EXPECT_EQ(data.str(), msg);
        EXPECT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, nullptr), PGP_DEC_UNREADABLE) << "no secret ring";
        ASSERT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, sec_.c_str()), 0) << who;
        EXPECT_EQ(data.str(), plain);
    }
}

TEST_F(PgpTest, GpgSignedAndEncryptedGivesSignerOrCodeFour)
{
    WriteFile(Tmp("gs.txt"), "signed by alice\n");
    ASSERT_EQ(Gpg::Call({"--trust-model", "always", "--passphrase", "alice pass", "-u", "alice@example.org", "-r",
                         "carol@example.org", "--armor", "-o", Tmp("gs.asc"), "--sign", "--encrypt", Tmp("gs.txt")})
                  .code,
              0);
    const std::string msg = ReadFile(Tmp("gs.asc"));
    Buf data(msg), pass("carol pass"), sig;
    // The secret ring opens the message with Carol's key, and the public ring supplies Alice's key
    // for the signature.
    ASSERT_EQ(pgp_decrypt(data, pass, sig, pub_.c_str(), sec_.c_str()), 0);
    EXPECT_EQ(data.str(), "signed by alice\n");
    EXPECT_EQ(sig.str(), "Alice Rsa <alice@example.org>");
    // With Carol's ring only, Alice's signature cannot be checked.
    Buf again(msg);
    const std::string carol_only = Fixture("secring.asc");
    // Decryption itself would work here, since Carol's key and phrase are right. The signer's key
    // is in none of the rings given, so the call reports that and leaves the message encrypted
    // instead of handing out text with an unchecked signature.
    EXPECT_EQ(pgp_decrypt(again, pass, nullptr, nullptr, carol_only.c_str()), PGP_DEC_SIGUNKNOWN);
    EXPECT_EQ(again.str(), msg);
}

TEST_F(PgpTest, GpgClearSignedVerifiesAndTamperingIsBadSignature)
{
    WriteFile(Tmp("gc.txt"), "clear text\nsecond\n");
    ASSERT_EQ(Gpg::Call({"--passphrase", "bob pass", "-u", "bob@example.org", "-o", Tmp("gc.asc"), "--clearsign",
                         Tmp("gc.txt")})
                  .code,
              0);
    const std::string msg = ReadFile(Tmp("gc.asc"));
    Buf data(msg);
    // A clear-signed text is not encrypted, so the public ring alone is enough.
    ASSERT_EQ(pgp_decrypt(data, nullptr, nullptr, pub_.c_str(), nullptr), 0);
    EXPECT_NE(data.str().find("clear text\nsecond"), std::string::npos) << data.str();
    std::string bad = msg;
    // Only the first 5 characters of the match are replaced, "clear" by "CLEAR", which keeps the
    // length and the armour intact. The library must call this a bad signature and hand back no
    // text.
    bad.replace(bad.find("clear text"), 5, "CLEAR");
    Buf tampered(bad);
    EXPECT_EQ(pgp_decrypt(tampered, nullptr, nullptr, pub_.c_str(), nullptr), PGP_DEC_BADSIG);
    EXPECT_EQ(tampered.str(), bad);
}

} // namespace
} // namespace mixtest
