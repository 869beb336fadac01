// Shared by the fuzz targets: a hard stop for a broken promise, and one
// scratch directory per run, removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

inline void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The first call names the directory; later calls get the same one.
inline const std::string& ScratchDirectory(const char* prefix)
{
    static const std::string dir = [prefix] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        static std::string made = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::atexit([] {
            std::error_code ec;
            if (!made.empty())
                std::filesystem::remove_all(made, ec);
        });
        return made.empty() ? std::string("/tmp") : made;
    }();
    return dir;
}

// Fills the seed folder named by LW_FUZZ_SEEDS once, when it is empty.
template <typename WriteSeeds>
void PrepareSeeds(WriteSeeds write)
{
    if (const char* seeds = std::getenv("LW_FUZZ_SEEDS")) {
        std::filesystem::create_directories(seeds);
        if (std::filesystem::is_empty(seeds))
            write(seeds);
    }
}

} // namespace fuzzsupport
