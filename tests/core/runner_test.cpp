// Console runner against real child processes, and the small process, path
// and text helpers.
#include "core/TConsoleApp.h"

#include "platform/ProgramPaths.h"
#include "platform/FileList.h"
#include "platform/Secrets.h"
#include "platform/ByteText.h"
#include "platform/Registry.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using core::CommandLine;
using core::RunConsoleProgram;
using platform::TStringList;

namespace {

// The script is passed as a single argument, so quotes and spaces in it are read by the shell
// alone.
CommandLine Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Copies into a standard vector, which compares as a whole and which gtest can print when a
// comparison fails.
std::vector<std::string> Items(const TStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

// Returns an empty directory below LW_TEST_TMP, or below the build directory if that is not set.
// Whatever an earlier run left is deleted first, so two tests that need their files at the same
// time must not share a name.
fs::path ScratchDir(const std::string& name)
{
    const char* root = std::getenv("LW_TEST_TMP");
    fs::path dir = fs::path(root ? root : LW_BINARY_DIR "/test-tmp/core_runner") / ("runner-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Waits until every child a cancelled run left behind has been reaped.
bool AllReaped(std::chrono::seconds limit)
{
    // A steady clock is used so that a change of the system time can neither stretch nor shorten
    // the limit. The count returned by the call in the loop is what remains after it has reaped
    // those that ended.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (core::ReapAbandonedChildren() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The application is created on the first call and shared by the tests that need timers or events.
// argc and argv are static because QCoreApplication keeps using them for as long as it lives.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "runner_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// --- output and results ----------------------------------------------------

struct RunRow {
    std::string name;
    std::string script;
    std::vector<std::string> lines;
    // The exit code is in the upper 16 bits and the result of the wait in the lower, where zero
    // means the program ended. Exit 2 gives 2 * 65536 = 131072. A program ended by a signal counts
    // as 128 plus the signal number, so signal 9 gives 137 in the upper half.
    uint32_t result;
};

class RunOutputTest : public testing::TestWithParam<RunRow> {};

TEST_P(RunOutputTest, LinesAndResult)
{
    TStringList lines;
    uint32_t result = RunConsoleProgram(Sh(GetParam().script), &lines, core::kSwHide);
    EXPECT_EQ(Items(lines), GetParam().lines);
    EXPECT_EQ(result, GetParam().result);
}

// The first row shows that text after the last line break is not delivered: "two" is missing. In
// the stdin row cat must end at once, as it would hang on a terminal. The row names become test
// names, so they hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, RunOutputTest,
    testing::Values(RunRow{"crlf_and_unfinished_last_line", "printf 'one\\r\\ntwo'", {"one"}, 0},
                    RunRow{"exit_code_in_upper_half", "exit 2", {}, 131072},
                    RunRow{"nul_dropped", "printf 'a\\000b\\n'", {"ab"}, 0},
                    RunRow{"cr_dropped_anywhere", "printf 'a\\rb\\r\\r\\n'", {"ab"}, 0},
                    RunRow{"empty_lines_kept", "printf '\\n\\nx\\n'", {"", "", "x"}, 0},
                    RunRow{"stderr_interleaved", "echo 1; echo 2 >&2; echo 3; echo 4 >&2", {"1", "2", "3", "4"}, 0},
                    RunRow{"stdin_is_dev_null", "readlink /proc/self/fd/0; cat", {"/dev/null"}, 0},
                    RunRow{"signal_gives_nonzero_code", "kill -9 $$", {}, (128u + 9u) << 16},
                    RunRow{"output_then_exit_code", "echo done; exit 7", {"done"}, 7u << 16}),
    [](const testing::TestParamInfo<RunRow>& info) { return info.param.name; });

TEST(RunConsoleProgram, LargeOutputArrivesWhole)
{
    // That is 125,000 lines of 41 bytes, over five million in all and far more than a pipe holds,
    // so the runner has to read while the program is still writing. The shell returns the status
    // of head, the last program in the pipe, which is why the result is zero.
    TStringList lines;
    uint32_t result = RunConsoleProgram(Sh("yes 0123456789012345678901234567890123456789 | head -n 125000"), &lines,
                                        core::kSwHide);
    EXPECT_EQ(result, 0u);
    // The count is asserted first because the loop runs over whatever arrived and would not notice
    // missing lines at the end.
    ASSERT_EQ(lines.Count(), 125000);
    for (int i = 0; i < lines.Count(); ++i)
        ASSERT_EQ(lines[i], "0123456789012345678901234567890123456789") << "line " << i;
}

TEST(RunConsoleProgram, ProgramThatCannotStart)
{
    // A missing path, a bare name found nowhere, and an empty command line must all fail in the
    // same way.
    for (const CommandLine& cmd :
         {CommandLine{"/nonexistent/lw-prog"}, CommandLine{"lw-no-such-program"}, CommandLine{}}) {
        TStringList lines;
        uint32_t result = RunConsoleProgram(cmd, &lines, core::kSwHide);
        ASSERT_EQ(lines.Count(), 1);
        EXPECT_EQ(lines[0].rfind("CreateProcess Error: ", 0), 0u) << lines[0];
        // The prefix is 21 characters long, so a longer line means that a reason follows it.
        EXPECT_GT(lines[0].size(), 21u);
        EXPECT_NE(result, 0u);
        // Callers that look at the exit code alone, in the upper half, must see the failure as
        // well.
        EXPECT_NE(result >> 16, 0u);
    }
}

TEST(RunConsoleProgram, NoDescriptorOfOursLeaks)
{
    // Opened without O_CLOEXEC, so the descriptor would pass into the child unless the runner
    // closes it or keeps it out.
    int fd = ::open("/dev/null", O_RDONLY); // deliberately inheritable
    ASSERT_GE(fd, 0);
    TStringList lines;
    // The shell looks for the number among its own open descriptors. This works because a
    // descriptor keeps its number when it is inherited.
    RunConsoleProgram(Sh("if [ -e /proc/self/fd/" + std::to_string(fd) + " ]; then echo leak; else echo clean; fi"),
                      &lines, core::kSwHide);
    ::close(fd);
    EXPECT_EQ(Items(lines), std::vector<std::string>{"clean"});
}

TEST(RunConsoleProgram, BareNameFromProgramDirectory)
{
    fs::path dir = ScratchDir("bare");
    fs::path tool = dir / "lw-test-tool";
    {
        // The temporary stream closes the file at the end of the statement. Linux refuses to run a
        // file that is still open for writing.
        std::ofstream(tool) << "#!/bin/sh\necho from-program-dir \"$1\"\n";
    }
    fs::permissions(tool, fs::perms::owner_all);
    // The path given is that of a program, dir/LW, which does not exist; its directory is what
    // matters for the lookup that follows.
    platform::InitProgramPaths((dir / "LW").string());
    TStringList lines;
    // The argument holds a space and a semicolon. It comes back unchanged, so no shell has split
    // or interpreted it on the way to the tool.
    EXPECT_EQ(RunConsoleProgram({"lw-test-tool", "a b;c"}, &lines, core::kSwHide), 0u);
    EXPECT_EQ(Items(lines), std::vector<std::string>{"from-program-dir a b;c"});
    // A bare name that is not there is still found on PATH.
    lines.Clear();
    EXPECT_EQ(RunConsoleProgram({"sh", "-c", "echo path"}, &lines, core::kSwHide), 0u);
    EXPECT_EQ(Items(lines), std::vector<std::string>{"path"});
}

// --- cancel, reaping, failed waits -------------------------------------------

TEST(RunConsoleProgram, CancelBeforeFirstPass)
{
    // The flag is set before the start, so the runner gives up after its first wait. The result is
    // then the bare timeout value, without the "still active" code that a later cancel puts in the
    // upper half.
    bool cancel = true;
    TStringList lines;
    auto start = std::chrono::steady_clock::now();
    uint32_t result = RunConsoleProgram(Sh("echo early; sleep 1; echo late"), &lines, core::kSwHide, nullptr, &cancel);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, core::kWaitTimeout);
    // Although "early" may well have been written by then, a cancelled first pass delivers no
    // lines.
    EXPECT_EQ(lines.Count(), 0);
    // The script sleeps for a full second, so less than 900 ms proves that the runner did not wait
    // for its end.
    EXPECT_LT(took, std::chrono::milliseconds(900)); // one wait, not the whole run
    // The program runs on after the cancel. Waiting for it here keeps it from being a stray child
    // in later tests, one of which waits for whichever child ends first.
    EXPECT_TRUE(AllReaped(std::chrono::seconds(10)));
}

TEST(RunConsoleProgram, CancelOfAProgramThatEndsAtOnceIsNoSuccess)
{
    bool cancel = true;
    // The program may already have ended with code 0 when the cancel is seen. The result must
    // still be the timeout, or the caller would take a cancelled run for a finished one.
    EXPECT_EQ(RunConsoleProgram(Sh("exit 0"), nullptr, core::kSwHide, nullptr, &cancel), core::kWaitTimeout);
    EXPECT_TRUE(AllReaped(std::chrono::seconds(10)));
}

TEST(RunConsoleProgram, CancelWhileRunningReadsStillActive)
{
    App();
    bool cancel = false;
    TStringList lines;
    // The first line is the child's pid; cancel once it has arrived.
    QTimer poll;
    // The timer fires while RunConsoleProgram handles events, on the same thread, so it can read
    // the lines and set the flag without a lock. It also shows that lines reach the list during
    // the run.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (lines.Count() > 0)
            cancel = true;
    });
    poll.start(10);
    // exec replaces the shell by sleep under the same process number, so the number printed by the
    // shell is that of the long-running program.
    uint32_t result = RunConsoleProgram(Sh("echo $$; exec sleep 30"), &lines, core::kSwHide, nullptr, &cancel);
    poll.stop();
    // Cancelled after at least one pass: the lower half has the timeout, and the upper half says
    // the program was still active in place of an exit code.
    EXPECT_EQ(result, (core::kStillActive << 16) | core::kWaitTimeout);
    ASSERT_EQ(lines.Count(), 1);
    pid_t child = static_cast<pid_t>(std::stol(lines[0]));
    // Signal 0 sends nothing and just tests that the process exists.
    ASSERT_EQ(::kill(child, 0), 0) << "the program keeps running after a cancel";
    ::kill(child, SIGKILL);
    // Reaped when it ends, while the application runs on: no other run needed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WNOWAIT looks at the child without reaping it, so this loop cannot do the work it is meant
    // to observe. The call returns 0 as long as the child is there, running or ended, and -1 once
    // it has been reaped.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Now -1 is required: the process is no longer a child of this one, so its end was collected
    // while events were being handled.
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT), -1)
        << "the cancelled child stays a zombie";
    EXPECT_TRUE(AllReaped(std::chrono::seconds(10)));
}

