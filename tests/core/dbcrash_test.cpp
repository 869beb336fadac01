// A write cut short, by SIGKILL at any moment or by a failing write at any
// step, leaves a file that holds together with either the old or the new
// state, checked with the independent decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/Settings.h"
#include "dbcrash.h"
#include "dbtest.h"
#include "platform/MessageBox.h"

// Shows that an interrupted write leaves the database file in a whole state, old or new. One test
// runs a child writer, reads its "done" lines from a pipe, kills it at a random moment and
// compares the decoded file with a model that replays the same numbered operations. The other
// makes the nth write of a single operation fail, for n from 1 up, until the operation ends before
// the failure is reached. Both judge the file by the decoder's state text, not by the code that
// wrote it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The decoder's "state" lines for a model.
std::string StateOf(const dbcrash::Model& model)
{
    std::string lines;
    // The map walks its paths in byte order, so the lines come out sorted with no further step. An
    // empty model gives "ok", then an empty line.
    for (const auto& [path, data] : model) {
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08lx",
                      crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        lines += (lines.empty() ? "" : "\n") + path + "\t" + crc;
    }
    return "ok\n" + lines + "\n";
}

// The writer child with its standard output on a pipe.
class Writer {
public:
    Writer(const std::string& file, uint64_t first)
    {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child; only the copy made on descriptor 1
        // survives there. If the pipe fails, pid_ and fd_ stay -1 and Started() is false.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        const std::string from = std::to_string(first);
        char* argv[] = {const_cast<char*>(LW_DB_WRITER), const_cast<char*>(file.c_str()),
                        const_cast<char*>(from.c_str()), nullptr};
        if (posix_spawn(&pid_, LW_DB_WRITER, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        // The parent's write end is closed right after this. While it stayed open, the pipe would
        // have no end after the child's death and NextReport() would wait for its deadline.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~Writer()
    {
        Kill();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Started() const { return pid_ > 0 && fd_ >= 0; }

    // Waits for the next report; false at the end of the pipe or the deadline.
    bool NextReport(Clock::time_point deadline)
    {
        for (;;) {
            const size_t nl = pending_.find('\n');
            // Lines already buffered are served before the pipe is read again, one per call: after
            // one read of "done 4" and "done 5", two calls set last_ to 4 and then to 5.
            if (nl != std::string::npos) {
                const std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                if (line.rfind("done ", 0) != 0) {
                    failure_ = line;
                    return false;
                }
                last_ = std::stoll(line.substr(5));
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd watch{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&watch, 1, int(left)) <= 0)
                return false;
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // At the end of the pipe, a line still without its newline stays in pending_ and is
            // not counted as a report.
            if (n <= 0)
                return false;
            pending_.append(buf, size_t(n));
        }
    }

    void Kill()
    {
        // The guard does more than allow a second call from the destructor: kill() with pid -1
        // would signal every process the user may signal. The waitpid() below returns once the
        // child is gone, so it no longer writes to the file when the test reads it.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    int64_t Last() const { return last_; }
    const std::string& Failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    int64_t last_ = -1;
    std::string failure_;
};

int KillCount()
{
    const char* n = std::getenv("LW_DB_KILLS");
    return n ? std::atoi(n) : 30;
}

TEST(DbCrash, KilledWriterLeavesAWholeFileWithEveryFinishedOperation)
{
    dbtest::Scratch dir;
    const std::string file = dir.File("killed.dbc");
    // The seed fixes the report counts and delays of the rounds; where in a write the kill falls
    // still depends on the machine's timing.
    std::mt19937 random(20261226);
    dbcrash::Model model; // the state after operation next - 1
    uint64_t next = 0;
    int broken = 0, lost = 0;
    const int kills = KillCount();
    for (int round = 0; round < kills; ++round) {
        Writer writer(file, next);
        ASSERT_TRUE(writer.Started());
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        const int reports = 1 + int(random() % 6);
        for (int k = 0; k < reports; ++k)
            ASSERT_TRUE(writer.NextReport(deadline)) << "round " << round << ": " << writer.Failure();
        // A random moment inside the next operations.
        const auto until = Clock::now() + std::chrono::microseconds(random() % 4000);
        // Spins because a sleep may wake much later than the delay drawn, which is 3999
        // microseconds at most.
        while (Clock::now() < until) {}
        writer.Kill();
        // The pipe keeps what the child wrote before it died. Left unread, such reports could put
        // the file several operations ahead of Last(), and the check below allows for one.
        while (writer.NextReport(deadline)) {} // reports written before the kill
        ASSERT_TRUE(writer.Failure().empty()) << writer.Failure();
        const uint64_t finished = uint64_t(writer.Last());
        // With next at 5 and a last report of 8, operations 5 to 8 are replayed and next becomes
        // 9, the number the next child starts from.
        while (next <= finished)
            dbcrash::Apply(model, dbcrash::OpNumber(next++));
        const std::string state = dbtest::State(file);
        if (state.rfind("ok\n", 0) != 0) {
            ++broken;
            ADD_FAILURE() << "round " << round << ": " << state;
            break;
        }
        // An operation that removes an absent entry changes nothing, so it matches here even if it
        // ended unreported. The next child runs it again, with the same result.
        if (state == StateOf(model))
            continue;
        // The operation after the last report may have ended before the kill.
        dbcrash::Model ahead = model;
        dbcrash::Apply(ahead, dbcrash::OpNumber(next));
        if (state == StateOf(ahead)) {
            model = std::move(ahead);
            ++next;
            continue;
        }
        ++lost;
        ADD_FAILURE() << "round " << round << ": the file lost operation " << finished;
        break;
    }
    std::printf("kills=%d broken=%d lost=%d operations=%llu\n", kills, broken, lost, (unsigned long long)next);
    // The file takes writes and reads them back.
    platform::TStringList list("after the kills\r\n");
    ASSERT_EQ(core::WriteDbStrings("Box 0" + std::string(1, core::KeySeparator) + "Last", &list, file), 0);
    platform::TStringList back;
    EXPECT_EQ(core::ReadDbStrings(back, "Box 0" + std::string(1, core::KeySeparator) + "Last", file), 0);
    EXPECT_EQ(back.Text(), "after the kills\r\n");
    EXPECT_EQ(dbtest::Check(file), "ok\n");
}

// ---- a write that fails at any step of one operation ----

bool SeamStillArmed(const std::string& probe)
{
    // Since n rises by one each time, the first n an operation does not reach is its write count
    // plus one. The single probe write is then the nth and fails: after an operation of 5 writes,
    // n = 6 hits the probe.
    platform::TLockedFile f(probe, platform::TLockedFile::Mode::CreateAlways);
    return f.Write("x", 1) != 1;
}

struct FailRow {
    const char* name;
    int (*act)(const std::string& file);
};

const std::string FF(1, core::KeySeparator);

int WriteNested(const std::string& file)
{
    core::TDataBuf b(std::string(3000, 'n').data(), 3000);
    return core::WriteDbEntry("Mailboxes" + FF + "New" + FF + "first", &b, file);
}
int Rewrite(const std::string& file)
{
    core::TDataBuf b(std::string(5000, 'r').data(), 5000);
    return core::WriteDbEntry("Mail Queue" + FF + "one", &b, file);
}
int Remove(const std::string& file) { return core::WriteDbEntry("Mail Queue" + FF + "two", nullptr, file); }
int Rename(const std::string& file) { return core::RenameDbEntry("Mail Queue" + FF + "one", "uno", file); }
int Setting(const std::string& file) { return core::PutSetting("QteMarks", ">> ", file); }
int Bulk(const std::string& file)
{
    // Several folder changes in one outermost operation.
    core::TFileManager manager(file);
    core::TFileManager::TOperation operation(manager);
    core::TFMindex top(manager, nullptr, "");
    core::TFMindex queue(manager, &top, "Mail Queue");
    for (const char* name : {"a", "b", "c"}) {
        core::TDataBuf b(name, 1);
        queue.WriteFolderEntry(name, &b, false);
    }
    queue.WriteFolderEntry("one", nullptr, false);
    queue.SaveFolder();
    return operation.Finish();
}

class FailedWrite : public ::testing::TestWithParam<FailRow> {};

TEST_P(FailedWrite, AtEveryStepLeavesTheFileAsItWas)
{
    dbtest::Scratch dir;
    const std::string seed = dir.File("seed.dbc");
    for (const char* name : {"one", "two", "three"}) {
        core::TDataBuf b(std::string(2500, name[0]).data(), 2500);
        ASSERT_EQ(core::WriteDbEntry("Mail Queue" + FF + name, &b, seed), 0);
    }
    ASSERT_EQ(core::PutSetting("QteMarks", "> ", seed), 0);
    const std::string start = dbtest::ReadFile(seed);
    const std::string before = dbtest::State(seed);
    ASSERT_EQ(before.rfind("ok\n", 0), 0u) << before;
    platform::BoxResponder boxes;
    int failures = 0;
    for (int n = 1; n < 60; ++n) {
        const std::string file = dir.File("t" + std::to_string(n) + ".dbc");
        dbtest::WriteFile(file, start);
        platform::FailNthWrite(n);
        const int code = GetParam().act(file);
        // Asked before FailNthWrite(0) disarms the seam; afterwards the probe could no longer tell
        // whether the failure was used up.
        const bool fired = !SeamStillArmed(dir.File("probe"));
        platform::FailNthWrite(0);
        if (!fired) {
            EXPECT_EQ(code, 0) << n;
            EXPECT_NE(dbtest::State(file), before);
            break;
        }
        ++failures;
        EXPECT_EQ(code, core::DbWriteError) << "short write " << n;
        EXPECT_EQ(dbtest::State(file), before) << "short write " << n;
        EXPECT_EQ(GetParam().act(file), 0) << "the file takes the write after short write " << n;
        EXPECT_EQ(dbtest::Check(file), "ok\n") << n;
    }
    EXPECT_GE(failures, 3); // record, list and header at least
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedWrite,
                         ::testing::Values(FailRow{"entry_in_new_folders", WriteNested}, FailRow{"rewrite", Rewrite},
                                           FailRow{"delete", Remove}, FailRow{"rename", Rename},
                                           FailRow{"setting", Setting}, FailRow{"bulk_operation", Bulk}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
