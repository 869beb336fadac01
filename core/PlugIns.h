// The host's call wrappers for the two plug-ins, "LWpgp.so" and "LWpop3.so".
// Each wrapper looks its export up by name at every call, so a missing
// export never stops the program; it gives the fixed result named below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace core {

class TPop3Host;

// dlopen by absolute path only (a relative path is refused); null on
// failure, error then holds the reason.
void* LoadPluginLibrary(const std::string& path, std::string* error = nullptr);
// The export named "@Name" is the C symbol "Name"; null when missing.
void* PluginExport(void* module, std::string_view exportName);

// True when path names a readable shared object built for this machine. Only
// its ELF header is read: nothing is loaded, so the plug-in's own libraries
// cost nothing until it is used.
bool PluginPresent(const std::string& path);

// Start-up names a plug-in file that is present; it is opened (dlopen) at
// the first call that needs its module, and opened runs right after. When it
// cannot be opened then, the plug-in counts as missing from there on and
// failed runs once.
void SetPgpPluginFile(const std::string& path, void (*failed)() = nullptr, void (*opened)() = nullptr);
void SetPop3PluginFile(const std::string& path, void (*failed)() = nullptr);
// Loaded, or named and not yet tried; opens nothing.
bool PgpPluginPresent();
bool Pop3PluginPresent();

// The module handles, owned by start-up and shutdown; null when not loaded.
// A named plug-in file is opened here.
void* PgpModule();
void* Pop3Module();
void SetPgpModule(void* handle);
void SetPop3Module(void* handle);
// dlclose of the handle when set, then null; a named file is forgotten.
void FreePgpModule();
void FreePop3Module();

// These and the calls below open a named plug-in file.
bool PgpPluginLoaded();
// Nothing happens when the export is missing.
void CallPgpInit(void* mixModule, void* cryptoModule, QWidget* mainWindow, QWidget* appWindow);
// The new whole text; nothing (null) when cancelled or refused; an empty
// text when the job failed or the export is missing.
std::optional<std::string> CallPgpEncryptMessage(const std::string& text);
std::optional<std::string> CallPgpSignMessage(const std::string& text);
// Empty when the export is missing.
std::string CallGetPgpLibName();
std::string CallGetPgpLibVersion();

bool Pop3PluginLoaded();
// mode 0 checks mail, 1 shows the POP accounts dialog; nothing happens when
// the plug-in or the export is missing.
void CallGetPop3Mail(TPop3Host* mainWindow, QWidget* appWindow, unsigned char mode);
// Nothing (null) when the plug-in or the export is missing.
std::optional<std::string> CallGetPop3Name();
std::optional<std::string> CallGetPop3Version();

} // namespace core
