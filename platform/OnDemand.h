// A system library or a module of the program that it needs only now and
// then (libcrypto, libcurl, librnp; LWnet.so, LWprint.so beside it), opened
// by its name at the first call that needs it, with each function looked up
// once where it is called.
#pragma once

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// name opened by its full path from each directory the program's library
// path names (its RUNPATH, then the system's). A dlopen that a sanitizer
// wraps searches for the wrapper, not for the program, so the program's
// own modules beside it are found here.
inline void* OpenOnProgramLibraryPath(const char* name)
{
    void* self = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (!self || ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0)
        return nullptr;
    std::vector<Dl_serinfo> buffer(size.dls_size / sizeof(Dl_serinfo) + 1);
    Dl_serinfo* info = buffer.data();
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (::dlinfo(self, RTLD_DI_SERINFO, info) != 0)
        return nullptr;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + name;
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
    }
    return nullptr;
}

// Opened once, at the first call; null when it cannot be opened.
template <const char* Soname>
void* OnDemandLibrary()
{
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        handle = ::dlopen(Soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            handle = OpenOnProgramLibraryPath(Soname);
    });
    return handle;
}

// name from that library; null when the library or the name is missing.
template <typename F, const char* Soname>
F OnDemandFunction(const char* name)
{
    void* lib = OnDemandLibrary<Soname>();
    return lib ? reinterpret_cast<F>(::dlsym(lib, name)) : nullptr;
}

} // namespace platform

// The C function name of the library Soname (a char array), looked up at the
// first pass here and kept.
#define LW_ON_DEMAND_FN(Soname, name)                                                                                  \
    ([] {                                                                                                              \
        static const auto bound = ::platform::OnDemandFunction<decltype(&::name), Soname>(#name);                      \
        return bound;                                                                                                  \
    }())
