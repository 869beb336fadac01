// A system library that the program needs only now and then (libcrypto,
// libcurl, librnp), opened by its name at the first call that needs it, with
// each function looked up once where it is called.
#pragma once

#include <dlfcn.h>
#include <mutex>

namespace platform {

// Opened once, at the first call; null when it cannot be opened.
template <const char* Soname>
void* OnDemandLibrary()
{
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { handle = ::dlopen(Soname, RTLD_NOW | RTLD_LOCAL); });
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
