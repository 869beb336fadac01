// The bytes of a stored message entry's name and the rules that read them:
// "yyyy-mm-dd hh:nn:ss->" or "<-", a direction mark, the status letter, then
// fields split by the field separator (address, subject, length). And the one
// rule for the name of a new or renamed message entry: it never lands on a
// name its folder already holds. A taken name moves on by one second
// ("yyyy-mm-dd hh:nn:ss" at its start) until it is free, as the queue does.
#pragma once

#include "core/Version.h"
#include "platform/StringList.h"

#include <functional>
#include <string>
#include <string_view>

namespace core {

inline constexpr char kEntryFieldSep = kFieldSeparator[0];
inline constexpr char kEntrySentMark = kOutgoingMark[0];
inline constexpr char kEntryReceivedMark = kIncomingMark[0];
// Where the direction mark stands in a name that has one.
inline constexpr size_t kEntryMarkIndex = 22;
// The status letter's index in an entry name (other code overwrites it).
inline constexpr int kEntryStatusIndex = 23;

bool IsDirectionMark(char c);
// True when the name has a direction mark in its place (a stored message's name).
bool HasDirectionMark(std::string_view entryName);
// True when the name's direction mark is the received one.
bool IsIncomingName(std::string_view entryName);
// True when a direction mark stands anywhere in the text.
bool HoldsDirectionMark(std::string_view text);

// The n-th (from 0) non-empty field of the name split at the field separator.
std::string EntryNameField(int n, std::string_view entryName);
// The name as a window caption shows it: the field separators and the one
// mark given as blanks, trimmed, and its last field (the length) cut off.
std::string EntryCaptionText(std::string_view entryName, char blankedMark);
// The name as the open dialog lists it: no mark and no status letter, a
// field separator as four blanks, the last field cut off.
std::string ShortQueueName(std::string_view entryName);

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

// Stores list in the folder at folderKey under FreeEntryName(name) of that
// folder, found in the folder's index within the one write; the database's
// code (DbNameTaken when no name is free). written gets the name chosen, or
// empty when the folder could not be read.
int WriteDbStringsUnderFreeName(std::string_view folderKey, std::string_view name, const platform::TStringList& list,
                                const std::string& fileName, std::string& written);

// True when the folder of the key holds the key's last name.
bool EntryPresent(std::string_view key, const std::string& fileName);

} // namespace core
