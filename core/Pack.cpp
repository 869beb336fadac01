#include "core/Pack.h"

#include "core/Wiper.h"
#include "platform/Events.h"
#include "platform/LockedFile.h"
#include "platform/PrivateFile.h"

#include <exception>
#include <sys/stat.h>

namespace core {

namespace {

// Key paths hold at most 16 names; deeper nesting can only be a damaged
// file whose folders lead back into themselves.
constexpr int kMaxFolderDepth = 16;

std::string Quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

bool Fail(std::string* error, std::string why)
{
    if (error && error->empty())
        *error = std::move(why);
    return false;
}

} // namespace

std::string PackTempName(const std::string& dbFile)
{
    return dbFile + ".tmp";
}

bool CopyIndex(std::string_view name, TFMindex* oldParent, TFMindex* newParent, TFileManager& oldFile,
               TFileManager& newFile, TDataBuf& buffer, const PackHooks& hooks, std::string* error, int depth)
{
    if (depth > kMaxFolderDepth)
        return Fail(error, "the folders are nested too deeply");
    if (hooks.showLabel)
        hooks.showLabel("..." + std::string(name) + "...");
    if (hooks.pump)
        hooks.pump();
    else
        platform::ProcessPendingEvents();
    if (hooks.pause)
        hooks.pause(kPackFolderPauseMs);
    else
        platform::Pause(kPackFolderPauseMs);

    const std::string folderName = name.empty() ? std::string("the top folder") : "the folder " + Quoted(name);
    TFMindex oldFolder(oldFile, oldParent, name);
    if (!oldFolder.Loaded() || oldFile.ErrorCode() != DbOk)
        return Fail(error, folderName + " cannot be read");
    TFMindex newFolder(newFile, newParent, name);
    if (!newFolder.Loaded() || newFile.ErrorCode() != DbOk)
        return Fail(error, "the new file cannot be written");

    // Sorted in memory only; the old file is never written.
    oldFolder.Sort();
    for (int i = 0; i < oldFolder.Count(); ++i) {
        const std::string item = oldFolder.Name(i);
        if (oldFolder.Offset(i) == -1)
            continue; // a name without a record is dropped
        const int type = oldFolder.RecordType(item);
        if (type == -1)
            return Fail(error, "the record of " + Quoted(item) + " is damaged");
        if (type == RecordFolder) {
            if (!CopyIndex(item, &oldFolder, &newFolder, oldFile, newFile, buffer, hooks, error, depth + 1))
                return false;
            continue;
        }
        if (!oldFolder.ReadFolderEntry(item, &buffer))
            return Fail(error, "the entry " + Quoted(item) + " cannot be read");
        if (newFolder.WriteFolderEntry(item, &buffer, false) == -1 || newFile.ErrorCode() != DbOk)
            return Fail(error, "the new file cannot be written");
    }
    if (newFolder.SaveFolder() == -1 || newFile.ErrorCode() != DbOk)
        return Fail(error, "the new file cannot be written");
    return true;
}

PackResult DoPack(const std::string& oldFile, const std::string& newFile, const PackHooks& hooks)
{
    PackResult result;
    // Copying into a leftover copy would mix old records into the new file.
    if (platform::PathTaken(newFile)) {
        result.error = newFile + " is in the way";
        return result;
    }
    try {
        TFileManager oldManager(oldFile);
        TFileManager newManager(newFile);
        {
            // The first error code of either file stays visible to the end.
            TFileManager::TOperation oldScope(oldManager);
            TFileManager::TOperation newScope(newManager);
            TDataBuf buffer;
            result.ok = CopyIndex("", nullptr, nullptr, oldManager, newManager, buffer, hooks, &result.error);
            const int newCode = newScope.Finish(); // the copy is written to the new file here
            if (result.ok && (oldManager.ErrorCode() != DbOk || newCode != DbOk)) {
                result.ok = false;
                result.error = oldManager.ErrorCode() != DbOk ? oldFile + " cannot be read"
                                                              : "the new file cannot be written";
            }
        }
        // newManager closes before oldManager.
    } catch (const platform::DbFileError& e) {
        result.ok = false;
        result.error = e.what();
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

bool SwapPackedFile(const std::string& dbFile, const std::string& packedFile)
{
    if (!platform::PathTaken(packedFile) || !platform::PathTaken(dbFile))
        return false;
    // rename() would replace the old file unwiped: wipe it, then move the
    // copy only into a name that is free.
    if (WipeFile(dbFile, 10) != 1 || platform::PathTaken(dbFile))
        return false;
    return RenameNoReplace(packedFile, dbFile);
}

} // namespace core
