// TMixMessage: the steering headers, the run of "mix", and the packet files
// turned into pool entries. A stub "mix" script records what it was given;
// the last cases run the real client and library.
#include "transport/TMixMessage.h"

#include "core/DbPath.h"
#include "core/Mixmaster.h"
#include "core/Version.h"
#include "platform/ProgramPaths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using platform::TStringList;
using transport::TMixMessage;

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text, bool executable = false)
{
    // The temporary stream is closed at the end of this statement, so the text is complete on disk
    // before the file is made executable or run.
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        fs::permissions(p, fs::perms::owner_all);
}

// Records its arguments and the message file, writes $STUB_FILES packet
// files (the first $STUB_EMPTY of them empty), prints a line, exits $STUB_EXIT.
const char* kStubMix = R"(#!/bin/sh
printf '%s\n' "$@" > "$MIXDIR/argv.txt"
for last; do :; done
cp "$last" "$MIXDIR/message.txt"
i=0
while [ "$i" -lt "${STUB_FILES:-0}" ]; do
  if [ "$i" -lt "${STUB_EMPTY:-0}" ]; then
    : > "$MIXDIR/pool/out$i.txt"
  else
    printf 'From: line zero\nTo: mix@alpha.example\n\n::\npacket out%s\n' "$i" > "$MIXDIR/pool/out$i.txt"
  fi
  i=$((i + 1))
done
echo "stub says hi"
exit "${STUB_EXIT:-0}"
)";

// Gives each test its own program folder, an emptied Mix directory with the stub in it, and the
// loaded library. The helpers look at the three places a run leaves traces: the stub's records,
// the pool database and the packet files.
class MixMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("LW_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterised tests contain slashes, which would make nested directories.
        // Rows/ChainParse with ArgumentsAndRemovedHeaders/no_chain_header becomes
        // Rows_ChainParse_ArgumentsAndRemovedHeaders_no_chain_header.
        for (char& c : name)
            if (c == '/')
                c = '_';
        const fs::path base = fs::path(root ? root : LW_BINARY_DIR "/test-tmp/mixmessage_test");
        scratch_ = base / name;
        // Clears what a run that ended before TearDown may have left.
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "prog");
        ::chmod((scratch_ / "prog").c_str(), 0700);
        // The library settles its Mix directory when it is loaded, once per process,
        // so every test uses the same one, emptied first.
        const fs::path mixDir = base / "mixdir";
        fs::remove_all(mixDir);
        fs::create_directories(mixDir / "pool");
        // The slash at the end lets file names be appended directly.
        mixDir_ = mixDir.string() + "/";
        ::setenv("LW_HOME", (scratch_ / "prog").c_str(), 1);
        ::setenv("LW_REGISTRY", (scratch_ / "registry.ini").c_str(), 1);
        ::setenv("MIXDIR", mixDir_.c_str(), 1);
        ::setenv("MIXPATH", mixDir.c_str(), 1);
        // The environment outlives a test within one process, so a setting of the test before
        // would still steer the stub. Unset, they mean no packet files and exit code 0.
        for (const char* v : {"STUB_FILES", "STUB_EMPTY", "STUB_EXIT"})
            ::unsetenv(v);
        // Called after the variables above are set, since the program folder has to be the one in
        // this test's scratch directory.
        platform::InitProgramPaths();
        core::InitVersion();
        // The message file belongs in the program folder, whatever the current
        // directory is.
        ASSERT_EQ(::chdir(scratch_.c_str()), 0);
        std::string error;
        void* lib = core::LoadMixLibrary(LW_MIX_BUILD_DIR "/", &error);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the library.
        ASSERT_NE(lib, nullptr) << error;
        core::SetMixModule(lib);
        // Put in place last, as the Mix directory was emptied further up. RealClient later copies
        // the real program over it.
        WriteFile(mixDir_ + "mix", kStubMix, true);
    }

    void TearDown() override
    {
        // Takes back the module that SetUp installed, so none is carried over to the next test.
        core::SetMixModule(nullptr);
        ::chdir("/");
        // Done after leaving the directory, which was the current one. The shared Mix directory
        // stays and is emptied by the next SetUp.
        fs::remove_all(scratch_);
    }

    static TStringList Message(const std::string& text) { return TStringList(text); }

    // The stub writes one argument to a line, so an argument with spaces in it would still show as
    // one. The result is empty when the stub never ran.
    std::vector<std::string> Argv() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(mixDir_ + "argv.txt"));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }

    // The key of the pool itself holds the list of entry names.
    TStringList PoolNames() const
    {
        TStringList names;
        core::ReadDbStrings(names, core::kDbMixPool, core::PoolDbFile());
        return names;
    }

    // The lines of an entry lie under the pool's key, the separator and the entry's name. An entry
    // that does not exist comes back as an empty list.
    TStringList Entry(const std::string& name) const
    {
        TStringList lines;
        core::ReadDbStrings(lines, std::string(core::kDbMixPool) + core::KeySeparator + name, core::PoolDbFile());
        return lines;
    }

    // Counts names that begin with a lower-case out, as the stub's packet files do; other files
    // are passed over.
    int PoolFileCount() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(mixDir_ + "pool"))
            n += e.path().filename().string().rfind("out", 0) == 0;
        return n;
    }

    fs::path scratch_;
    std::string mixDir_;
};

