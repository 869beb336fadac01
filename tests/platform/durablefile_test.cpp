// A private file replaced whole: the steps come in the durable order (data
// synced, renamed, directory synced), and a stop after any of them leaves
// the old or the new bytes, complete, under the file's name.
#include "platform/DurableFile.h"
#include "platform/PrivateFile.h"
#include "tests/common/DirSnapshot.h"
#include "tests/common/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

using testutil::ScratchDir;

namespace {

// Turns a recorded call into text that is the same in every run, such as "rename <temp> LW.ini". A
// failed call gets a suffix, so the expected list of steps also demands that each one succeeded.
std::string Describe(const platform::DurableCall& call, const std::string& dir)
{
    auto local = [&dir](const std::string& p) {
        if (p == dir)
            return std::string("<dir>");
        // The slash is part of the prefix, so a sibling such as "/tmp/ab" does not count as lying
        // inside "/tmp/a".
        if (p.rfind(dir + "/", 0) == 0) {
            const std::string name = p.substr(dir.size() + 1);
            // The temporary name is random: ".LW.ini.<hex>.tmp".
            return name.rfind(".LW.ini.", 0) == 0 ? std::string("<temp>") : name;
        }
        return p;
    };
    std::string s = std::string(platform::DurableStepName(call.step)) + " " + local(call.path);
    if (!call.to.empty())
        s += " " + local(call.to);
    return s + (call.ok ? "" : " failed");
}

struct ReplaceRow {
    const char* name;
    bool existing; // an older file at the name
};

class ReplacePrivateFile : public ::testing::TestWithParam<ReplaceRow> {};

TEST_P(ReplacePrivateFile, StepsComeInTheDurableOrder)
{
    ScratchDir dir;
    const std::string target = dir.File("LW.ini");
    if (GetParam().existing)
        std::ofstream(target) << "old";
    std::vector<std::string> steps;
    {
        // The inner block ends the watch as soon as the write is over, so the list holds the steps
        // of that write alone.
        platform::DurableStepWatch watch(
            [&](const platform::DurableCall& c) { steps.push_back(Describe(c, dir.Path())); });
        ASSERT_TRUE(platform::WritePrivateFile(target, "new bytes"));
    }
    // Renaming before the data is synced could leave the name on incomplete bytes after a power
    // cut. The directory is synced last because that is what makes the rename itself last.
    EXPECT_EQ(steps, (std::vector<std::string>{"sync-data <temp>", "rename <temp> LW.ini", "sync-dir <dir>"}));
}

TEST_P(ReplacePrivateFile, EveryStopLeavesACompleteCopy)
{
    ScratchDir dir;
    const std::string target = dir.File("LW.ini");
    // Longer than the new bytes on purpose: overwriting in place would leave the new start with an
    // old tail, which equals neither text.
    const std::string before = GetParam().existing ? "the old content, longer than the new" : "";
    if (GetParam().existing)
        std::ofstream(target) << before;
    std::vector<testutil::DirSnapshot> stops{testutil::TakeSnapshot(dir.Path(), "start")};
    {
        platform::DurableStepWatch watch([&](const platform::DurableCall& c) {
            stops.push_back(testutil::TakeSnapshot(dir.Path(), Describe(c, dir.Path())));
        });
        ASSERT_TRUE(platform::WritePrivateFile(target, "new bytes"));
    }
    // One snapshot from the start and one after each of the three steps.
    ASSERT_EQ(stops.size(), 4u);
    for (const auto& stop : stops) {
        // Each stop is restored into a directory of its own and read there, as a program started
        // after the stop would find it.
        ScratchDir next;
        testutil::RestoreSnapshot(stop, next.Path());
        const std::string found = testutil::SnapshotRead(next.File("LW.ini"));
        // With no older file, the name may be missing until the rename, so those stops are passed
        // over. With an older file, the name has to be readable at every stop.
        if (GetParam().existing || stop.Has("LW.ini")) {
            EXPECT_TRUE(found == before || found == "new bytes") << stop.after << ": " << found;
        }
    }
    EXPECT_EQ(stops.back().data.at("LW.ini"), "new bytes");
    // One entry means that the temporary file is gone as well.
    EXPECT_EQ(stops.back().data.size(), 1u) << stops.back().Names();
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplacePrivateFile,
                         ::testing::Values(ReplaceRow{"over_an_older_file", true}, ReplaceRow{"new_file", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DirRow {
    const char* name;
    const char* path; // inside the scratch directory; "" for the directory itself
    bool ok;
};

class SyncDirectory : public ::testing::TestWithParam<DirRow> {};

TEST_P(SyncDirectory, SyncsTheDirectoryThatHoldsThePath)
{
    ScratchDir dir;
    std::ofstream(dir.File("file")) << "x";
    std::vector<std::string> seen;
    platform::DurableStepWatch watch([&](const platform::DurableCall& c) { seen.push_back(c.path); });
    EXPECT_EQ(platform::SyncDirectoryOf(dir.File(GetParam().path)), GetParam().ok);
    // The missing directory is reported to the watch too, so even the failing row sees exactly one
    // step.
    ASSERT_EQ(seen.size(), 1u);
    // The expected directory is the path up to its last slash, "nodir" for "nodir/file"; a bare
    // name belongs to the scratch directory itself.
    EXPECT_EQ(seen[0],
              std::string(GetParam().path).find('/') != std::string::npos
                  ? dir.File(std::string(GetParam().path).substr(0, std::string(GetParam().path).rfind('/')))
                  : dir.Path());
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncDirectory,
                         ::testing::Values(DirRow{"existing_file", "file", true},
                                           DirRow{"name_not_yet_made", "absent", true},
                                           DirRow{"missing_directory", "nodir/file", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
