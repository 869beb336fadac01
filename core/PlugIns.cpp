#include "core/PlugIns.h"

#include <dlfcn.h>

namespace core {

namespace {

void* pgpModule = nullptr;
void* pop3Module = nullptr;

// The plug-ins' C signatures.
using PgpInitFn = void (*)(void*, void*, void*, void*);
using PgpTextFn = const char* (*)(const char*);
using NameFn = const char* (*)();
using GetPop3MailFn = void (*)(TPop3Host*, void*, unsigned char);

template <typename Fn>
Fn Lookup(void* module, std::string_view exportName)
{
    return reinterpret_cast<Fn>(PluginExport(module, exportName));
}

// A returned text belongs to the plug-in and lives only until its next call.
std::optional<std::string> Copied(const char* text)
{
    if (!text)
        return std::nullopt;
    return std::string(text);
}

void FreeModule(void*& handle)
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

std::optional<std::string> CallPgpText(std::string_view exportName, const std::string& text)
{
    auto fn = Lookup<PgpTextFn>(pgpModule, exportName);
    if (!fn)
        return std::string();
    return Copied(fn(text.c_str()));
}

std::string CallPgpName(std::string_view exportName)
{
    auto fn = Lookup<NameFn>(pgpModule, exportName);
    if (!fn)
        return {};
    return Copied(fn()).value_or(std::string());
}

std::optional<std::string> CallPop3Name(std::string_view exportName)
{
    auto fn = Lookup<NameFn>(pop3Module, exportName);
    if (!fn)
        return std::nullopt;
    return Copied(fn());
}

} // namespace

void* LoadPluginLibrary(const std::string& path, std::string* error)
{
    // A bare or relative name would let dlopen search elsewhere.
    if (path.empty() || path.front() != '/') {
        if (error)
            *error = "not an absolute path: " + path;
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* why = dlerror();
        *error = why ? why : "cannot load " + path;
    }
    return handle;
}

void* PluginExport(void* module, std::string_view exportName)
{
    if (!module || exportName.empty())
        return nullptr;
    if (exportName.front() == '@')
        exportName.remove_prefix(1);
    return dlsym(module, std::string(exportName).c_str());
}

void* PgpModule() { return pgpModule; }
void* Pop3Module() { return pop3Module; }
void SetPgpModule(void* handle) { pgpModule = handle; }
void SetPop3Module(void* handle) { pop3Module = handle; }
void FreePgpModule() { FreeModule(pgpModule); }
void FreePop3Module() { FreeModule(pop3Module); }

bool PgpPluginLoaded() { return pgpModule != nullptr; }

void CallPgpInit(void* mixModule, void* cryptoModule, QWidget* mainWindow, QWidget* appWindow)
{
    if (auto fn = Lookup<PgpInitFn>(pgpModule, "@PgpInit"))
        fn(mixModule, cryptoModule, mainWindow, appWindow);
}

std::optional<std::string> CallPgpEncryptMessage(const std::string& text)
{
    return CallPgpText("@PgpEncryptMessage", text);
}

std::optional<std::string> CallPgpSignMessage(const std::string& text) { return CallPgpText("@PgpSignMessage", text); }

std::string CallGetPgpLibName() { return CallPgpName("@GetPgpLibName"); }
std::string CallGetPgpLibVersion() { return CallPgpName("@GetPgpLibVersion"); }

bool Pop3PluginLoaded() { return pop3Module != nullptr; }

void CallGetPop3Mail(TPop3Host* mainWindow, QWidget* appWindow, unsigned char mode)
{
    if (auto fn = Lookup<GetPop3MailFn>(pop3Module, "@GetPop3Mail"))
        fn(mainWindow, appWindow, mode);
}

std::optional<std::string> CallGetPop3Name() { return CallPop3Name("@GetPop3Name"); }
std::optional<std::string> CallGetPop3Version() { return CallPop3Name("@GetPop3Version"); }

} // namespace core
