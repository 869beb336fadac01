// Packing the main database: every record reachable from the top folder is
// copied into a fresh file, each folder's names in sorted order; the old file
// is wiped and replaced only after a complete copy.
#pragma once

#include "core/FileMan.h"

#include <functional>
#include <string>
#include <string_view>

namespace core {

inline constexpr int kPackFolderPauseMs = 200;

struct PackHooks {
    std::function<void(const std::string& label)> showLabel; // "..." + folder + "..."
    std::function<void()> pump;                              // null: pending events
    std::function<void(int ms)> pause;                       // null: a real pause
};

struct PackResult {
    bool ok = false;
    std::string error; // why the copy failed, for the box
};

// The packed copy's name beside the database file.
std::string PackTempName(const std::string& dbFile);

// Copies oldFile into newFile (created). Both stay open without sharing for
// the whole copy, so database work started from the pumped events fails.
// Never throws; on failure nothing of oldFile has changed.
PackResult DoPack(const std::string& oldFile, const std::string& newFile, const PackHooks& hooks);

// Copies the folder name of oldParent (the top folder when null) into
// newParent; false with the reason in *error on any read or write failure.
bool CopyIndex(std::string_view name, TFMindex* oldParent, TFMindex* newParent, TFileManager& oldFile,
               TFileManager& newFile, TDataBuf& buffer, const PackHooks& hooks, std::string* error, int depth = 0);

// The second name the old database file holds while the packed copy takes
// its place, and the plain database of secure mode while it is wiped.
std::string OldCopyName(const std::string& dbFile);

// After a complete copy: the copy synced, the old file linked to its old
// copy name, the copy renamed over dbFile, the directory synced, and only
// then the old file wiped through its second name. On failure dbFile is
// unchanged and the copy stays beside it. True when the copy took its place.
bool SwapPackedFile(const std::string& dbFile, const std::string& packedFile);

// Wipes the plain database of secure mode once its encrypted copy is safe:
// renamed to its old copy name first, the directory synced, and wiped
// there, so a stop during the wipe leaves no half-wiped file that the next
// start would open as the database.
void WipeDatabaseAside(const std::string& dbFile);

// At start-up, before the database is read: a missing or empty dbFile gets
// back a complete packed copy that an interrupted packing left (with a box),
// and an old copy left at OldCopyName is wiped (only its name goes when it
// is dbFile itself). encryptedFile is secure mode's copy.
void RecoverReplacedDatabase(const std::string& dbFile, const std::string& encryptedFile);

} // namespace core
