// The one rule for the name of a new or renamed message entry: it never lands
// on a name its folder already holds. A taken name moves on by one second
// ("yyyy-mm-dd hh:nn:ss" at its start) until it is free, as the queue does.
#pragma once

#include "platform/StringList.h"

#include <functional>
#include <string>
#include <string_view>

namespace core {

// The name with its leading date and time one second later; empty when it
// does not begin with "yyyy-mm-dd hh:nn:ss" or the year would pass 9999.
std::string NextSecondName(std::string_view name);

// The name itself when the folder's names do not hold it (compared as the
// database compares names), else the first later second they do not hold;
// empty when a taken name has no date to move on.
std::string FreeEntryName(const platform::TStringList& taken, std::string_view name);
// The same with the folder's lookup given as taken(name).
std::string FreeEntryName(std::string_view name, const std::function<bool(std::string_view)>& taken);

// The same over the names of the folder at folderKey in the file.
std::string FreeEntryNameIn(std::string_view folderKey, std::string_view name, const std::string& fileName);

// True when the folder of the key holds the key's last name.
bool EntryPresent(std::string_view key, const std::string& fileName);

} // namespace core
