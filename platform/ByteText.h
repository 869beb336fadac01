// The small rules of 8-bit text that every layer asks: a prefix, and the
// ends trimmed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when s begins with prefix (case counts).
inline bool BeginsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// s without any of the characters in chars at either end.
std::string TrimmedOf(std::string_view s, std::string_view chars);

// Characters up to 32 removed at both ends.
std::string TrimText(std::string_view s);

// Characters up to 32 removed at the end only.
std::string TrimRightText(std::string_view s);

// The C locale's white space (blank, tab, line ends, form feed, vertical
// tab) removed at both ends.
std::string TrimSpaces(std::string_view s);

// The class library's integer reading of a whole text (blanks around it and
// a sign allowed); fallback for anything else.
int IntegerOr(std::string_view text, int fallback);

// The n-th (from 0) non-empty field of text split at a delimiter of one or
// more characters; the default when there is none.
std::string NthField(int n, std::string_view text, std::string_view delimiter, std::string_view defaultText);

} // namespace platform