TEST(RunConsoleProgram, EventsRunDuringTheRun)
{
    App();
    bool fired = false;
    // Due at 200 ms in a run of about 600 ms. A runner that blocked until the end would return
    // with the flag still false.
    QTimer::singleShot(200, [&] { fired = true; });
    TStringList lines;
    EXPECT_EQ(RunConsoleProgram(Sh("sleep 0.6; echo end"), &lines, core::kSwHide), 0u);
    EXPECT_TRUE(fired);
    EXPECT_EQ(Items(lines), std::vector<std::string>{"end"});
}

TEST(RunConsoleProgram, FailedWaitHasNonZeroUpperHalf)
{
    App();
    // Someone else reaps the child during the first pass, so the runner's
    // own wait fails.
    QTimer::singleShot(0, [] { ::waitpid(-1, nullptr, 0); });
    TStringList lines;
    // The callback blocks until the child ends and takes its status, after which the runner has
    // nothing left to wait for. It accepts whichever child ends, so no child of an earlier test
    // may still be around; the cancel tests see to that with AllReaped.
    uint32_t result = RunConsoleProgram(Sh("sleep 0.1"), &lines, core::kSwHide);
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0].rfind("WaitForSingle Error: ", 0), 0u) << lines[0];
    EXPECT_EQ(result & 0xFFFF, core::kWaitFailed);
    // The exit code is lost, yet the upper half must not be zero, as that would read as success.
    EXPECT_NE(result >> 16, 0u);
}

