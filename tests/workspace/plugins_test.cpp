// The host's plug-in wrappers against real shared libraries: fixed results
// for a missing plug-in or export, null against empty, copies of returned
// texts, loading by absolute path only, and a plug-in file that start-up
// finds but opens only at its first use.
#include "core/PlugIns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Ties the PGP module to a test's scope: the destructor frees it even when an ASSERT returns
// early, so the next test starts without a plug-in. A null path sets a null module and never
// reaches the loader.
struct Loaded {
    explicit Loaded(const char* path) { core::SetPgpModule(path ? core::LoadPluginLibrary(path) : nullptr); }
    ~Loaded() { core::FreePgpModule(); }
};

} // namespace

struct PgpRow {
    const char* name;
    const char* plugin; // null: not loaded
    bool loaded;
    const char* encrypt; // result for "hello"; "(null)" for none
    const char* sign;
    const char* libName;
    const char* libVersion;
};

class PgpWrappers : public testing::TestWithParam<PgpRow> {};

// Gives a missing result a printable form, so one string column in the table can tell it from an
// empty text.
std::string Show(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

TEST_P(PgpWrappers, FixedResults)
{
    const PgpRow& row = GetParam();
    Loaded plugin(row.plugin);
    EXPECT_EQ(core::PgpPluginLoaded(), row.loaded);
    EXPECT_EQ(Show(core::CallPgpEncryptMessage("hello")), row.encrypt);
    EXPECT_EQ(Show(core::CallPgpSignMessage("hello")), row.sign);
    EXPECT_EQ(core::CallGetPgpLibName(), row.libName);
    EXPECT_EQ(core::CallGetPgpLibVersion(), row.libVersion);
    // Without a plug-in there is nothing to call, so the first row passes here simply by
    // returning.
    core::CallPgpInit(nullptr, nullptr, nullptr, nullptr); // never fails
}

// The last argument names each test after its row, so row names must be unique and hold only
// letters, digits and underscores. In the partial build GetPgpLibName exists but returns null, and
// the wrapper is expected to turn that into an empty string.
INSTANTIATE_TEST_SUITE_P(
    Rows, PgpWrappers,
    testing::Values(PgpRow{"not_loaded", nullptr, false, "", "", "", ""},
                    PgpRow{"full", PGPTEST_FULL, true, "ENC:hello", "SIG:hello", "LWPGP PlugIn", ".9b0"},
                    // No sign export: empty text, so the message is not queued.
                    PgpRow{"without_sign_export", PGPTEST_PARTIAL, true, "ENC:hello", "", "", ".9b0"}),
    [](const testing::TestParamInfo<PgpRow>& info) { return std::string(info.param.name); });

// The plug-in answers "cancel" with null and "fail" with an empty string. The wrapper must keep
// them apart: no value for the first, an optional holding "" for the second.
TEST(PgpWrappers, NullAndEmptyStayApart)
{
    Loaded plugin(PGPTEST_FULL);
    EXPECT_FALSE(core::CallPgpEncryptMessage("cancel").has_value());
    EXPECT_EQ(core::CallPgpEncryptMessage("fail"), std::optional<std::string>(""));
}

// Both exports build their answer in the plug-in's single result string, so the second call
// overwrites the first text. The longer second text also outgrows the first, so a wrapper that
// kept the pointer would not still show "ENC:first".
TEST(PgpWrappers, ReturnedTextIsCopiedAtOnce)
{
    Loaded plugin(PGPTEST_FULL);
    const auto first = core::CallPgpEncryptMessage("first");
    const auto second = core::CallPgpSignMessage("second, longer than the first text");
    EXPECT_EQ(*first, "ENC:first");
    EXPECT_EQ(*second, "SIG:second, longer than the first text");
}

TEST(PgpWrappers, InitGetsTheHandlesAndWindows)
{
    Loaded plugin(PGPTEST_FULL);
    // Only the addresses matter: the plug-in prints the four pointers with %p and never follows
    // them, so plain ints can stand in for handles and widgets.
    int a, b, c, d;
    core::CallPgpInit(&a, &b, reinterpret_cast<QWidget*>(&c), reinterpret_cast<QWidget*>(&d));
    auto args = reinterpret_cast<const char* (*)()>(dlsym(core::PgpModule(), "PgpTestInitArgs"));
    ASSERT_NE(args, nullptr);
    char expected[160];
    std::snprintf(expected, sizeof expected, "%p %p %p %p", (void*)&a, (void*)&b, (void*)&c, (void*)&d);
    EXPECT_STREQ(args(), expected);
}

TEST(PluginLoading, AbsolutePathsOnly)
{
    std::string error;
    // A name without a slash would make dlopen search the system's library folders, so it has to
    // be refused before it gets there.
    EXPECT_EQ(core::LoadPluginLibrary("LWpgp.so", &error), nullptr);
    EXPECT_NE(error.find("absolute"), std::string::npos);
    EXPECT_EQ(core::LoadPluginLibrary("./LWpgp.so"), nullptr);
    EXPECT_EQ(core::LoadPluginLibrary("/nonexistent/LWpgp.so", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(PluginLoading, AtNamesAreTheCSymbols)
{
    Loaded plugin(PGPTEST_FULL);
    EXPECT_EQ(core::PluginExport(core::PgpModule(), "@GetPgpLibVersion"),
              core::PluginExport(core::PgpModule(), "GetPgpLibVersion"));
    // The comparison above would also hold if both lookups gave null; this line rules that out.
    EXPECT_NE(core::PluginExport(core::PgpModule(), "@GetPgpLibVersion"), nullptr);
    EXPECT_EQ(core::PluginExport(core::PgpModule(), "@Missing"), nullptr);
    // On glibc a null handle is RTLD_DEFAULT, with which dlsym searches the whole process, so a
    // null module needs its own answer.
    EXPECT_EQ(core::PluginExport(nullptr, "@GetPgpLibVersion"), nullptr);
}

// Unlike the PGP name and version, which are empty strings without a plug-in, the POP3 ones have
// no value at all. The mail call passes by returning.
TEST(Pop3Wrappers, WithoutThePlugInNothingHappens)
{
    core::SetPop3Module(nullptr);
    EXPECT_FALSE(core::Pop3PluginLoaded());
    EXPECT_FALSE(core::CallGetPop3Name().has_value());
    EXPECT_FALSE(core::CallGetPop3Version().has_value());
    core::CallGetPop3Mail(nullptr, nullptr, 0);
}

namespace {

// A file that cannot be opened reads as an empty string; the presence test catches that with its
// size check.
std::string Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private folder for files made by one test.
struct TempFolder {
    TempFolder()
    {
        std::string pattern = testing::TempDir() + "lw-plugins-XXXXXX";
        // mkdtemp replaces the X's inside pattern itself, so pattern then holds the real name. On
        // failure path stays empty, which the tests assert against and the destructor skips.
        path = ::mkdtemp(pattern.data()) ? pattern + "/" : std::string();
    }
    ~TempFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path + name, std::ios::binary) << bytes;
        return path + name;
    }
    std::string path;
};

int failedCalls = 0;
void CountFailure() { ++failedCalls; }

} // namespace

struct PresenceRow {
    const char* name;
    // "plugin" the test plug-in itself, "relative", "missing", "folder", or
    // the plug-in's bytes changed: "text", "truncated", "other-machine", "32-bit".
    const char* file;
    bool present;
};

class PluginPresence : public testing::TestWithParam<PresenceRow> {};

TEST_P(PluginPresence, ReadsOnlyTheHeader)
{
    const PresenceRow& row = GetParam();
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string plugin = Bytes(PGPTEST_FULL);
    // The patched rows write at offsets inside the header, so the source must be at least that
    // long.
    ASSERT_GT(plugin.size(), sizeof(Elf64_Ehdr));
    const std::string kind = row.file;
    std::string path;
    if (kind == "plugin") {
        path = PGPTEST_FULL;
    } else if (kind == "relative") {
        path = "LWpgp.so";
    } else if (kind == "missing") {
        path = folder.path + "LWpgp.so";
    } else if (kind == "folder") {
        path = folder.path;
    } else if (kind == "text") {
        path = folder.Write("LWpgp.so", "not a library\n");
    } else if (kind == "truncated") {
        // Twenty bytes end just after e_machine (16 of identification, 2 of type, 2 of machine),
        // so the fields that are there are still valid and only the length is short.
        path = folder.Write("LWpgp.so", plugin.substr(0, 20));
    } else if (kind == "other-machine") {
        std::string bytes = plugin;
        // Flipping one bit gives a different machine number whatever the build machine: on x86-64,
        // 62 becomes 126.
        bytes[offsetof(Elf64_Ehdr, e_machine)] ^= 0x40;
        path = folder.Write("LWpgp.so", bytes);
    } else if (kind == "32-bit") {
        std::string bytes = plugin;
        bytes[EI_CLASS] = ELFCLASS32;
        path = folder.Write("LWpgp.so", bytes);
    }
    EXPECT_EQ(core::PluginPresent(path), row.present);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PluginPresence,
    testing::Values(PresenceRow{"the_plugin", "plugin", true}, PresenceRow{"relative_name", "relative", false},
                    PresenceRow{"missing_file", "missing", false}, PresenceRow{"a_folder", "folder", false},
                    PresenceRow{"text_file", "text", false}, PresenceRow{"truncated_header", "truncated", false},
                    PresenceRow{"other_machine", "other-machine", false},
                    PresenceRow{"thirty_two_bit", "32-bit", false}),
    [](const testing::TestParamInfo<PresenceRow>& info) { return std::string(info.param.name); });

int initArgs[4];
int openedCalls = 0;

// What start-up hands the PGP plug-in once it is opened.
void InitOnOpen()
{
    ++openedCalls;
    core::CallPgpInit(&initArgs[0], &initArgs[1], reinterpret_cast<QWidget*>(&initArgs[2]),
                      reinterpret_cast<QWidget*>(&initArgs[3]));
}

TEST(PluginOnDemand, OpenedAtFirstUseThenInitialised)
{
    failedCalls = 0;
    openedCalls = 0;
    core::SetPgpPluginFile(PGPTEST_FULL, &CountFailure, &InitOnOpen);
    EXPECT_TRUE(core::PgpPluginPresent());
    // RTLD_NOLOAD returns a handle only for a library already in the process, so null proves that
    // registering the file did not open it. Earlier tests must have released theirs for this to
    // hold.
    EXPECT_EQ(dlopen(PGPTEST_FULL, RTLD_NOW | RTLD_NOLOAD), nullptr); // not opened yet
    EXPECT_EQ(openedCalls, 0);
    // Asking whether the plug-in is loaded counts as first use: it opens the file and runs
    // InitOnOpen. The second query below must not run it again.
    EXPECT_TRUE(core::PgpPluginLoaded());
    EXPECT_EQ(openedCalls, 1);
    auto args = reinterpret_cast<const char* (*)()>(dlsym(core::PgpModule(), "PgpTestInitArgs"));
    ASSERT_NE(args, nullptr);
    char expected[160];
    std::snprintf(expected, sizeof expected, "%p %p %p %p", (void*)&initArgs[0], (void*)&initArgs[1],
                  (void*)&initArgs[2], (void*)&initArgs[3]);
    EXPECT_STREQ(args(), expected);
    EXPECT_TRUE(core::PgpPluginLoaded());
    EXPECT_EQ(openedCalls, 1);
    EXPECT_EQ(failedCalls, 0);
    // Freeing drops the registered file as well as the module; otherwise the query after it would
    // open the plug-in again.
    core::FreePgpModule();
    EXPECT_FALSE(core::PgpPluginPresent());
    EXPECT_FALSE(core::PgpPluginLoaded());
}

TEST(PluginOnDemand, FileThatCannotBeOpenedCountsAsMissing)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // A good header over nothing: present, but dlopen refuses it.
    std::string bytes = Bytes(PGPTEST_FULL).substr(0, sizeof(Elf64_Ehdr));
    bytes.resize(4096, '\0');
    const std::string file = folder.Write("LWpop3.so", bytes);
    ASSERT_TRUE(core::PluginPresent(file));
    failedCalls = 0;
    core::SetPop3PluginFile(file, &CountFailure);
    EXPECT_TRUE(core::Pop3PluginPresent());
    // The first use tries to open the file, reports the failure through the callback and forgets
    // the file, so presence turns false and the later calls neither retry nor report.
    EXPECT_FALSE(core::Pop3PluginLoaded());
    EXPECT_EQ(failedCalls, 1);
    EXPECT_FALSE(core::Pop3PluginPresent());
    EXPECT_FALSE(core::CallGetPop3Name().has_value());
    core::CallGetPop3Mail(nullptr, nullptr, 0);
    EXPECT_EQ(failedCalls, 1); // told once
    core::FreePop3Module();
}
