// The plug-in's entry points and the helpers the text exports share.
#pragma once

#include "platform/StringList.h"

#include <string>
#include <string_view>

extern "C" {
void PgpInit(void* mixModule, void* cryptoModule, void* owner, void* appWindow);
const char* PgpEncryptMessage(const char* text);
const char* PgpEncryptSignMessage(const char* text);
const char* PgpSignMessage(const char* text);
const char* GetPgpLibName();
const char* GetPgpLibVersion();
}

namespace pgpplugin {

// Cuts the text from the last cut-mark line (the "Cutmarks" setting, "~~"
// by default) to the end, then drops trailing empty lines.
void TrimMessageTail(platform::TStringList& lines);
// The address of a From value: after "<" up to ">".
std::string SignerOf(std::string_view from);

} // namespace pgpplugin