// Host, Sign-On and Fcc are each there twice, so removing only the first of them would show. For
// the host the first line is the one that counts. There is no empty line at the end, so that a
// test can add its Chain line and then close the header.
const char* kBase = "Host: smtp.example.org\r\n"
                    "From: Me <me@example.org>\r\n"
                    "Sign-On: helo.example.org\r\n"
                    "To: bob@example.org\r\n"
                    "Fcc: sent\r\n"
                    "Fcc: archive\r\n"
                    "Bcc: hidden@example.org\r\n"
                    "Sign-On: second.example.org\r\n"
                    "Host: second.example.org\r\n"
                    "Subject: hello\r\n";

// One Chain value and the options mix must be given for it.
struct ChainRow {
    const char* name;
    const char* chain;             // the Chain: header value, or null for none
    std::vector<std::string> args; // expected arguments before the file name
};

class ChainParse : public MixMessageTest, public ::testing::WithParamInterface<ChainRow> {};

TEST_P(ChainParse, ArgumentsAndRemovedHeaders)
{
    const ChainRow& row = GetParam();
    std::string text = kBase;
    if (row.chain)
        text += std::string("Chain: ") + row.chain + "\r\n";
    text += "\r\nbody line\r\n";
    TStringList msg = Message(text);
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    // Both lines are taken out of the message by the constructor already, so they can be checked
    // before the run.
    EXPECT_EQ(mix.FromLine, "From: Me <me@example.org>");
    EXPECT_EQ(mix.HostLine, "Host: smtp.example.org");
    ASSERT_EQ(mix.EncryptAndPool(), 0u);

    std::vector<std::string> want = row.args;
    // The message file is the last argument, given by its full path in the program folder and not
    // relative to the current directory.
    want.push_back((scratch_ / "prog" / "mix.tmp.LW").string());
    EXPECT_EQ(Argv(), want);
    // What mix saw: no sender, host, HELO name, chain, Fcc or Bcc, however often written.
    EXPECT_EQ(ReadFile(mixDir_ + "message.txt"), "To: bob@example.org\nSubject: hello\n\nbody line\n");
    // The message is in clear text, so its file must be gone after the run. The stub has taken its
    // copy by then.
    EXPECT_FALSE(fs::exists(scratch_ / "prog" / "mix.tmp.LW"));
    EXPECT_FALSE(fs::exists(scratch_ / "mix.tmp.LW"));
}

