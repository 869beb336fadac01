/*
 * Drives TRegistry, a tree of keys and values kept in a text file, through real files in scratch
 * directories. Most tests write through one instance and read through another, so that what is
 * compared has passed through the file. A key has to be opened before its values are read or
 * written. Other tests cover where the file is looked for, files that cannot be read and so must
 * stay as they are, and several processes writing at once.
 */
#include "platform/Registry.h"
#include "tests/common/ScratchDir.h"

using ScratchDir = testutil::ScratchDir;

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::TRegistry;

TEST(Registry, KeysExistOnlyWhenCreated)
{
    ScratchDir dir;
    TRegistry reg(dir.File("reg/registry.ini"));
    EXPECT_FALSE(reg.KeyExists("Software\\Lanternwick"));
    // With false as its second argument OpenKey only looks for the key; with true it makes the key
    // when it is missing.
    EXPECT_FALSE(reg.OpenKey("Software\\Lanternwick", false));
    EXPECT_TRUE(reg.OpenKey("Software\\Lanternwick", true));
    // A key with no values still exists.
    EXPECT_TRUE(TRegistry(dir.File("reg/registry.ini")).KeyExists("software\\lanternwick"));
    // Making a nested key does not make its parent a key in its own right.
    EXPECT_FALSE(reg.KeyExists("Software"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("reg/registry.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registry, ValuesRoundTripAcrossInstances)
{
    ScratchDir dir;
    const std::string file = dir.File("registry.ini");
    {
        // The block ends this instance before the next one is built, so the values read below come
        // from the file.
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey("Software\\Mixmaster", true));
        EXPECT_TRUE(reg.WriteString("MixDir", "/home/ann/Mixmaster"));
        // The equals sign, backslash, line end and brackets all mean something in the file's line
        // format. The value must be stored so that it stays on one line and comes back byte for
        // byte.
        EXPECT_TRUE(reg.WriteString("Odd", "a=b\\c\r\nd[e]"));
        EXPECT_TRUE(reg.WriteInteger("WindowState", 2));
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey("Software\\Mixmaster", false));
    // Value names are found whatever their case: written as "MixDir", read as "mixdir".
    EXPECT_EQ(reg.ReadString("mixdir").value_or(""), "/home/ann/Mixmaster");
    EXPECT_EQ(reg.ReadString("Odd").value_or(""), "a=b\\c\r\nd[e]");
    EXPECT_EQ(reg.ReadInteger("WindowState").value_or(-1), 2);
    // A text that is no number gives no value rather than zero, so a caller can tell the two
    // apart.
    EXPECT_FALSE(reg.ReadInteger("MixDir").has_value());
    EXPECT_FALSE(reg.ReadString("Missing").has_value());
    EXPECT_TRUE(reg.DeleteValue("Odd"));
    EXPECT_FALSE(reg.ValueExists("Odd"));
    // The second delete finds nothing and says so by returning false.
    EXPECT_FALSE(reg.DeleteValue("Odd"));
}

TEST(Registry, DeleteKeyRemovesSubkeys)
{
    ScratchDir dir;
    TRegistry reg(dir.File("registry.ini"));
    ASSERT_TRUE(reg.CreateKey("Software\\Lanternwick\\Sub"));
    ASSERT_TRUE(reg.CreateKey("Software\\Lanternwick"));
    // This key begins with the same letters as the deleted one but is not below it. Deletion has
    // to match whole key names up to a backslash, as a plain prefix match would take this one too.
    ASSERT_TRUE(reg.CreateKey("Software\\LanternwickOther"));
    EXPECT_TRUE(reg.DeleteKey("Software\\Lanternwick"));
    EXPECT_FALSE(reg.KeyExists("Software\\Lanternwick\\Sub"));
    EXPECT_TRUE(reg.KeyExists("Software\\LanternwickOther"));
}

// The environment as the test found it, back after the test.
class SavedEnvironment {
public:
    // Only variables that are set get saved; getenv gives null for the others and they are passed
    // over.
    SavedEnvironment()
    {
        for (const char* name : kNames)
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
    }
    // Everything is cleared before the saved values go back, so a variable that was unset before
    // the test ends up unset again.
    ~SavedEnvironment()
    {
        for (const char* name : kNames)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // A test that changes another variable has to add it here, or the change leaks into later
    // tests.
    static constexpr const char* kNames[] = {"LW_REGISTRY", "XDG_CONFIG_HOME", "HOME"};
    // The values are held as string copies, because the pointer from getenv may go stale once the
    // environment is changed.
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(Registry, FileNameFromEnvironment)
{
    // This must stand before the first setenv. Its destructor puts the environment back even when
    // the test ends early.
    SavedEnvironment saved;
    ::setenv("LW_REGISTRY", "/tmp/x/reg.ini", 1);
    // The three sources are tried from strongest to weakest, and each is removed before the next
    // is checked. LW_REGISTRY names the file itself, while XDG_CONFIG_HOME and HOME name folders
    // to which the rest of the path is added.
    EXPECT_EQ(platform::RegistryFilePath(), "/tmp/x/reg.ini");
    ::unsetenv("LW_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/tmp/cfg/lanternwick/registry.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/home/ann/.config/lanternwick/registry.ini");
}

TEST(Registry, WithoutAHomeThereIsNoRegistryAndNothingIsWritten)
{
    SavedEnvironment saved;
    ::unsetenv("LW_REGISTRY");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(platform::RegistryFilePath(), "");
    EXPECT_EQ(platform::ConfigDirectory(), "");
    const std::string problem = platform::RegistryProblem();
    EXPECT_NE(problem.find("Neither HOME nor XDG_CONFIG_HOME is set"), std::string::npos) << problem;
    // Building the object without a usable path is allowed; the failure shows in what each call
    // returns.
    TRegistry reg;
    EXPECT_FALSE(reg.CreateKey("Software\\Lanternwick"));
    EXPECT_FALSE(reg.OpenKey("Software\\Lanternwick", true));
    EXPECT_FALSE(reg.KeyExists("Software\\Lanternwick"));
}

TEST(Registry, AMissingFolderThatCannotBeMadeFailsTheWrite)
{
    ScratchDir dir;
    // "plain" is a regular file, so no folder can be made below it, not even by root.
    std::ofstream(dir.File("plain")) << "a file where a folder should be";
    TRegistry reg(dir.File("plain/lanternwick/registry.ini"));
    EXPECT_FALSE(reg.CreateKey("Software\\Lanternwick"));
}

// Gives the raw bytes of a file, for checking that it was left untouched. A file that cannot be
// opened reads as an empty string.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct UnreadableRow {
    const char* name;
    std::string content; // what the file holds
    bool behindIt;       // the registry is named as a file inside that file
    const char* says;    // part of the problem text after the file name
};

class UnreadableRegistry : public ::testing::TestWithParam<UnreadableRow> {};

TEST_P(UnreadableRegistry, IsNamedAndNeverWrittenOver)
{
    const UnreadableRow& row = GetParam();
    ScratchDir dir;
    const std::string file = dir.File("registry.ini");
    std::ofstream(file, std::ios::binary) << row.content;
    // A path through a file fails for root as for anyone, where a mode of
    // 000 would not.
    const std::string registry = row.behindIt ? file + "/registry.ini" : file;

    const std::string problem = platform::RegistryProblem(registry);
    // The message has to quote the full path that was asked for, so that the user knows which file
    // to mend.
    EXPECT_NE(problem.find("The registry file \"" + registry + "\" cannot be read"), std::string::npos) << problem;
    EXPECT_NE(problem.find(row.says), std::string::npos) << problem;

    TRegistry reg(registry);
    // Calls that would change the registry must fail here. Saving after a failed read would
    // replace the user's file with one that lacks all that could not be read.
    EXPECT_FALSE(reg.KeyExists("Software\\Lanternwick"));
    EXPECT_FALSE(reg.CreateKey("Software\\Lanternwick"));
    EXPECT_FALSE(reg.OpenKey("Software\\Mixmaster", true));
    EXPECT_FALSE(reg.DeleteKey("Software"));
    // The comparison is with the plain file, which in the path_through_a_file row is not the
    // registry path itself but the file standing in its way.
    EXPECT_EQ(Contents(file), row.content);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableRegistry,
    ::testing::Values(UnreadableRow{"path_through_a_file", "[Software/Lanternwick]\nA=1\n", true, "Not a directory"},
                      UnreadableRow{"binary_garbage",
                                    std::string("\x7f"
                                                "ELF\x02\x01\0\0",
                                                8),
                                    false, "line 1 is not a registry line"},
                      UnreadableRow{"value_before_any_key", "A=1\n[Software]\n", false,
                                    "line 1 is not a registry line"},
                      UnreadableRow{"text_that_is_no_registry", "[Software]\nA=1\nhello world\n", false,
                                    "line 3 is not a registry line"},
                      UnreadableRow{"unclosed_key", "[Software\n", false, "line 1 is not a registry line"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Registry, ADirectoryInPlaceOfTheFileIsNamed)
{
    ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.File("registry.ini").c_str(), 0700), 0);
    EXPECT_NE(platform::RegistryProblem(dir.File("registry.ini")).find("Is a directory"), std::string::npos);
    EXPECT_FALSE(TRegistry(dir.File("registry.ini")).CreateKey("Software"));
}

TEST(Registry, ALinkAtTheFileIsReplacedNotWrittenThrough)
{
    ScratchDir dir;
    std::ofstream(dir.File("elsewhere")) << "[Software]\n";
    ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("registry.ini").c_str()), 0);
    // The existing content is read through the link, but the save puts a new file under the link's
    // name. The target therefore keeps its old text.
    EXPECT_TRUE(TRegistry(dir.File("registry.ini")).CreateKey("Software\\Lanternwick"));
    EXPECT_EQ(Contents(dir.File("elsewhere")), "[Software]\n");
    EXPECT_TRUE(TRegistry(dir.File("registry.ini")).KeyExists("Software\\Lanternwick"));
    // "Software" was only in the link's target, so finding it here shows that the old keys were
    // carried over into the new file.
    EXPECT_TRUE(TRegistry(dir.File("registry.ini")).KeyExists("Software"));
}

// Writers in separate processes, each adding its own values one at a time:
// with the lock none is lost.
TEST(Registry, ConcurrentWritersLoseNoValue)
{
    ScratchDir dir;
    const std::string file = dir.File("registry.ini");
    constexpr int kWriters = 4;
    constexpr int kValues = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        // Separate processes are used so that the lock is tested between programs, not only
        // between objects. Each child builds its own TRegistry after the fork and shares no
        // instance with the others.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TRegistry reg(file);
            bool ok = reg.OpenKey("Software\\Lanternwick", true);
            // A child stops at its first failed write and reports it through its exit code. It
            // leaves by _exit, so neither the destructor of the shared scratch directory nor the
            // test framework's exit handlers run in the child.
            for (int v = 0; v < kValues && ok; ++v)
                ok = reg.WriteInteger("W" + std::to_string(w) + "V" + std::to_string(v), v);
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Waiting for every child comes before the reading, since a writer still at work would make
    // values look lost. A child killed by a signal fails the check too.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey("Software\\Lanternwick", false));
    // All 100 values, W0V0 to W3V24, must be there. A writer that saved only what it had read when
    // opening would wipe out the others' entries. The fallback of -1 is no value a writer stores,
    // so a missing entry cannot pass.
    for (int w = 0; w < kWriters; ++w)
        for (int v = 0; v < kValues; ++v)
            EXPECT_EQ(reg.ReadInteger("W" + std::to_string(w) + "V" + std::to_string(v)).value_or(-1), v)
                << w << " " << v;
}

struct NameCase {
    const char* label;
    const char* name;
};

// GoogleTest finds this by argument lookup and shows the label in its messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class RegistryValueName : public testing::TestWithParam<NameCase> {};

TEST_P(RegistryValueName, ReadsBackWhatWasWritten)
{
    ScratchDir dir;
    const std::string file = dir.File("registry.ini");
    const std::string name = GetParam().name;
    {
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey("Software\\Lanternwick", true));
        // The value contains the name, so an entry mixed up with another one would be noticed.
        ASSERT_TRUE(reg.WriteString(name, "value of " + name));
        // An ordinary value is added next to the odd one, to show that the odd name does not spoil
        // the lines around it.
        ASSERT_TRUE(reg.WriteString("After", "kept"));
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey("Software\\Lanternwick", false));
    EXPECT_EQ(reg.ReadString(name).value_or("<missing>"), "value of " + name);
    EXPECT_EQ(reg.ReadString("After").value_or("<missing>"), "kept");
    EXPECT_TRUE(reg.DeleteValue(name));
    EXPECT_FALSE(reg.ValueExists(name));
}

// These names hold characters that the file format uses for comments, keys or escapes. The
// backslash-x row is the four characters \x23 as plain text; it must come back as those four and
// not be turned into the character they would stand for as an escape.
INSTANTIATE_TEST_SUITE_P(Names, RegistryValueName,
                         testing::Values(NameCase{"hash-first-read-as-comment", "#Recent"},
                                         NameCase{"semicolon-first-read-as-comment", ";Last"},
                                         NameCase{"hash-alone", "#"}, NameCase{"marks-inside", "a;b#c"},
                                         NameCase{"blank-then-hash", " #x"}, NameCase{"bracket-first", "[x]"},
                                         NameCase{"backslash-x", "\\x23"}, NameCase{"empty", ""}),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             std::string label = info.param.label;
                             // GoogleTest allows only letters, digits and underscores in the names
                             // of test rows, so the dashes of the labels are replaced.
                             for (char& c : label)
                                 if (c == '-')
                                     c = '_';
                             return label;
                         });

