#include "platform/Registry.h"
#include "tests/common/ScratchDir.h"

using ScratchDir = testutil::ScratchDir;

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::TRegistry;

TEST(Registry, KeysExistOnlyWhenCreated)
{
    ScratchDir dir;
    TRegistry reg(dir.File("reg/registry.ini"));
    EXPECT_FALSE(reg.KeyExists("Software\\Lanternwick"));
    EXPECT_FALSE(reg.OpenKey("Software\\Lanternwick", false));
    EXPECT_TRUE(reg.OpenKey("Software\\Lanternwick", true));
    // A key with no values still exists.
    EXPECT_TRUE(TRegistry(dir.File("reg/registry.ini")).KeyExists("software\\lanternwick"));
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
        TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey("Software\\Mixmaster", true));
        EXPECT_TRUE(reg.WriteString("MixDir", "/home/ann/Mixmaster"));
        EXPECT_TRUE(reg.WriteString("Odd", "a=b\\c\r\nd[e]"));
        EXPECT_TRUE(reg.WriteInteger("WindowState", 2));
    }
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey("Software\\Mixmaster", false));
    EXPECT_EQ(reg.ReadString("mixdir").value_or(""), "/home/ann/Mixmaster");
    EXPECT_EQ(reg.ReadString("Odd").value_or(""), "a=b\\c\r\nd[e]");
    EXPECT_EQ(reg.ReadInteger("WindowState").value_or(-1), 2);
    EXPECT_FALSE(reg.ReadInteger("MixDir").has_value());
    EXPECT_FALSE(reg.ReadString("Missing").has_value());
    EXPECT_TRUE(reg.DeleteValue("Odd"));
    EXPECT_FALSE(reg.ValueExists("Odd"));
    EXPECT_FALSE(reg.DeleteValue("Odd"));
}

TEST(Registry, DeleteKeyRemovesSubkeys)
{
    ScratchDir dir;
    TRegistry reg(dir.File("registry.ini"));
    ASSERT_TRUE(reg.CreateKey("Software\\Lanternwick\\Sub"));
    ASSERT_TRUE(reg.CreateKey("Software\\Lanternwick"));
    ASSERT_TRUE(reg.CreateKey("Software\\LanternwickOther"));
    EXPECT_TRUE(reg.DeleteKey("Software\\Lanternwick"));
    EXPECT_FALSE(reg.KeyExists("Software\\Lanternwick\\Sub"));
    EXPECT_TRUE(reg.KeyExists("Software\\LanternwickOther"));
}

TEST(Registry, FileNameFromEnvironment)
{
    ::setenv("LW_REGISTRY", "/tmp/x/reg.ini", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/tmp/x/reg.ini");
    ::unsetenv("LW_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(platform::RegistryFilePath(), "/tmp/cfg/lanternwick/registry.ini");
}
