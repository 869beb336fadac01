// A stored entry renamed under the store's one name rule, with the open
// windows on it told.
#pragma once

#include <string>

namespace workspace {

// Renames the entry at key under the one name rule (core/EntryNames: a name
// its folder holds moves on by one second) and the open windows follow; key
// becomes the new key. The database's code, DbNameTaken when no name is free.
int RenameStoredEntry(std::string& key, const std::string& newName);

} // namespace workspace