TEST(Registry, CommentLinesOfAnOlderFileStillRead)
{
    ScratchDir dir;
    const std::string file = dir.File("registry.ini");
    {
        std::ofstream out(file);
        // The line ";old=gone" looks like a value but starts with a comment mark, so it must not
        // turn up under the name ";old".
        out << "; written by hand\n# another note\n[Software/Lanternwick]\n;old=gone\nKept=yes\n";
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey("Software\\Lanternwick", false));
    EXPECT_EQ(reg.ReadString("Kept").value_or(""), "yes");
    EXPECT_FALSE(reg.ValueExists(";old"));
    // Writing saves the file again, and the new instance below checks that the result can still be
    // read and that "Kept" came through.
    ASSERT_TRUE(reg.WriteString("Other", "1"));
    EXPECT_EQ(TRegistry(file).OpenKey("Software\\Lanternwick", false), true);
    TRegistry again(file);
    ASSERT_TRUE(again.OpenKey("Software\\Lanternwick", false));
    EXPECT_EQ(again.ReadString("Kept").value_or(""), "yes");
}

// Files edited elsewhere: Windows line ends, blank lines, no line end at the
// very end.
TEST(Registry, LineEndsOfAnyKindRead)
{
    ScratchDir dir;
    const std::string file = dir.File("registry.ini");
    {
        // Binary mode keeps the line ends exactly as written in the literal.
        std::ofstream out(file, std::ios::binary);
        out << "[Software/Lanternwick]\r\nFirst=1\r\n\r\n\n[Software/Mixmaster]\nMixDir=/opt/mix/";
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey("Software\\Lanternwick", false));
    // The carriage return belongs to the line end. Were it kept, the value would be "1" followed
    // by that character.
    EXPECT_EQ(reg.ReadString("First").value_or(""), "1");
    TRegistry mix(file);
    ASSERT_TRUE(mix.OpenKey("Software\\Mixmaster", false));
    // The last line has no line end and must still count as a complete value.
    EXPECT_EQ(mix.ReadString("MixDir").value_or(""), "/opt/mix/");
}
