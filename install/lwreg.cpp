// lwreg: the registry file from the command line, as an installation uses it.
//   lwreg create KEY          create a key (and its parents' groups are not needed)
//   lwreg exists KEY          exit 0 when the key exists, 1 when not
//   lwreg set KEY NAME VALUE  write a string value (the key is created)
//   lwreg get KEY NAME        print a value
#include "platform/Registry.h"

#include <cstdio>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: lwreg create KEY | exists KEY | set KEY NAME VALUE | get KEY NAME\n"
                 "registry file: %s\n",
                 platform::RegistryFilePath().c_str());
    return 2;
}

int Fail(const std::string& what)
{
    std::fprintf(stderr, "lwreg: %s (registry file %s)\n", what.c_str(), platform::RegistryFilePath().c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const std::string key = argv[2];
    // A file that cannot be read is never written over, and a missing home
    // leaves no private place for one.
    if (const std::string problem = platform::RegistryProblem(); !problem.empty()) {
        std::fprintf(stderr, "lwreg: %s\n", problem.c_str());
        return 1;
    }
    platform::TRegistry reg;
    if (command == "create" && argc == 3)
        return reg.CreateKey(key) ? 0 : Fail("cannot create key " + key);
    if (command == "exists" && argc == 3)
        return reg.KeyExists(key) ? 0 : 1;
    if (command == "set" && argc == 5) {
        if (!reg.OpenKey(key, true) || !reg.WriteString(argv[3], argv[4]))
            return Fail("cannot write " + key + " " + argv[3]);
        return 0;
    }
    if (command == "get" && argc == 4) {
        if (!reg.OpenKey(key, false))
            return Fail("no key " + key);
        const auto value = reg.ReadString(argv[3]);
        if (!value)
            return Fail("no value " + std::string(argv[3]));
        std::printf("%s\n", value->c_str());
        return 0;
    }
    return Usage();
}
