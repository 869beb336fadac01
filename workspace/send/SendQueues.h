// Where the send session's items live: the queues and the log of the main
// database.
#pragma once

#include "core/DbPath.h"

#include <string>
#include <string_view>

namespace workspace {

inline const std::string& SendDb() { return core::MainDbFile(); }

// The key of a folder's entry.
inline std::string SendKey(std::string_view folder, const std::string& name)
{
    return std::string(folder) + core::KeySeparator + name;
}

} // namespace workspace