// A progress bar that stores its position and notes each value it is given. The starting value is
// not noted, so seen has one item per advance.
class RecordingProgress : public core::TProgress {
public:
    explicit RecordingProgress(int start) : position(start) {}
    int Position() const override { return position; }
    void SetPosition(int p) override
    {
        position = p;
        seen.push_back(p);
    }
    int position;
    std::vector<int> seen;
};

TEST(RunConsoleProgram, ProgressWrapsFrom101To20)
{
    // Starts just below the wrap: 99 advances to 100, the next step would be 101 and becomes 20,
    // and then 21 follows. A run of 0.35 seconds is long enough for three passes of 100 ms.
    RecordingProgress progress(99);
    TStringList lines;
    RunConsoleProgram(Sh("sleep 0.35"), &lines, core::kSwHide, &progress);
    ASSERT_GE(progress.seen.size(), 3u);
    EXPECT_EQ(progress.seen[0], 100);
    EXPECT_EQ(progress.seen[1], 20);
    EXPECT_EQ(progress.seen[2], 21);
}

// A pass ends when the program ends or after 100 ms, never because output
// arrived: the bar's advances follow the clock, not the lines written.
struct PacingRow {
    std::string name;
    std::string script;
    int lines;
};

class ProgressPacing : public testing::TestWithParam<PacingRow> {};

