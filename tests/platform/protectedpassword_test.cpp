// Protected passwords: AES-256-GCM under the per-user key file beside the
// registry file, checked against Python's cryptography package.
#include "platform/ProtectedPassword.h"

#include "tests/common/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every test gets a scratch directory of its own and so a key file of its own, since the key file
// is looked for beside the registry file that LW_REGISTRY names.
class ProtectedPassword : public testing::Test {
protected:
    // Only the variable is set here. The "conf" folder does not exist yet, so the first password
    // protected has to make it along with the key.
    void SetUp() override { setenv("LW_REGISTRY", dir.File("conf/registry.ini").c_str(), 1); }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A member is built before SetUp runs, so the directory is there when its path goes into the
    // environment.
    testutil::ScratchDir dir{"protect"};
};

struct TextRow {
    const char* name;
    std::string clear;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class RoundTrip : public ProtectedPassword, public testing::WithParamInterface<TextRow> {};

TEST_P(RoundTrip, UnprotectsToTheSameBytes)
{
    const std::optional<std::string> sealed = platform::ProtectPassword(GetParam().clear);
    ASSERT_TRUE(sealed.has_value());
    // The clear text must not appear as it stands anywhere in the stored form.
    EXPECT_EQ(sealed->find(GetParam().clear), std::string::npos);
    // An empty optional never equals a string, so a refusal fails here as well as a wrong text.
    EXPECT_EQ(platform::UnprotectPassword(*sealed), GetParam().clear);
    // A fresh nonce each time.
    EXPECT_NE(platform::ProtectPassword(GetParam().clear), sealed);
    // Python's AES-GCM reads it with the key file: nonce, ciphertext, tag.
    const std::string cmd = std::string(LW_PYTHON) +
        " -c 'import base64,sys\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "k=open(sys.argv[1],\"rb\").read(); r=base64.b64decode(sys.argv[2])\n"
        "sys.stdout.buffer.write(AESGCM(k).decrypt(r[:12], r[12:], None).hex().encode())' '" +
        platform::PasswordKeyFile() + "' '" + *sealed + "'";
    // The command goes through a shell. The script stands in single quotes and so uses only double
    // quotes inside, and base64 text has no quote that could end its argument early.
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Two hex digits a byte make 600 characters for the longest row of 300 bytes, well within the
    // buffer. One byte is held back so the text stays terminated.
    char out[4096] = {};
    const size_t n = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    std::string hex;
    // Bytes are compared as hex so that A0 and FF pass through the pipe unchanged; "hunter2"
    // becomes 68756e74657232. The loop variable must be unsigned, because a signed A0 would widen
    // to ffffffa0 and be cut to "ff" in the three-byte buffer.
    for (unsigned char c : GetParam().clear) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    EXPECT_EQ(std::string(out, n), hex);
}

INSTANTIATE_TEST_SUITE_P(Rows, RoundTrip,
                         testing::Values(TextRow{"ascii", "hunter2"},
                                         TextRow{"bytes_a0_ff",
                                                 "p\xA0\xFF"
                                                 "w"},
                                         TextRow{"long", std::string(300, 'x')}),
                         [](const testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

TEST_F(ProtectedPassword, EmptyStaysEmptyAndMakesNoKey)
{
    // The result is a present but empty string, not a missing one, so an empty password does not
    // count as a failure.
    EXPECT_EQ(platform::ProtectPassword(""), std::string());
    EXPECT_EQ(platform::UnprotectPassword(""), std::string());
    struct stat st {};
    EXPECT_NE(::stat(platform::PasswordKeyFile().c_str(), &st), 0);
}

TEST_F(ProtectedPassword, KeyFileIsPrivateAndMadeOnce)
{
    const std::string first = *platform::ProtectPassword("a");
    struct stat st {};
    ASSERT_EQ(::stat(platform::PasswordKeyFile().c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly owner read and
    // write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // AES-256 takes a key of 32 bytes, and the file holds these raw with nothing around them.
    EXPECT_EQ(st.st_size, 32);
    const std::string key = Read(platform::PasswordKeyFile());
    // A second password must use the key already there. A new key would leave the first one
    // unreadable, which the last check would show.
    platform::ProtectPassword("b");
    EXPECT_EQ(Read(platform::PasswordKeyFile()), key);
    EXPECT_EQ(platform::UnprotectPassword(first), std::string("a"));
}

struct BadRow {
    const char* name;
    const char* stored;
};

class Refused : public ProtectedPassword, public testing::WithParamInterface<BadRow> {};

TEST_P(Refused, GivesNothing)
{
    // The key is made first, so that the refusal comes from the stored text and not from a missing
    // key file.
    ASSERT_TRUE(platform::ProtectPassword("make the key").has_value());
    EXPECT_FALSE(platform::UnprotectPassword(GetParam().stored).has_value());
}

// Four base64 characters such as "AAAA" hold three bytes, less than the 12-byte nonce alone, so
// that row has to be turned down by its length.
INSTANTIATE_TEST_SUITE_P(Rows, Refused,
                         testing::Values(BadRow{"clear_text", "hunter2"}, BadRow{"not_base64", "@@@@"},
                                         BadRow{"too_short", "AAAA"},
                                         BadRow{"other_key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}),
                         [](const testing::TestParamInfo<BadRow>& info) { return std::string(info.param.name); });

TEST_F(ProtectedPassword, ChangedByteIsRefused)
{
    std::string sealed = *platform::ProtectPassword("hunter2");
    // Character 20 starts the sixth group of four and so carries bits of byte 15, past the 12
    // nonce bytes and inside the ciphertext. The choice between A and B makes sure the character
    // really changes while the text stays valid base64.
    sealed[20] = sealed[20] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(platform::UnprotectPassword(sealed).has_value());
}

TEST_F(ProtectedPassword, DamagedKeyFileIsNeverReplaced)
{
    ASSERT_TRUE(platform::ProtectPassword("x").has_value());
    // The temporary stream is closed at the end of this statement, so the five bytes are in the
    // file before the next call reads it.
    std::ofstream(platform::PasswordKeyFile(), std::ios::trunc) << "short";
    // A key file of the wrong size is an error, not a reason to make a new key, because a new key
    // could not open passwords sealed under the old one.
    EXPECT_FALSE(platform::ProtectPassword("y").has_value());
    EXPECT_EQ(Read(platform::PasswordKeyFile()), "short");
}

TEST_F(ProtectedPassword, LinkAtTheKeyFileIsNotFollowed)
{
    // A link planted where the key will be made: the key never goes to
    // its target, and the name is not taken over either.
    ASSERT_EQ(::mkdir(dir.File("conf").c_str(), 0700), 0);
    const std::string target = dir.File("elsewhere");
    // The link points at a name that does not exist. An ordinary creating open would follow it and
    // make the file there, which is what the checks below rule out.
    ASSERT_EQ(::symlink(target.c_str(), platform::PasswordKeyFile().c_str()), 0);
    EXPECT_FALSE(platform::ProtectPassword("z").has_value());
    struct stat st {};
    EXPECT_NE(::lstat(target.c_str(), &st), 0);
    // lstat looks at the link itself; stat would follow it and fail on the missing target.
    ASSERT_EQ(::lstat(platform::PasswordKeyFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ProtectedPassword, KeyFileLeavesNoTemporaryBeside)
{
    ASSERT_TRUE(platform::ProtectPassword("x").has_value());
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("conf")))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

} // namespace
