// The one name comparison of the system: database lookups, list look-ups,
// duplicate checks and sorted lists all use it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One byte folded to lower case: ASCII and Latin-1 letters.
unsigned char FoldByte(unsigned char c);
std::string FoldName(std::string_view s);

// Equality without regard to case.
bool SameName(std::string_view a, std::string_view b);
// True when s begins with prefix, compared as SameName compares.
bool BeginsWithName(std::string_view s, std::string_view prefix);

// Ordering as people expect it ("apple", "Banana", "cherry"); <0, 0, >0.
// Returns 0 exactly when SameName holds.
int CompareNames(std::string_view a, std::string_view b);

} // namespace platform
