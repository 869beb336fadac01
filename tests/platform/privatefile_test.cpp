/*
 * Checks the calls that write, create, open and re-mode private files against what may already sit
 * at the name: nothing, a file, a directory, a fifo or a link. Most tests follow one path: a fresh
 * scratch directory, something put at the target, one call, then a look at the result, errno, the
 * mode, the bytes and the number of entries. The entry count reveals temporary files left behind,
 * and links point to names in the same directory so that a write through them would be noticed.
 */
#include "platform/PrivateFile.h"
#include "tests/common/ScratchDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::ScratchDir;

namespace {

// A file that cannot be opened reads as empty, so checks against non-empty text also prove that
// the file is there.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    // The mode is set by chmod afterwards, because the umask would take bits away from a mode
    // given at creation: 0666 under 022 would become 0644.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    // lstat describes a link itself, not its target, so the type bits tell whether a link was
    // replaced by a regular file. If the call fails, the mode returned is 0.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Test names may hold no '-'.
std::string RowName(std::string name)
{
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

size_t EntryCount(const std::string& dir)
{
    // Counts the directory's own entries, dangling links included, without going into
    // subdirectories.
    return size_t(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// What sits at the target before the write.
enum class Before { Nothing, OpenFile, Link, DanglingLink };

struct WriteRow {
    const char* name;
    Before before;
    mode_t umask;
};

class WritePrivate : public ::testing::TestWithParam<WriteRow> {};

TEST_P(WritePrivate, LeavesExactlyTheBytesInAnOwnerOnlyRegularFile)
{
    ScratchDir dir;
    const std::string target = dir.File("LW.ini");
    const std::string other = dir.File("elsewhere");
    Put(other, "keep me");
    switch (GetParam().before) {
    case Before::Nothing: break;
    case Before::OpenFile: Put(target, "an older and longer content", 0666); break;
    case Before::Link: ASSERT_EQ(::symlink(other.c_str(), target.c_str()), 0); break;
    case Before::DanglingLink: ASSERT_EQ(::symlink(dir.File("gone").c_str(), target.c_str()), 0); break;
    }
    // Counted after the setup, so "elsewhere" and whatever was put at the target are already
    // included.
    const size_t entries = EntryCount(dir.Path());
    // The umask belongs to the whole process. It is put back right after the call, before an
    // assertion can leave the test.
    const mode_t old = ::umask(GetParam().umask);
    // The length is given because the text holds a zero byte: 3 + 1 + 5 + 2 = 11 bytes. Without it
    // the string would end after "new".
    const std::string bytes("new\0bytes\r\n", 11);
    const bool ok = platform::WritePrivateFile(target, bytes);
    ::umask(old);
    ASSERT_TRUE(ok) << std::strerror(errno);
    EXPECT_TRUE(S_ISREG(ModeOf(target)));
    // Exactly 0600 whether the umask is 022 or 0, and also when the replaced file was open to
    // everyone.
    EXPECT_EQ(ModeOf(target) & 07777, 0600u);
    EXPECT_EQ(Contents(target), bytes);
    EXPECT_EQ(Contents(other), "keep me"); // a link's target is never written
    // Only a free name adds an entry; replacing a file or a link keeps the number. A forgotten
    // temporary file would make it one more.
    EXPECT_EQ(EntryCount(dir.Path()), entries + (GetParam().before == Before::Nothing ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Targets, WritePrivate,
                         ::testing::Values(WriteRow{"new-file", Before::Nothing, 022},
                                           WriteRow{"new-file-open-umask", Before::Nothing, 0},
                                           WriteRow{"world-writable-file-replaced", Before::OpenFile, 022},
                                           WriteRow{"link-replaced-not-followed", Before::Link, 022},
                                           WriteRow{"dangling-link-replaced", Before::DanglingLink, 0}),
                         [](const auto& info) { return RowName(info.param.name); });

TEST(WritePrivateFile, FailureLeavesTheTargetAndNoTemporary)
{
    ScratchDir dir;
    // A directory at the name cannot be renamed over.
    const std::string target = dir.File("LW.ini");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    EXPECT_FALSE(platform::WritePrivateFile(target, "x"));
    EXPECT_EQ(errno, EISDIR);
    // The directory at the target is the only entry, so a temporary file made before the failed
    // rename must have been removed.
    EXPECT_EQ(EntryCount(dir.Path()), 1u);

    // A path through a file, which root meets as well: nothing is created.
    const std::string plain = dir.File("plain");
    Put(plain, "content", 0600);
    EXPECT_FALSE(platform::WritePrivateFile(plain + "/file", "x"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(Contents(plain), "content");
    // The two entries are the directory from the first part and "plain".
    EXPECT_EQ(EntryCount(dir.Path()), 2u);

    // A directory that cannot be written: nothing is created.
    const std::string locked = dir.File("locked");
    // Mode 0500 lets the owner list and enter the directory but create nothing in it.
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    // Root is not held back by permission bits, so the write would succeed and the checks would
    // fail.
    if (::geteuid() != 0) {
        EXPECT_FALSE(platform::WritePrivateFile(locked + "/file", "x"));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(EntryCount(locked), 0u);
    }
    ::chmod(locked.c_str(), 0700);
}

enum class Kind { Missing, Regular, Directory, Fifo, LinkToFile, DanglingLink };

// Puts the wanted kind of entry at the path. Links point to "real" or "gone" in the given
// directory, and the tests look at those names afterwards. A failed assertion here returns from
// this helper only, not from the test that called it.
void Make(const ScratchDir& dir, const std::string& path, Kind kind)
{
    switch (kind) {
    case Kind::Missing: break;
    case Kind::Regular: Put(path, "content", 0644); break;
    case Kind::Directory: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); break;
    case Kind::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Kind::LinkToFile:
        Put(dir.File("real"), "content", 0644);
        ASSERT_EQ(::symlink(dir.File("real").c_str(), path.c_str()), 0);
        break;
    case Kind::DanglingLink: ASSERT_EQ(::symlink(dir.File("gone").c_str(), path.c_str()), 0); break;
    }
}

struct OpenRow {
    const char* name;
    Kind kind;
    int flags;
    int error; // 0: opens
};

class OpenPrivate : public ::testing::TestWithParam<OpenRow> {};

TEST_P(OpenPrivate, OpensOnlyARegularFileAndMakesItOwnerOnly)
{
    ScratchDir dir;
    const std::string path = dir.File("LW.dbc");
    Make(dir, path, GetParam().kind);
    // Cleared first, so that a value left by the setup cannot pass for the expected error.
    errno = 0;
    const int fd = platform::OpenPrivateFile(path, GetParam().flags);
    if (GetParam().error != 0) {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, GetParam().error);
        if (GetParam().kind == Kind::LinkToFile) {
            // The flags ask for truncation, so following the link would have emptied the real
            // file.
            EXPECT_EQ(Contents(dir.File("real")), "content"); // not truncated through the link
            EXPECT_EQ(ModeOf(dir.File("real")) & 07777, 0644u);
        }
        return;
    }
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(ModeOf(path) & 07777, 0600u);
    // The descriptor must not be inherited by programs that this process starts.
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // A fifo has to be refused without waiting for a writer, yet the descriptor handed out must be
    // an ordinary blocking one.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The file starts as "content", 7 bytes. It is empty if truncation was asked for or if the
    // call has just created it.
    EXPECT_EQ(st.st_size, (GetParam().flags & O_TRUNC) || GetParam().kind == Kind::Missing ? 0 : 7);
    ::close(fd);
}

// Each refusal has its own errno: ELOOP for both kinds of link, EISDIR for a directory, EINVAL for
// a fifo. O_CREAT does not help a dangling link, whose target must not come into being.
INSTANTIATE_TEST_SUITE_P(Kinds, OpenPrivate,
                         ::testing::Values(OpenRow{"existing-file-made-private", Kind::Regular, O_RDWR, 0},
                                           OpenRow{"existing-file-truncated", Kind::Regular, O_WRONLY | O_TRUNC, 0},
                                           OpenRow{"missing-file-created", Kind::Missing, O_RDWR | O_CREAT, 0},
                                           OpenRow{"missing-file-not-created", Kind::Missing, O_RDWR, ENOENT},
                                           OpenRow{"link-refused", Kind::LinkToFile, O_WRONLY | O_TRUNC, ELOOP},
                                           OpenRow{"dangling-link-not-created-through", Kind::DanglingLink,
                                                   O_RDWR | O_CREAT, ELOOP},
                                           OpenRow{"directory-refused", Kind::Directory, O_RDONLY, EISDIR},
                                           OpenRow{"fifo-refused-without-waiting", Kind::Fifo, O_RDONLY, EINVAL}),
                         [](const auto& info) { return RowName(info.param.name); });

// FileExists follows links and accepts only a regular file at the end, while PathTaken asks
// whether the name is in use at all. A dangling link shows the difference: there is no file, but
// the name is taken.
TEST(PrivateFileExistence, TwoMeanings)
{
    ScratchDir dir;
    struct Row {
        const char* name;
        Kind kind;
        bool fileExists;
        bool pathTaken;
    };
    for (const Row& row :
         {Row{"missing", Kind::Missing, false, false}, Row{"regular", Kind::Regular, true, true},
          Row{"directory", Kind::Directory, false, true}, Row{"fifo", Kind::Fifo, false, true},
          Row{"link-to-file", Kind::LinkToFile, true, true}, Row{"dangling-link", Kind::DanglingLink, false, true}}) {
        // Each row gets a directory of its own, since all of them use the name "x".
        ScratchDir sub;
        const std::string path = sub.File("x");
        Make(sub, path, row.kind);
        EXPECT_EQ(platform::FileExists(path), row.fileExists) << row.name;
        EXPECT_EQ(platform::PathTaken(path), row.pathTaken) << row.name;
    }
}

TEST(WritePrivateFile, ProgramGetsTheOwnersRunBit)
{
    ScratchDir dir;
    const std::string path = dir.File("unzip");
    ASSERT_TRUE(platform::WritePrivateFile(path, "#!", true)) << std::strerror(errno);
    EXPECT_EQ(ModeOf(path) & 07777, 0700u);
    // The second write does not ask for the run bit, and the mode goes from 0700 back to 0600: it
    // follows from the call, not from the file being replaced.
    ASSERT_TRUE(platform::WritePrivateFile(path, "#!"));
    EXPECT_EQ(ModeOf(path) & 07777, 0600u);
}

struct CreateRow {
    const char* name;
    Kind kind;
    int error; // 0: created
};

class CreatePrivate : public ::testing::TestWithParam<CreateRow> {};

// Unlike WritePrivateFile, which replaces what it finds, this call must leave a taken name as it
// is and report EEXIST.
TEST_P(CreatePrivate, TakesOnlyAFreeName)
{
    ScratchDir dir;
    const std::string path = dir.File("passwords.key");
    Make(dir, path, GetParam().kind);
    // Taken after the setup, so success adds exactly one entry and a refusal none.
    const size_t before = EntryCount(dir.Path());
    errno = 0;
    const bool made = platform::CreatePrivateFile(path, "key bytes");
    if (GetParam().error == 0) {
        ASSERT_TRUE(made) << std::strerror(errno);
        EXPECT_EQ(Contents(path), "key bytes");
        EXPECT_EQ(ModeOf(path) & 07777, 0600u);
        EXPECT_EQ(EntryCount(dir.Path()), before + 1);
        return;
    }
    EXPECT_FALSE(made);
    EXPECT_EQ(errno, GetParam().error);
    EXPECT_EQ(EntryCount(dir.Path()), before); // no temporary left
    if (GetParam().kind == Kind::Regular) {
        EXPECT_EQ(Contents(path), "content");
    }
    if (GetParam().kind == Kind::DanglingLink) {
        // Creating through the link would have made the file it points to.
        EXPECT_FALSE(platform::PathTaken(dir.File("gone")));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CreatePrivate,
                         ::testing::Values(CreateRow{"free-name", Kind::Missing, 0},
                                           CreateRow{"file-kept", Kind::Regular, EEXIST},
                                           CreateRow{"dangling-link-not-written-through", Kind::DanglingLink, EEXIST},
                                           CreateRow{"directory-kept", Kind::Directory, EEXIST}),
                         [](const auto& info) { return RowName(info.param.name); });

struct ModeRow {
    const char* name;
    Kind kind;
    bool executable;
    // For a link this is the mode of the link itself, which is 0777 on Linux. In the rows for a
    // missing name and a dangling link the value is not looked at.
    mode_t mode; // what the name holds afterwards
    int error;   // 0: done
};

class MakePrivate : public ::testing::TestWithParam<ModeRow> {};

TEST_P(MakePrivate, SetsTheModeThroughItsOwnDescriptor)
{
    ScratchDir dir;
    const std::string path = dir.File("LWsetup.run");
    Make(dir, path, GetParam().kind);
    if (GetParam().kind == Kind::Directory) {
        // The directory was made with 0700, the very mode expected afterwards, so it is first
        // opened up to make the change visible.
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    errno = 0;
    const bool done = platform::MakePrivate(path, GetParam().executable);
    EXPECT_EQ(done, GetParam().error == 0) << std::strerror(errno);
    // errno means something only after a failure; a call that succeeds need not leave it at 0.
    if (!done) {
        EXPECT_EQ(errno, GetParam().error);
    }
    if (GetParam().kind != Kind::Missing && GetParam().kind != Kind::DanglingLink) {
        EXPECT_EQ(ModeOf(path) & 07777, GetParam().mode);
    }
    if (GetParam().kind == Kind::LinkToFile) {
        EXPECT_EQ(ModeOf(dir.File("real")) & 07777, 0644u); // the target keeps its mode
    }
}

// A directory ends at 0700 although the row does not ask for an executable: without the run bit
// its owner could not enter it. A plain file gets 0600, or 0700 as a program.
INSTANTIATE_TEST_SUITE_P(Kinds, MakePrivate,
                         ::testing::Values(ModeRow{"data-file", Kind::Regular, false, 0600, 0},
                                           ModeRow{"program", Kind::Regular, true, 0700, 0},
                                           ModeRow{"directory", Kind::Directory, false, 0700, 0},
                                           ModeRow{"link-refused", Kind::LinkToFile, false, 0777, ELOOP},
                                           ModeRow{"dangling-link-refused", Kind::DanglingLink, false, 0, ELOOP},
                                           ModeRow{"fifo-refused", Kind::Fifo, false, 0600, EINVAL},
                                           ModeRow{"missing", Kind::Missing, false, 0, ENOENT}),
                         [](const auto& info) { return RowName(info.param.name); });

TEST(MakePrivate, RefusedModeChangeIsReported)
{
    // The process's own status file takes no new mode, not even from root.
    const std::string status = "/proc/self/status";
    errno = 0;
    EXPECT_FALSE(platform::MakePrivate(status));
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(platform::AddOwnerRunBit(status));
    EXPECT_EQ(errno, EPERM);
}

TEST(AddOwnerRunBit, KeepsTheOtherBitsAndRefusesALink)
{
    ScratchDir dir;
    const std::string path = dir.File("LWsetup.run");
    Put(path, "#!", 0644);
    ASSERT_TRUE(platform::AddOwnerRunBit(path)) << std::strerror(errno);
    // 0644 with the owner's run bit 0100 added is 0744; group and others keep their read bits,
    // which MakePrivate would have taken away.
    EXPECT_EQ(ModeOf(path) & 07777, 0744u);
    const std::string link = dir.File("link.run");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // Back to 0644, so that a run bit added through the link would show up as 0744.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_FALSE(platform::AddOwnerRunBit(link));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(ModeOf(path) & 07777, 0644u);
    ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
    // A directory is refused here with EINVAL, while MakePrivate accepts one.
    EXPECT_FALSE(platform::AddOwnerRunBit(dir.File("folder")));
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
