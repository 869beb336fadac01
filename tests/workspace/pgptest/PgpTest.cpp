// A PGP plug-in for the binding tests. PGPTEST_PARTIAL builds the variant
// without "PgpSignMessage" whose name export returns null.
#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string result;
char initArgs[160];

// Writes the export's name to LW_TEST_PGP_LOG when set.
void Record(const char* what)
{
    if (const char* log = std::getenv("LW_TEST_PGP_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", what);
            std::fclose(f);
        }
    }
}

// A whole message marked "X-Pgp-Test: " answers null, empty or itself
// with a marked last line, as the mark says; 0 for no mark.
const char* Marked(const std::string& in, const char* tag)
{
    if (in.find("X-Pgp-Test: cancel") != std::string::npos)
        return nullptr;
    if (in.find("X-Pgp-Test: fail") != std::string::npos)
        return "";
    if (in.find("X-Pgp-Test: keep") != std::string::npos) {
        result = in + tag + "\r\n";
        return result.c_str();
    }
    return reinterpret_cast<const char*>(1);
}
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
    Record("encrypt");
    if (const char* m = Marked(in, "ENCRYPTED"); m != reinterpret_cast<const char*>(1))
        return m;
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
    Record("sign");
    if (const char* m = Marked(text, "SIGNED"); m != reinterpret_cast<const char*>(1))
        return m;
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