// The copies are the number after the equals sign, whatever word stands before it, and blanks
// around the parts are dropped. Only a number above zero that was really given leads to -c: 0, -2
// and many all leave it out. Without a Chain line there is no -l either, and the file name is the
// only argument.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChainParse,
    ::testing::Values(ChainRow{"two_hops_no_copies", "alpha,bravo", {"-l", "alpha,bravo"}},
                      ChainRow{"copies_after_semicolon", "alpha,bravo; copies=3", {"-c", "3", "-l", "alpha,bravo"}},
                      ChainRow{"copies_any_word", " *,* ;n = 2 ", {"-c", "2", "-l", "*,*"}},
                      ChainRow{"copies_zero_is_one", "a,b;copies=0", {"-l", "a,b"}},
                      ChainRow{"copies_not_a_number", "a,b;copies=many", {"-l", "a,b"}},
                      ChainRow{"copies_negative_no_option", "a,b;copies=-2", {"-l", "a,b"}},
                      ChainRow{"no_chain_header", nullptr, {}}),
    [](const ::testing::TestParamInfo<ChainRow>& info) { return std::string(info.param.name); });

// How many packet files the stub writes, how many of them are empty, and some of the entry names
// that must result.
struct PoolRow {
    const char* name;
    int files;
    int empty;
    std::vector<std::string> names; // a few expected entry names
};

class PoolEntries : public MixMessageTest, public ::testing::WithParamInterface<PoolRow> {};

TEST_P(PoolEntries, FilesBecomeEntries)
{
    const PoolRow& row = GetParam();
    ::setenv("STUB_FILES", std::to_string(row.files).c_str(), 1);
    ::setenv("STUB_EMPTY", std::to_string(row.empty).c_str(), 1);
    TStringList msg = Message(std::string(kBase) + "Chain: alpha,bravo\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    ASSERT_EQ(mix.EncryptAndPool(), 0u);

    // The output of mix is copied into the transcript with one space before each line.
    EXPECT_EQ(transcript[0], "Mixmaster encrypting... ");
    EXPECT_EQ(transcript[1], "Mixmaster reports : ");
    EXPECT_EQ(transcript[2], " stub says hi");
    const TStringList names = PoolNames();
    // Empty files make no entry.
    EXPECT_EQ(names.Count(), row.files - row.empty);
    for (const std::string& n : row.names)
        EXPECT_GE(names.IndexOf(n), 0) << n;
    // Entry i holds the i-th new file in name order, without the file's line 0.
    std::vector<std::string> files;
    for (int i = 0; i < row.files; ++i)
        files.push_back("out" + std::to_string(i) + ".txt");
    // Sorted as text, not by number: with twelve files the order is out0, out1, out10, out11,
    // out2, so the third entry holds out10.
    std::sort(files.begin(), files.end());
    for (int i = 0; i < row.files; ++i) {
        // The number counts all new files, the empty ones too. With one of two files empty, the
        // only entry is 2 of 2 and 1 of 2 does not exist.
        const TStringList lines = Entry(transport::PoolEntryName(i + 1, row.files));
        const std::string stem = files[size_t(i)].substr(0, files[size_t(i)].size() - 4);
        // The digits after out tell which file this is; the stub leaves the lowest numbers empty.
        if (std::stoi(stem.substr(3)) < row.empty) {
            EXPECT_EQ(lines.Count(), 0);
            continue;
        }
        // Two lines come from the message, Host and From. The other four are the packet file
        // without its first line: To, an empty line, :: and the packet text.
        ASSERT_EQ(lines.Count(), 6);
        EXPECT_EQ(lines[0], "Host: smtp.example.org");
        EXPECT_EQ(lines[1], "From: Me <me@example.org>");
        EXPECT_EQ(lines[2], "To: mix@alpha.example");
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[5], "packet " + stem);
    }
    // The packet files are removed once the run is over, the empty ones as well.
    EXPECT_EQ(PoolFileCount(), 0);
    EXPECT_EQ(transport::MixPoolCount(), row.files - row.empty);
}

// The number is padded to two places, as in " 9 of 12" and "10 of 12", which keeps the names in
// numeric order when they are sorted as text.
INSTANTIATE_TEST_SUITE_P(
    Rows, PoolEntries,
    ::testing::Values(PoolRow{"three", 3, 0, {"Mixmaster Chain  1 of 3", "Mixmaster Chain  3 of 3"}},
                      PoolRow{"twelve", 12, 0, {"Mixmaster Chain  9 of 12", "Mixmaster Chain 10 of 12"}},
                      PoolRow{"empty_file_skipped", 2, 1, {"Mixmaster Chain  2 of 2"}},
                      PoolRow{"success_without_files", 0, 0, {}}),
    [](const ::testing::TestParamInfo<PoolRow>& info) { return std::string(info.param.name); });

