// "LWpgp.so" as the host loads it: only its six entry points are visible,
// and its name and version are there before PgpInit.
#include "core/PlugIns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(PgpPluginExports, OnlyTheEntryPointsAreDefined)
{
    const std::string listing = Output(std::string("nm -D --defined-only '") + LWPGP_SO + "'");
    ASSERT_FALSE(listing.empty());
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (name.empty()) // an undefined-address line has two fields
            name = type;
        names.insert(name.substr(0, name.find('@')));
    }
    const std::set<std::string> expected = {"PgpInit",        "PgpEncryptMessage", "PgpEncryptSignMessage",
                                            "PgpSignMessage", "GetPgpLibName",     "GetPgpLibVersion"};
    EXPECT_EQ(names, expected) << listing;
}

TEST(PgpPluginExports, NameAndVersionBeforeInit)
{
    core::SetPgpModule(core::LoadPluginLibrary(LWPGP_SO));
    ASSERT_TRUE(core::PgpPluginLoaded());
    EXPECT_EQ(core::CallGetPgpLibName(), "LWPGP PlugIn");
    EXPECT_EQ(core::CallGetPgpLibVersion(), ".9b0");
    core::SetPgpModule(nullptr); // never unloaded while the process runs
}

} // namespace
