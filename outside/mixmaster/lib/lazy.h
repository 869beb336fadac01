// Shared libraries that the library opens at their first use instead of at
// load time: a caller that only sends pooled mail never pays for mapping them.
// A function is looked up once, where it is first called; when the library or
// the name is missing, the call gets the library's failure value instead.
#pragma once

#include "internal.h"

#include <dlfcn.h>
#include <string>
#include <type_traits>

namespace outside::mix::lazy {

// dlopen by name; a failure goes to the error log once per library.
inline void* Open(const char* soname, const char* what)
{
    void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* why = dlerror();
        LogError(std::string(what) + " is not available: " + (why != nullptr ? why : soname));
    }
    return h;
}

// Stands in for a function that cannot be found: every call fails with Fail.
template <typename F, long Fail>
struct Missing;
template <typename R, typename... A, long Fail>
struct Missing<R (*)(A...), Fail> {
    static R Call(A...)
    {
        if constexpr (std::is_pointer_v<R>) {
            return nullptr;
        } else if constexpr (!std::is_void_v<R>) {
            return static_cast<R>(Fail);
        }
    }
};

template <typename F, long Fail>
F Resolve(void* lib, const char* soname, const char* name)
{
    void* sym = lib != nullptr ? dlsym(lib, name) : nullptr;
    if (sym == nullptr) {
        if (lib != nullptr)
            LogError(std::string(soname) + " has no " + name);
        return &Missing<F, Fail>::Call;
    }
    return reinterpret_cast<F>(sym);
}

} // namespace outside::mix::lazy

// LW_LAZY(Library, fn): fn from the library that Library::Handle() opens;
// Library also gives its file name (kName) and its failure value (kFail).
// A macro named after the function may expand to this: its own name is not
// expanded again inside, so decltype and the string see the declaration.
#define LW_LAZY(Library, fn)                                                                                           \
    ([]() {                                                                                                            \
        static const auto bound = ::outside::mix::lazy::Resolve<decltype(&fn), Library::kFail>(Library::Handle(),      \
                                                                                               Library::kName, #fn);   \
        return bound;                                                                                                  \
    }())
