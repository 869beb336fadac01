// The whole-tree check of a database file: a walk over every folder, so it is
// run where its cost does not matter (lwdb check, the fuzz target).
#pragma once

#include <string>
#include <vector>

#include "core/FileManBlocks.h"

namespace core {

// Every record reachable from the root must be readable, lie inside the used
// space, be reached once, overlap no other block and no free block. The
// faults found; none when the file holds together. Writes nothing.
std::vector<std::string> CheckDatabase(TFileManager& manager);

} // namespace core
