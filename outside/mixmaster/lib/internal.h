// Helpers shared by the library's own files; nothing here is exported.
#pragma once

#include "mixlib.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace outside::mix {

// Buffer primitives; false when memory runs out or the length would overflow.
bool Reserve(BUFFER* b, int32_t extra);
bool Append(BUFFER* b, const void* bytes, size_t count);
bool Assign(BUFFER* b, const void* bytes, size_t count); // replaces the content, read position 0
std::string_view View(const BUFFER* b);                  // the whole content

// s without white space (isspace) at either end.
std::string Trimmed(std::string_view s);

void WipeBytes(void* p, size_t n);
void WipeString(std::string& s);

// The Mix directory, decided once when the library is loaded; ends without "/".
std::string MixDir();
std::string MixPath(std::string_view name);

// Appends one line to the error log named by ERRLOG in mix.cfg, if any.
void LogError(std::string_view text);
// The value of a mix.cfg setting ("" when missing).
std::string ConfigValue(std::string_view key);

} // namespace outside::mix
