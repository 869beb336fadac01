// A PGP plug-in for the binding tests. PGPTEST_PARTIAL builds the variant
// without "PgpSignMessage" whose name export returns null.
#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string result;
char initArgs[160];
} // namespace

EXPORT void PgpInit(void* mix, void* crypto, void* owner, void* app)
{
    std::snprintf(initArgs, sizeof initArgs, "%p %p %p %p", mix, crypto, owner, app);
}

EXPORT const char* PgpTestInitArgs() { return initArgs; }

// The text stays the plug-in's and is overwritten by the next call.
EXPORT const char* PgpEncryptMessage(const char* text)
{
    const std::string in = text;
    if (in == "cancel")
        return nullptr;
    if (in == "fail")
        return "";
    result = "ENC:" + in;
    return result.c_str();
}

#ifndef PGPTEST_PARTIAL
EXPORT const char* PgpSignMessage(const char* text)
{
    result = "SIG:" + std::string(text);
    return result.c_str();
}
EXPORT const char* GetPgpLibName() { return "LWPGP PlugIn"; }
#else
EXPORT const char* GetPgpLibName() { return nullptr; }
#endif

EXPORT const char* GetPgpLibVersion() { return ".9b0"; }

// Tells the tests when the host unloads the plug-in.
__attribute__((destructor)) static void Unloaded()
{
    if (const char* log = std::getenv("LW_TEST_UNLOAD_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fputs("LWpgp\n", f);
            std::fclose(f);
        }
    }
}
