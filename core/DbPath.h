// The key-path interface: every operation opens the file, walks the key
// (names joined by the byte 0xFF), acts and closes the file again. Results
// are the error codes of the database (0 none, 1 write, 2 read, 3 seek, and
// 4 for a rename onto a taken name).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataBuf.h"
#include "platform/StringList.h"

namespace core {

class TFMindex;

constexpr char KeySeparator = '\xFF';
constexpr size_t MaxKeyNames = 16;

// The non-empty fields between 0xFF bytes.
std::vector<std::string> SplitKey(std::string_view key);
// Names joined with 0xFF.
std::string JoinKey(const std::vector<std::string>& names);
// True when a name can be stored in a folder: no NUL, CR, LF or 0xFF.
bool IsStorableName(std::string_view name);

// buffer null deletes the name (entry or folder). Creates a missing file.
int WriteDbEntry(std::string_view key, TDataBuf* buffer, const std::string& fileName);
// As WriteDbEntry into the folder at folderKey, under the name that choose
// gives from the folder as this same operation reads it, so no second walk
// is needed to learn which names it holds. An empty name writes nothing
// (DbNameTaken); written (when given) gets the name chosen, also when the
// write then failed.
int WriteDbEntryNamed(std::string_view folderKey, const std::function<std::string(const TFMindex&)>& choose,
                      TDataBuf* buffer, const std::string& fileName, std::string* written = nullptr);
// Creates nothing: a missing file reads as nothing stored.
int ReadDbEntry(std::string_view key, TDataBuf& buffer, const std::string& fileName);
int ReadDbStrings(platform::TStringList& list, std::string_view key, const std::string& fileName);
// list null deletes the name.
int WriteDbStrings(std::string_view key, const platform::TStringList* list, const std::string& fileName);
// As WriteDbEntry and WriteDbStrings, for data that held or holds a secret:
// the blocks given back are overwritten on disk after the commit (one more
// write and sync).
int WriteDbSecretEntry(std::string_view key, TDataBuf* buffer, const std::string& fileName);
int WriteDbSecretStrings(std::string_view key, const platform::TStringList* list, const std::string& fileName);
// True when data is stored; buffer (when given) gets it with its wipe flag set.
bool ReadDbBuf(std::string_view key, TDataBuf* buffer, const std::string& fileName);
// True when at least one line is stored.
bool ReadDbList(std::string_view key, platform::TStringList* list, const std::string& fileName);
// DbNameTaken, and nothing written, when another name of the folder equals
// the new one.
int RenameDbEntry(std::string_view key, std::string_view newName, const std::string& fileName);
// The key loses leading and trailing characters up to 32 first.
int RenameDbEntryTrimmed(std::string_view key, std::string_view newName, const std::string& fileName);

} // namespace core
