/*
 * Checks how the program's own location is turned into the names of the files kept beside it. Each
 * row goes through LocateProgram first, and the path that comes back is then fed to
 * ReplaceExtension, so a wrong path shows up in the derived names too. A last test sets the
 * process-wide location and reads it back.
 */
#include "platform/ProgramPaths.h"

#include <gtest/gtest.h>

using platform::LocateProgram;
using platform::ReplaceExtension;

namespace {

struct PathCase {
    const char* name;
    const char* exe;
    const char* home;
    const char* path;
    const char* dir;
    const char* dbc;
    const char* backup;
};

class DerivedNames : public ::testing::TestWithParam<PathCase> {};

TEST_P(DerivedNames, FollowTheProgramFile)
{
    const PathCase& c = GetParam();
    const platform::ProgramLocation loc = LocateProgram(c.exe, c.home);
    EXPECT_EQ(loc.programPath, c.path);
    EXPECT_EQ(loc.programDir, c.dir);
    EXPECT_EQ(ReplaceExtension(loc.programPath, ".dbc"), c.dbc);
    // The suffix is added after the extension has been swapped, so "LW.exe" ends as "LW.pgp.bak"
    // and not as "LW.bak".
    EXPECT_EQ(ReplaceExtension(loc.programPath, ".pgp") + ".bak", c.backup);
}

// In "/opt/a.b/lw" the only dot belongs to the directory, so the extension is appended to "lw" and
// the folder name is left alone. In the override row the given home replaces the directory of the
// executable, and the file name becomes "LW" whatever the executable was called.
INSTANTIATE_TEST_SUITE_P(Rows, DerivedNames,
                         ::testing::Values(PathCase{"no_extension", "/opt/Apps/lw", nullptr, "/opt/Apps/lw",
                                                    "/opt/Apps/", "/opt/Apps/lw.dbc", "/opt/Apps/lw.pgp.bak"},
                                           PathCase{"extension_replaced", "/opt/Apps/LW.exe", nullptr,
                                                    "/opt/Apps/LW.exe", "/opt/Apps/", "/opt/Apps/LW.dbc",
                                                    "/opt/Apps/LW.pgp.bak"},
                                           PathCase{"dotted_directory", "/opt/a.b/lw", nullptr, "/opt/a.b/lw",
                                                    "/opt/a.b/", "/opt/a.b/lw.dbc", "/opt/a.b/lw.pgp.bak"},
                                           PathCase{"mixed_case_kept", "/Home/Ann/Lanternwick/LW", "",
                                                    "/Home/Ann/Lanternwick/LW", "/Home/Ann/Lanternwick/",
                                                    "/Home/Ann/Lanternwick/LW.dbc", "/Home/Ann/Lanternwick/LW.pgp.bak"},
                                           PathCase{"lw_home_override", "/usr/bin/whatever", "/tmp/Run/", "/tmp/Run/LW",
                                                    "/tmp/Run/", "/tmp/Run/LW.dbc", "/tmp/Run/LW.pgp.bak"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramPaths, RunningExecutableIsKnown)
{
    EXPECT_FALSE(platform::RunningExecutablePath().empty());
    platform::InitProgramPaths("/x/y/LW");
    EXPECT_EQ(platform::Program().programDir, "/x/y/");
}

} // namespace