// An exit code of mix and what the transcript must say about it.
struct FailRow {
    const char* name;
    int exitCode;
    const char* errorLine;
    const char* condition; // line appended to Mixmaster's output, or null
};

class Failures : public MixMessageTest, public ::testing::WithParamInterface<FailRow> {};

TEST_P(Failures, ErrorLineAndNoEntries)
{
    const FailRow& row = GetParam();
    ::setenv("STUB_EXIT", std::to_string(row.exitCode).c_str(), 1);
    ::setenv("STUB_FILES", "2", 1);
    // The stub writes its two packet files before it exits with the error, so the checks at the
    // end show that packets of a failed run are not pooled.
    TStringList msg = Message(std::string(kBase) + "Chain: alpha\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    const uint32_t result = mix.EncryptAndPool();
    // The exit code sits in the upper 16 bits: 2 becomes 0x00020000. The error line prints the
    // lower half first and then the upper one, hence ( 0 , 2 ).
    EXPECT_EQ(result, uint32_t(row.exitCode) << 16);
    ASSERT_GE(transcript.Count(), 4);
    EXPECT_EQ(transcript[1], row.errorLine);
    EXPECT_EQ(transcript[2], "Mixmaster reports : ");
    EXPECT_EQ(transcript[3], " stub says hi");
    // Codes 1 and 2 have a text of their own, which comes after all output of mix. For other codes
    // the row holds null and the last line is not compared.
    if (row.condition) {
        EXPECT_EQ(transcript[transcript.Count() - 1], row.condition);
    }
    EXPECT_EQ(PoolNames().Count(), 0);
    EXPECT_EQ(transport::MixPoolCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Failures,
    ::testing::Values(FailRow{"client_error", 2, "Error: ( 0 , 2 ) encrypting message", "Client error condition"},
                      FailRow{"command_line_error", 1, "Error: ( 0 , 1 ) encrypting message", "Commandline error"},
                      FailRow{"other_code", 7, "Error: ( 0 , 7 ) encrypting message", nullptr}),
    [](const ::testing::TestParamInfo<FailRow>& info) { return std::string(info.param.name); });

TEST_F(MixMessageTest, LeftoverFilesPurgedAndOlderFilesNotPooled)
{
    WriteFile(mixDir_ + "pool/out-old.txt", "x\n");
    WriteFile(mixDir_ + "pool/keep.txt", "x\n");
    TStringList msg = Message(std::string(kBase) + "Chain: alpha\r\n\r\nbody\r\n");
    TStringList transcript;
    // The constructor does the purging, before any run: out-old.txt goes, and keep.txt stays
    // because its name does not begin with out.
    TMixMessage mix(&msg, &transcript, nullptr);
    EXPECT_FALSE(fs::exists(mixDir_ + "pool/out-old.txt"));
    EXPECT_TRUE(fs::exists(mixDir_ + "pool/keep.txt"));
    // A file that is there before the run is no packet of it.
    WriteFile(mixDir_ + "pool/OUT-before.TXT", "From: x\nTo: y\n");
    ::setenv("STUB_FILES", "1", 1);
    ASSERT_EQ(mix.EncryptAndPool(), 0u);
    // Only the stub's new file counts, so the entry is 1 of 1 and not one of two. The older file
    // is neither pooled nor deleted.
    EXPECT_EQ(PoolNames().Count(), 1);
    EXPECT_EQ(PoolNames()[0], "Mixmaster Chain  1 of 1");
    EXPECT_TRUE(fs::exists(mixDir_ + "pool/OUT-before.TXT"));
}

TEST_F(MixMessageTest, FoldedHostLineAndMissingHost)
{
    ::setenv("STUB_FILES", "1", 1);
    {
        TStringList msg = Message("Host: smtp.example.org\r\n  backup.example.org\r\nTo: bob@example.org\r\n"
                                  "Chain: alpha\r\n\r\nbody\r\n");
        TStringList transcript;
        TMixMessage mix(&msg, &transcript, nullptr);
        // A folded field is kept whole, with its line break and the blanks of the second line.
        EXPECT_EQ(mix.HostLine, "Host: smtp.example.org\r\n  backup.example.org");
        ASSERT_EQ(mix.EncryptAndPool(), 0u);
        const TStringList lines = Entry("Mixmaster Chain  1 of 1");
        ASSERT_GE(lines.Count(), 4);
        // In the entry the folded field is two lines again, so everything after it moves down by
        // one.
        EXPECT_EQ(lines[0], "Host: smtp.example.org");
        EXPECT_EQ(lines[1], "  backup.example.org");
        // The place of the From line is kept even when there is none, and here the empty line ends
        // the entry's header.
        EXPECT_EQ(lines[2], ""); // no From: line
        EXPECT_EQ(lines[3], "To: mix@alpha.example");
    }
    // Without a Host: line the entry starts with an empty line: its header block is empty.
    TStringList msg = Message("From: me@example.org\r\nTo: bob@example.org\r\nChain: alpha\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    // This run also makes an entry called 1 of 1, so the lines read below must have replaced those
    // of the first run.
    ASSERT_EQ(mix.EncryptAndPool(), 0u);
    const TStringList lines = Entry("Mixmaster Chain  1 of 1");
    ASSERT_GE(lines.Count(), 3);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "From: me@example.org");
}

TEST_F(MixMessageTest, CancelledBeforeRunsNothing)
{
    TStringList msg = Message(std::string(kBase) + "Chain: alpha\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    mix.Cancel = true;
    // A cancelled job returns 0 just like a good one, so the result alone does not tell them
    // apart. That nothing ran shows in the missing argument record and the empty transcript.
    EXPECT_EQ(mix.EncryptAndPool(), 0u);
    EXPECT_FALSE(fs::exists(mixDir_ + "argv.txt"));
    EXPECT_EQ(transcript.Count(), 0);
}

TEST_F(MixMessageTest, ChainWithQuoteIsNeverRun)
{
    // The value contains double quotes and what looks like a further option. It must end in a
    // failure before mix is started, not in a run with other arguments.
    TStringList msg = Message(std::string(kBase) + "Chain: alpha\" -c \"9\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    EXPECT_NE(mix.EncryptAndPool(), 0u);
    EXPECT_FALSE(fs::exists(mixDir_ + "argv.txt"));
    EXPECT_EQ(PoolNames().Count(), 0);
}

TEST_F(MixMessageTest, NoLibraryGivesMinusTwo)
{
    // Undoes what SetUp installed, so the object is built and run without a library.
    core::SetMixModule(nullptr);
    TStringList msg = Message(std::string(kBase) + "Chain: alpha\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    EXPECT_EQ(mix.EncryptAndPool(), uint32_t(-2));
    // As 32 bits, -2 is 0xFFFFFFFE. Its lower half is 0xFFFE or 65534, its upper half 0xFFFF or
    // 65535, printed in that order.
    EXPECT_EQ(transcript[1], "Error: ( 65534 , 65535 ) encrypting message");
}

TEST_F(MixMessageTest, PoolCountWipesEmptyFileAndLeavesMissingAlone)
{
    const std::string& pool = core::PoolDbFile();
    // The case only means something if no pool file exists yet, so a leftover one ends it here.
    ASSERT_FALSE(fs::exists(pool));
    EXPECT_EQ(transport::MixPoolCount(), 0);
    // Counting must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(pool));

    TStringList lines("a\r\nb\r\n");
    const std::string key = std::string(core::kDbMixPool) + core::KeySeparator + "Mixmaster Chain  1 of 1";
    ASSERT_EQ(core::WriteDbStrings(key, &lines, pool), 0);
    EXPECT_EQ(transport::MixPoolCount(), 1);
    EXPECT_TRUE(fs::exists(pool));
    // Writing a null list removes the entry, which leaves the pool without any.
    ASSERT_EQ(core::WriteDbStrings(key, nullptr, pool), 0);
    EXPECT_EQ(transport::MixPoolCount(), 0);
    // Counting is more than a read: when it finds no entry left it deletes the file. With an entry
    // in it, as above, the file stays.
    EXPECT_FALSE(fs::exists(pool));
}

TEST(RemoveListed, ListDifference)
{
    TStringList list("/p/out1.txt\r\n/p/out2.txt\r\n/p/OUT3.txt\r\n");
    // Paths are compared by exact case, so OUT3.txt stays although out3.txt is listed. What is
    // left keeps its order.
    transport::RemoveListed(list, TStringList("/p/out2.txt\r\n/p/out3.txt\r\n"));
    EXPECT_EQ(list.Text(), "/p/out1.txt\r\n/p/OUT3.txt\r\n");
}

// The real client and library: RunMixExe -> mix -> mix_send -> pool entries.
class RealClient : public MixMessageTest {
protected:
    void SetUp() override
    {
        MixMessageTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        // A library that cannot serve the real client fails these cases.
        ASSERT_NE(::dlsym(core::MixModule(), "mix_send"), nullptr) << "mixlib.so exports no mix_send";
        // The stub already has this name, and without the overwrite option the copy would fail. It
        // comes after the base SetUp, which empties the directory.
        fs::copy_file(fs::path(LW_MIX_BUILD_DIR) / "mix", mixDir_ + "mix", fs::copy_options::overwrite_existing);
        for (const char* f : {"pubring.mix", "type2.list"})
            fs::copy_file(fs::path(LW_MIX_FIXTURES) / f, mixDir_ + f);
        WriteFile(mixDir_ + "mix.cfg", "###### Client Config ######\r\nSENDMAIL outfile\r\nERRLOG errlog\r\nREMAIL n");
    }
};

TEST_F(RealClient, PacketsBecomeEntries)
{
    TStringList msg = Message(std::string(kBase) + "Chain: alpha,bravo; copies=2\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    ASSERT_EQ(mix.EncryptAndPool(), 0u) << transcript.Text();
    const TStringList names = PoolNames();
    // Two copies of one message make two packets, and each becomes an entry of its own.
    ASSERT_EQ(names.Count(), 2) << transcript.Text();
    EXPECT_EQ(names[0], "Mixmaster Chain  1 of 2");
    EXPECT_EQ(names[1], "Mixmaster Chain  2 of 2");
    for (int i = 0; i < 2; ++i) {
        const TStringList lines = Entry(names[i]);
        // Makes sure that the fixed lines read below exist and that a packet body follows them.
        ASSERT_GT(lines.Count(), 10);
        EXPECT_EQ(lines[0], "Host: smtp.example.org");
        EXPECT_EQ(lines[1], "From: Me <me@example.org>");
        EXPECT_EQ(lines[2], "To: mix@alpha.example");
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[4], "::");
        EXPECT_EQ(lines[5], "Remailer-Type: Mixmaster 3.0");
        EXPECT_EQ(lines[lines.Count() - 1], "-----END REMAILER MESSAGE-----");
    }
    EXPECT_EQ(PoolFileCount(), 0);
}

TEST_F(RealClient, UnknownRemailerIsClientError)
{
    TStringList msg = Message(std::string(kBase) + "Chain: alpha,nosuch\r\n\r\nbody\r\n");
    TStringList transcript;
    TMixMessage mix(&msg, &transcript, nullptr);
    // The real client ends with code 2 here, the same one the stub plays in the client_error row,
    // so both take the same path.
    EXPECT_EQ(mix.EncryptAndPool(), 2u << 16);
    EXPECT_EQ(transcript[1], "Error: ( 0 , 2 ) encrypting message");
    // Looked up by its text, since its place depends on what else the client prints. The space in
    // front is the one put before each line of its output.
    EXPECT_GE(transcript.IndexOf(" Error: unknown remailer: nosuch"), 0) << transcript.Text();
    EXPECT_EQ(transcript[transcript.Count() - 1], "Client error condition");
    EXPECT_EQ(PoolNames().Count(), 0);
}

} // namespace