TEST_P(ProgressPacing, AdvancesTrackElapsedTime)
{
    // Starting at 20 leaves room for 80 advances before the wrap, though just their number counts
    // here.
    RecordingProgress progress(20);
    TStringList lines;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunConsoleProgram(Sh(GetParam().script), &lines, core::kSwHide, &progress), 0u);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               start);
    EXPECT_EQ(lines.Count(), GetParam().lines);
    // Every pass but the last waits the full 100 ms.
    EXPECT_GE(progress.seen.size(), 1u);
    // A run of 350 ms allows 350 / 100 + 1 = 4 advances, the last being for the pass the program's
    // end cut short. If arriving output ended a pass, a thousand lines could bring far more than
    // that.
    EXPECT_LE(progress.seen.size(), size_t(elapsed.count() / 100 + 1)) << elapsed.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressPacing,
    testing::Values(
        PacingRow{"quiet_program", "sleep 0.35", 0},
        PacingRow{"thousand_short_lines_as_fast_as_it_can",
                  "i=0; while [ $i -lt 1000 ]; do echo \"line $i\"; i=$((i+1)); done", 1000},
        PacingRow{"thousand_lines_in_bursts",
                  "for b in 1 2 3 4 5; do i=0; while [ $i -lt 200 ]; do echo x; i=$((i+1)); done; sleep 0.1; done",
                  1000}),
    [](const testing::TestParamInfo<PacingRow>& info) { return info.param.name; });

TEST(RunConsoleProgram, NullLinesAreAllowed)
{
    // Without a list the output is dropped, but the exit code is still reported in the upper half.
    EXPECT_EQ(RunConsoleProgram(Sh("echo x; exit 1"), nullptr, core::kSwHide), 1u << 16);
}

