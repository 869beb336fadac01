// Directory listings as a search mask asks for them.
#pragma once

#include "platform/StringList.h"

#include <string_view>

namespace platform {

// File attribute bits as the search masks use them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeID = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

// The entries matching a mask such as "/dir/out*.txt" (without regard to
// case) and the attributes, as directory + name, sorted by name; their count.
int ListFiles(TStringList* list, std::string_view mask, int attributes);

} // namespace platform
