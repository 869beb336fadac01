// The settings list: name=value lines of the entry "Initialization" of the
// main database file.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The value of the first line whose name matches without regard to case;
// the default when the line is missing or its value empty.
std::string GetSetting(std::string_view name, std::string_view defaultValue);
std::string GetSetting(std::string_view name, std::string_view defaultValue, const std::string& fileName);

// A non-empty value replaces the first match (in the spelling now given) or
// is appended; an empty value removes the line. Names with CR, LF, NUL or
// '=' and values with CR, LF or NUL are refused with code 1; nothing is
// written back after a failed read.
int PutSetting(std::string_view name, std::string_view value);
int PutSetting(std::string_view name, std::string_view value, const std::string& fileName);

} // namespace core