TEST(StartProgram, StartsAndWaits)
{
    fs::path dir = ScratchDir("start");
    fs::path mark = dir / "mark";
    // The result is 0 although the script exits with 3: it says that the program was started and
    // waited for, not how it ended. The mark is written after a pause, so finding it proves the
    // wait.
    EXPECT_EQ(core::StartProgramAndWait(Sh("sleep 0.1; echo > '" + mark.string() + "'; exit 3"), core::kSwMinimize),
              0u);
    EXPECT_TRUE(fs::exists(mark));
    // A failed start has its own value for each function: all bits set from the waiting one, and 0
    // in place of a process number from the other.
    EXPECT_EQ(core::StartProgramAndWait({"/nonexistent/lw-prog"}, 0), 0xFFFFFFFFu);
    EXPECT_EQ(core::StartProgram({"/nonexistent/lw-prog"}, 0), 0);

    pid_t pid = core::StartProgram(Sh("exit 4"), 0);
    ASSERT_GT(pid, 0);
    int status = 0;
    // StartProgram does not collect the child, so the caller can wait for it and read the real
    // exit code.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

// --- utilities ---------------------------------------------------------------

struct FieldRow {
    std::string name;
    // Fields are counted from zero.
    int n;
    std::string text;
    std::string delim;
    std::string result;
};

class NthFieldTest : public testing::TestWithParam<FieldRow> {};

TEST_P(NthFieldTest, Field)
{
    const FieldRow& r = GetParam();
    EXPECT_EQ(platform::NthField(r.n, r.text, r.delim, "DEF"), r.result);
}

// A run of delimiters counts as one and those at the start are skipped, so no field is empty:
// field 1 of "a,,,b" is "b", and "a," has no field 1 and gives the default. A blank is a field of
// its own. A longer delimiter must match whole, so "b:c" is not split by "::".
INSTANTIATE_TEST_SUITE_P(Rows, NthFieldTest,
                         testing::Values(FieldRow{"first", 0, "a,b,c", ",", "a"},
                                         FieldRow{"last", 2, "a,b,c", ",", "c"},
                                         FieldRow{"past_the_end", 3, "a,b,c", ",", "DEF"},
                                         FieldRow{"leading_delimiter_skipped", 0, ",a,b", ",", "a"},
                                         FieldRow{"leading_then_second", 1, ",a,b", ",", "b"},
                                         FieldRow{"leading_then_third", 2, ",a,b", ",", "DEF"},
                                         FieldRow{"doubled_delimiters", 1, "a,,,b", ",", "b"},
                                         FieldRow{"trailing_delimiter", 1, "a,", ",", "DEF"},
                                         FieldRow{"multi_char_whole", 1, "a::b:c::d", "::", "b:c"},
                                         FieldRow{"multi_char_no_partial", 0, "a:b", "::", "a:b"},
                                         FieldRow{"no_delimiter_in_text", 0, "whole", ",", "whole"},
                                         FieldRow{"empty_text", 0, "", ",", "DEF"},
                                         FieldRow{"blank_fields_count", 1, "a, ,b", ",", " "}),
                         [](const testing::TestParamInfo<FieldRow>& info) { return info.param.name; });

struct ListRow {
    std::string name;
    std::string mask; // relative to the scratch directory
    // Zero asks for plain files; the flags add directories or hidden files to them.
    int attributes;
    std::vector<std::string> names;
};

class ListFilesTest : public testing::TestWithParam<ListRow> {
protected:
    // Runs once for all rows, which share these files and therefore must not change them.
    static void SetUpTestSuite()
    {
        dir_ = ScratchDir("list");
        for (const char* f : {"MIX29B12.ZIP", "mix3.zip", "out1.txt", "OUT2.TXT", ".hidden.txt", "cherry.txt",
                              "Banana.txt", "apple.txt", "zz[x].txt"})
            std::ofstream(dir_ / f) << "x";
        // A directory whose name fits the mask "*.txt", so the row for normal files fails if
        // directories are let through unasked.
        fs::create_directory(dir_ / "sub.txt");
    }
    static fs::path dir_;
};

fs::path ListFilesTest::dir_;

TEST_P(ListFilesTest, Matches)
{
    const ListRow& r = GetParam();
    std::string prefix = dir_.string() + "/";
    TStringList list;
    // An item from before the call must be gone afterwards: the list is replaced, not added to.
    list.Add("stale");
    std::vector<std::string> expected;
    for (const auto& n : r.names)
        expected.push_back(prefix + n);
    EXPECT_EQ(platform::ListFiles(&list, prefix + r.mask, r.attributes), static_cast<int>(r.names.size()));
    EXPECT_EQ(Items(list), expected);
    // Without a list the function still returns the number of matches.
    EXPECT_EQ(platform::ListFiles(nullptr, prefix + r.mask, r.attributes), static_cast<int>(r.names.size()));
}

// The names are expected in order without regard to case, so "Banana.txt" comes between
// "apple.txt" and "cherry.txt". Square brackets in a mask stand for themselves, unlike in shell
// patterns, and a missing directory gives zero matches and no error.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListFilesTest,
    testing::Values(ListRow{"case_insensitive_mask", "mix29*.zip", platform::faAnyFile, {"MIX29B12.ZIP"}},
                    ListRow{"sorted_ignoring_case", "out*.txt", 0, {"out1.txt", "OUT2.TXT"}},
                    ListRow{"normal_files_only",
                            "*.txt",
                            0,
                            {"apple.txt", "Banana.txt", "cherry.txt", "out1.txt", "OUT2.TXT", "zz[x].txt"}},
                    ListRow{"directories_when_asked", "s*", platform::faDirectory, {"sub.txt"}},
                    ListRow{"hidden_when_asked", ".h*", platform::faHidden, {".hidden.txt"}},
                    ListRow{"hidden_not_unasked", ".h*", platform::faDirectory, {}},
                    ListRow{"brackets_are_literal", "zz[x]*", 0, {"zz[x].txt"}},
                    ListRow{"question_mark", "mix?.zip", 0, {"mix3.zip"}},
                    ListRow{"missing_directory", "nowhere/*", platform::faAnyFile, {}}),
    [](const testing::TestParamInfo<ListRow>& info) { return info.param.name; });

