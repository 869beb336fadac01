/*
 * Checks that TLockedFile gives one holder at a time the use of a database file and keeps that
 * file private to its owner. Refusals arrive as DbFileError, whether the cause is a second open, a
 * link, a directory or a missing file. Each test has its own ScratchDir, but the write failure set
 * by FailNthWrite lies outside the file object and has to be cleared.
 */
#include "platform/LockedFile.h"
#include "tests/common/ScratchDir.h"

using ScratchDir = testutil::ScratchDir;

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

using platform::DbFileError;
using platform::TLockedFile;
using Mode = platform::TLockedFile::Mode;

namespace {

// A file that cannot be opened reads as an empty string.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LockedFile, CreatedFilesAreOwnerOnly)
{
    ScratchDir dir;
    TLockedFile file(dir.File("a.dbc"), Mode::CreateAlways);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("a.dbc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LockedFile, AnExistingDatabaseIsMadeOwnerOnly)
{
    ScratchDir dir;
    const std::string path = dir.File("LW.dbc");
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // file is opened again.
    std::ofstream(path) << "records";
    ::chmod(path.c_str(), 0644);
    TLockedFile file(path, Mode::OpenReadWrite);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link at the database's name is refused in every mode, and what it points
// at is neither emptied nor changed.
TEST(LockedFile, ALinkIsNeverFollowed)
{
    ScratchDir dir;
    const std::string target = dir.File("elsewhere");
    std::ofstream(target) << "not a database";
    ::chmod(target.c_str(), 0644);
    ASSERT_EQ(::symlink(target.c_str(), dir.File("LW.dbc").c_str()), 0);
    // CreateAlways is the mode that would empty the target if the link were followed.
    for (Mode mode : {Mode::OpenReadWrite, Mode::OpenRead, Mode::CreateAlways, Mode::OpenOrCreate})
        EXPECT_THROW(TLockedFile(dir.File("LW.dbc"), mode), DbFileError);
    EXPECT_EQ(Contents(target), "not a database");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Still 0644: the owner-only change was not made through the link either.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(LockedFile, SecondOpenInSameProcessFailsAndNamesTheFile)
{
    ScratchDir dir;
    const std::string path = dir.File("b.dbc");
    TLockedFile first(path, Mode::CreateAlways);
    ASSERT_EQ(first.Write("data", 4), 4u);
    try {
        // Uses CreateAlways so that a file emptied before the lock is tested would show up in the
        // contents below.
        TLockedFile second(path, Mode::CreateAlways);
        FAIL() << "second open succeeded";
    } catch (const DbFileError& e) {
        EXPECT_EQ(e.FileName(), path);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
    first.Close();
    // The refused create-always open must not have emptied the file in use.
    EXPECT_EQ(Contents(path), "data");
    // Close gave up the lock, so the same name opens again.
    EXPECT_NO_THROW(TLockedFile(path, Mode::OpenReadWrite));
}

TEST(LockedFile, OpenInAnotherProcessFails)
{
    ScratchDir dir;
    const std::string path = dir.File("c.dbc");
    TLockedFile first(path, Mode::CreateAlways);
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            TLockedFile other(path, Mode::OpenReadWrite);
            // _exit keeps the child from running the parent's exit handlers or the remaining
            // tests. Code 7 means refused, 0 means the open wrongly succeeded.
            _exit(0);
        } catch (const DbFileError&) {
            _exit(7);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(LockedFile, MissingFileAndDirectoryAreRefused)
{
    ScratchDir dir;
    EXPECT_THROW(TLockedFile(dir.File("missing"), Mode::OpenReadWrite), DbFileError);
    // The directory exists, so this refusal is about its kind and not about a missing name.
    EXPECT_THROW(TLockedFile(dir.Path(), Mode::OpenRead), DbFileError);
}

TEST(LockedFile, NthWriteFallsShort)
{
    ScratchDir dir;
    TLockedFile file(dir.File("d"), Mode::CreateAlways);
    // Counts writes from here: the first is whole, the second stores 2 of 4 bytes, the third is
    // whole again.
    platform::FailNthWrite(2);
    EXPECT_EQ(file.Write("abcd", 4), 4u);
    EXPECT_EQ(file.Write("abcd", 4), 2u);
    EXPECT_EQ(file.Write("abcd", 4), 4u);
    // Switched off so that later tests in this process write normally.
    platform::FailNthWrite(0);
}

} // namespace
