/*
 * Keeps one slot for each of the two plug-ins and opens its library only when a call first needs
 * it. Naming a file stores the path and the callbacks; a later call goes through Module(), which
 * loads the library and then runs the matching callback. The Call wrappers look up their export in
 * that module and copy a returned text before handing it on. The two Present checks read the slot
 * without opening anything.
 */
#include "core/PlugIns.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// One plug-in: its module once opened, or the file start-up found for it.
struct TPlugin {
    void* module = nullptr;
    std::string file;
    void (*failed)() = nullptr;
    void (*opened)() = nullptr;
};

TPlugin pgp;
TPlugin pop3;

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

// Returns the open module, or loads the named file on first use. A file gets one attempt: after a
// failure both module and file are empty, so later calls return null at once.
void* Module(TPlugin& plugin)
{
    if (plugin.module || plugin.file.empty())
        return plugin.module;
    const std::string file = std::move(plugin.file);
    // A moved-from string has no guaranteed content, and the slot counts as named while this one
    // is not empty.
    plugin.file.clear();
    plugin.module = LoadPluginLibrary(file);
    void (*then)() = plugin.module ? plugin.opened : plugin.failed;
    // The slot is settled before the callback runs, so a callback that calls a wrapper finds the
    // module, or its absence, and does not load again.
    plugin.failed = nullptr;
    plugin.opened = nullptr;
    if (then)
        then();
    return plugin.module;
}

void Name(TPlugin& plugin, const std::string& path, void (*failed)(), void (*opened)())
{
    plugin.file = path;
    plugin.failed = failed;
    plugin.opened = opened;
}

// Resetting the whole slot also drops a named file and its callbacks, so a null handle leaves
// nothing to load later.
void Set(TPlugin& plugin, void* handle)
{
    plugin = TPlugin{};
    plugin.module = handle;
}

void FreeModule(TPlugin& plugin)
{
    if (plugin.module)
        dlclose(plugin.module);
    Set(plugin, nullptr);
}

// The machine the running program was built for, from its own ELF header.
uint16_t OwnMachine()
{
    // Read once per process. When the header cannot be read the value is EM_NONE, which a library
    // built for a real machine does not carry.
    static const uint16_t machine = [] {
        Elf64_Ehdr header{};
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::read(fd, &header, sizeof header) != ssize_t(sizeof header))
                header.e_machine = EM_NONE;
            ::close(fd);
        }
        return uint16_t(header.e_machine);
    }();
    return machine;
}

// Three outcomes: an empty text without the export, nullopt when the plug-in returns null,
// otherwise a copy of its text.
std::optional<std::string> CallPgpText(std::string_view exportName, const std::string& text)
{
    auto fn = Lookup<PgpTextFn>(Module(pgp), exportName);
    if (!fn)
        return std::string();
    return Copied(fn(text.c_str()));
}

std::string CallPgpName(std::string_view exportName)
{
    auto fn = Lookup<NameFn>(Module(pgp), exportName);
    if (!fn)
        return {};
    return Copied(fn()).value_or(std::string());
}

std::optional<std::string> CallPop3Name(std::string_view exportName)
{
    auto fn = Lookup<NameFn>(Module(pop3), exportName);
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
    // RTLD_NOW makes an unresolved function fail the load here, not in the middle of a later call;
    // RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* why = dlerror();
        *error = why ? why : "cannot load " + path;
    }
    return handle;
}

void* PluginExport(void* module, std::string_view exportName)
{
    // On glibc a null handle is RTLD_DEFAULT and would search the whole program, so a null module
    // has to stop here.
    if (!module || exportName.empty())
        return nullptr;
    if (exportName.front() == '@')
        exportName.remove_prefix(1);
    return dlsym(module, std::string(exportName).c_str());
}

bool PluginPresent(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    Elf64_Ehdr header{};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::read(fd, &header, sizeof header) == ssize_t(sizeof header);
    ::close(fd);
    // A 32-bit object or one for another machine is turned down here, so it is never named as
    // present and then fails in dlopen.
    return read && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
        header.e_type == ET_DYN && header.e_machine == OwnMachine();
}

void SetPgpPluginFile(const std::string& path, void (*failed)(), void (*opened)()) { Name(pgp, path, failed, opened); }
void SetPop3PluginFile(const std::string& path, void (*failed)()) { Name(pop3, path, failed, nullptr); }
bool PgpPluginPresent() { return pgp.module || !pgp.file.empty(); }
bool Pop3PluginPresent() { return pop3.module || !pop3.file.empty(); }

void* PgpModule() { return Module(pgp); }
void* Pop3Module() { return Module(pop3); }
void SetPgpModule(void* handle) { Set(pgp, handle); }
void SetPop3Module(void* handle) { Set(pop3, handle); }
void FreePgpModule() { FreeModule(pgp); }
void FreePop3Module() { FreeModule(pop3); }

// Asking this opens a named file and may run its callback; PgpPluginPresent() does neither.
bool PgpPluginLoaded() { return Module(pgp) != nullptr; }

void CallPgpInit(void* mixModule, void* cryptoModule, QWidget* mainWindow, QWidget* appWindow)
{
    if (auto fn = Lookup<PgpInitFn>(Module(pgp), "@PgpInit"))
        fn(mixModule, cryptoModule, mainWindow, appWindow);
}

std::optional<std::string> CallPgpEncryptMessage(const std::string& text)
{
    return CallPgpText("@PgpEncryptMessage", text);
}

std::optional<std::string> CallPgpSignMessage(const std::string& text) { return CallPgpText("@PgpSignMessage", text); }

std::string CallGetPgpLibName() { return CallPgpName("@GetPgpLibName"); }
std::string CallGetPgpLibVersion() { return CallPgpName("@GetPgpLibVersion"); }

bool Pop3PluginLoaded() { return Module(pop3) != nullptr; }

void CallGetPop3Mail(TPop3Host* mainWindow, QWidget* appWindow, unsigned char mode)
{
    if (auto fn = Lookup<GetPop3MailFn>(Module(pop3), "@GetPop3Mail"))
        fn(mainWindow, appWindow, mode);
}

std::optional<std::string> CallGetPop3Name() { return CallPop3Name("@GetPop3Name"); }
std::optional<std::string> CallGetPop3Version() { return CallPop3Name("@GetPop3Version"); }

} // namespace core
