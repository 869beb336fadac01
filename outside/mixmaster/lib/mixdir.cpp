// Where the library finds its files: the Mix directory, mix.cfg and errlog.
#include "internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <unistd.h>

namespace outside::mix {
namespace {

// Plain storage: it must outlive every C++ destructor that runs at unload.
char g_dir[PATH_MAX + 1] = ".";

bool SameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// MIXPATH wins; otherwise the folder this shared object was loaded from.
__attribute__((constructor)) void DecideMixDir()
{
    std::string dir;
    if (const char* env = std::getenv("MIXPATH"); env != nullptr && *env != 0) {
        dir = env;
    } else {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&DecideMixDir), &info) != 0 && info.dli_fname != nullptr) {
            std::string so = info.dli_fname;
            if (char* real = realpath(so.c_str(), nullptr)) {
                so = real;
                std::free(real);
            }
            const size_t slash = so.rfind('/');
            dir = slash == std::string::npos ? "." : so.substr(0, slash);
        }
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty() || dir.size() > PATH_MAX)
        dir = ".";
    std::memcpy(g_dir, dir.c_str(), dir.size() + 1);
}

} // namespace

std::string Trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

void WipeBytes(void* p, size_t n)
{
    if (p != nullptr && n > 0)
        explicit_bzero(p, n);
}

void WipeString(std::string& s)
{
    WipeBytes(s.data(), s.size());
    s.clear();
}

std::string MixDir() { return g_dir; }

std::string MixPath(std::string_view name)
{
    std::string path = g_dir;
    if (path != "/")
        path += '/';
    path += name;
    return path;
}

std::string ConfigValue(std::string_view key)
{
    std::ifstream cfg(MixPath("mix.cfg"), std::ios::binary);
    std::string line;
    std::string found;
    while (std::getline(cfg, line)) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        size_t end = 0;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (SameKey(std::string_view(text).substr(0, end), key))
            found = Trimmed(std::string_view(text).substr(end));
    }
    return found;
}

void LogError(std::string_view text)
{
    const std::string name = ConfigValue("ERRLOG");
    if (name.empty())
        return;
    const std::string path = name[0] == '/' ? name : MixPath(name);
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char stamp[64] = "";
    const std::time_t now = std::time(nullptr);
    struct tm tm {};
    if (gmtime_r(&now, &tm) != nullptr)
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    std::string entry = std::string(stamp) + "Error: " + std::string(text) + "\n";
    const ssize_t written = write(fd, entry.data(), entry.size());
    (void)written;
    close(fd);
}

} // namespace outside::mix