TEST(BurnString, TenCharactersBecomeBlanksThenEmpty)
{
    std::string secret = "pa55phrase";
    // The address is taken before the burn. Finding the string at the same address afterwards
    // shows that the blanks went into the buffer that held the secret and not into a new one.
    const char* buffer = secret.data();
    platform::BurnString(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), buffer);
    EXPECT_EQ(std::string(buffer + 1, 9), std::string(9, ' ')); // [0] is the terminator now
}

TEST(BurnString, LongSecretOverwrittenInItsOwnBuffer)
{
    // A string of 100 characters lies on the heap, while the common standard libraries keep ten
    // characters inside the string object itself. Both kinds of storage have to be overwritten.
    std::string secret(100, 's');
    const char* buffer = secret.data();
    platform::BurnString(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), buffer);
    EXPECT_EQ(std::string(buffer + 1, 99), std::string(99, ' '));
}

// Qt strings share their bytes: the burned one detaches, and a copy taken
// earlier keeps its text (it must be burned on its own).
TEST(BurnString, SharedQtStringsDetach)
{
    QByteArray bytes("pa55phrase");
    QByteArray bytesCopy = bytes;
    platform::BurnString(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(bytesCopy, QByteArray("pa55phrase"));

    // The literal's characters are constant data of the program, so they must not be written to;
    // the string needs a buffer of its own first.
    QString text = QStringLiteral("pa55phrase");
    QString textCopy = text;
    platform::BurnString(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(textCopy, QStringLiteral("pa55phrase"));
}

TEST(PathHelpers, SlashAddedAndRemoved)
{
    // A slash is added only where one is missing. The empty path stays empty, because a slash
    // alone would turn it into the root directory.
    EXPECT_EQ(platform::AddBackslash("/a/b"), "/a/b/");
    EXPECT_EQ(platform::AddBackslash("/a/b/"), "/a/b/");
    EXPECT_EQ(platform::AddBackslash(""), "");
    EXPECT_EQ(platform::RemoveBackslash("/a/b/"), "/a/b");
    EXPECT_EQ(platform::RemoveBackslash("/a/b"), "/a/b");
    EXPECT_EQ(platform::RemoveBackslash(""), "");
}

TEST(LastErrorText, DescribesErrno)
{
    // Set directly before the call, since library calls in between could change errno.
    errno = ENOENT;
    EXPECT_EQ(core::LastErrorText(), "No such file or directory");
}

TEST(RegKeyExists, ReadsTheRegistryFile)
{
    fs::path dir = ScratchDir("registry");
    std::string file = (dir / "registry.ini").string();
    ::setenv("LW_REGISTRY", file.c_str(), 1);
    // The registry file has not been created yet, which must read as a missing key and not as an
    // error.
    EXPECT_FALSE(platform::RegKeyExists("Software\\Mixmaster"));
    platform::TRegistry registry(file);
    // The key is created through a separate object that is still open, and the check after it
    // reads the file named in LW_REGISTRY. It can succeed only if the key has reached the file by
    // then.
    ASSERT_TRUE(registry.CreateKey("Software\\Mixmaster"));
    EXPECT_TRUE(platform::RegKeyExists("Software\\Mixmaster"));
    EXPECT_FALSE(platform::RegKeyExists("Software\\Other"));
    ::unsetenv("LW_REGISTRY");
}

} // namespace
