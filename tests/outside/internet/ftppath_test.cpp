// The path part of an FTP URL: the server's name bytes, percent-encoded.
#include "outside/internet/FtpCli.h"

#include <gtest/gtest.h>

namespace {

// Passes server names as raw bytes to EncodeFtpPath and compares the result with the exact encoded
// text, one table row for each rule.
struct PathRow {
    const char* name;
    std::string path;
    std::string encoded;
};

class FtpPath : public testing::TestWithParam<PathRow> {};

TEST_P(FtpPath, EncodesAllButUnreservedBytesAndSlashes)
{
    EXPECT_EQ(outside::EncodeFtpPath(GetParam().path), GetParam().encoded);
}

// A byte outside the kept set becomes a percent sign and two upper-case hex digits, so a blank
// gives %20 and a percent sign %25. The bytes E9 74 C3 A9 come out as %E9t%C3%A9, byte by byte,
// with no change of character set.
INSTANTIATE_TEST_SUITE_P(Rows, FtpPath,
                         testing::Values(PathRow{"plain", "pub/lw", "pub/lw"},
                                         PathRow{"unreserved_kept", "a-b.c_d~e", "a-b.c_d~e"},
                                         PathRow{"blank_and_percent", "my file%", "my%20file%25"},
                                         PathRow{"eight_bit_bytes_kept_as_sent", "\xe9t\xc3\xa9", "%E9t%C3%A9"},
                                         PathRow{"slashes_at_the_ends_dropped", "//pub/", "pub"},
                                         PathRow{"reserved_encoded", "a;b?c#d", "a%3Bb%3Fc%23d"},
                                         PathRow{"empty", "", ""}),
                         [](const testing::TestParamInfo<PathRow>& info) { return std::string(info.param.name); });

} // namespace
