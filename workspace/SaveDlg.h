// The save dialog over the database: the folder and name under which a text
// is stored. This unit is a plain stand-in (a folder box and a name) until
// the full dialog with its item list takes its place behind the same calls.
#pragma once

#include "platform/StringList.h"

#include <string>
#include <string_view>

namespace workspace {

// folderSpec: a folder ("Drafts"), or a folder followed by "only" to offer
// that folder alone. The key folder 0xFF name after OK, else empty.
std::string SaveStoredItem(std::string_view folderSpec, std::string_view proposedName);

// The same with exactly the given folders offered, the first in sorted order
// preselected.
std::string SaveStoredItemIn(const platform::TStringList& folders, std::string_view proposedName);

} // namespace workspace
