// The host's plug-in wrappers against real shared libraries: fixed results
// for a missing plug-in or export, null against empty, copies of returned
// texts, and loading by absolute path only.
#include "core/PlugIns.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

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
    core::CallPgpInit(nullptr, nullptr, nullptr, nullptr); // never fails
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PgpWrappers,
    testing::Values(PgpRow{"not_loaded", nullptr, false, "", "", "", ""},
                    PgpRow{"full", PGPTEST_FULL, true, "ENC:hello", "SIG:hello", "LWPGP PlugIn", ".9b0"},
                    // No sign export: empty text, so the message is not queued.
                    PgpRow{"without_sign_export", PGPTEST_PARTIAL, true, "ENC:hello", "", "", ".9b0"}),
    [](const testing::TestParamInfo<PgpRow>& info) { return std::string(info.param.name); });

TEST(PgpWrappers, NullAndEmptyStayApart)
{
    Loaded plugin(PGPTEST_FULL);
    EXPECT_FALSE(core::CallPgpEncryptMessage("cancel").has_value());
    EXPECT_EQ(core::CallPgpEncryptMessage("fail"), std::optional<std::string>(""));
}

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
    EXPECT_NE(core::PluginExport(core::PgpModule(), "@GetPgpLibVersion"), nullptr);
    EXPECT_EQ(core::PluginExport(core::PgpModule(), "@Missing"), nullptr);
    EXPECT_EQ(core::PluginExport(nullptr, "@GetPgpLibVersion"), nullptr);
}

TEST(Pop3Wrappers, WithoutThePlugInNothingHappens)
{
    core::SetPop3Module(nullptr);
    EXPECT_FALSE(core::Pop3PluginLoaded());
    EXPECT_FALSE(core::CallGetPop3Name().has_value());
    EXPECT_FALSE(core::CallGetPop3Version().has_value());
    core::CallGetPop3Mail(nullptr, nullptr, 0);
}
