#include "core/Pack.h"

#include "core/FileManCheck.h"
#include "core/Version.h"
#include "core/Wiper.h"
#include "platform/DurableFile.h"
#include "platform/Events.h"
#include "platform/LockedFile.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <cerrno>
#include <exception>
#include <sys/stat.h>

namespace core {

namespace {

// Key paths hold at most 16 names; deeper nesting can only be a damaged
// file whose folders lead back into themselves.
constexpr int kMaxFolderDepth = 16;

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

bool Fail(std::string* error, std::string why)
{
    if (error && error->empty())
        *error = std::move(why);
    return false;
}

} // namespace

std::string PackTempName(const std::string& dbFile) { return dbFile + ".tmp"; }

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

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
        sa.st_ino == sb.st_ino;
}

int64_t SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

int64_t ModifiedOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void WipeOldCopy(const std::string& old)
{
    WipeFile(old, 10);
    platform::NoteDurableStep(platform::DurableStep::Wipe, old, !platform::PathTaken(old));
}

// A copy at the old copy's name from an earlier stop. When it is the
// database itself (a pack stopped between the link and the rename) only the
// name goes; wiping it would wipe the database.
bool DropOldCopy(const std::string& dbFile)
{
    const std::string old = OldCopyName(dbFile);
    if (!platform::PathTaken(old))
        return true;
    struct stat st {};
    if (::lstat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || SameFile(old, dbFile))
        return platform::RemoveFile(old) && platform::SyncDirectoryOf(old);
    WipeOldCopy(old);
    return !platform::PathTaken(old);
}

bool PackedCopyComplete(const std::string& packedFile)
{
    // Opening an empty file would give it a fresh header.
    if (SizeOf(packedFile) <= 0)
        return false;
    try {
        TFileManager manager(packedFile);
        return CheckDatabase(manager).empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::string OldCopyName(const std::string& dbFile) { return dbFile + ".wipe"; }

bool SwapPackedFile(const std::string& dbFile, const std::string& packedFile)
{
    if (!platform::FileExists(packedFile) || !platform::FileExists(dbFile))
        return false;
    const std::string old = OldCopyName(dbFile);
    if (!DropOldCopy(dbFile))
        return false;
    // The copy is on the disk before the database's name points at it.
    if (!platform::SyncFileData(packedFile))
        return false;
    // The old file keeps a second name while the copy takes the first one in
    // a single rename, so the name always holds a complete file.
    bool linked = platform::LinkFile(dbFile, old);
    if (!linked) {
        // Without hard links (FAT) the old file moves aside first; a stop
        // between the renames leaves the complete copy, which the next start
        // puts in place.
        if ((errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) || !platform::RenameFile(dbFile, old))
            return false;
    }
    if (!platform::RenameFile(packedFile, dbFile)) {
        if (linked)
            platform::RemoveFile(old);
        else
            platform::RenameFile(old, dbFile);
        return false;
    }
    // Until the directory holds the new name for sure, the old file stays; the
    // next start wipes it.
    if (platform::SyncDirectoryOf(dbFile))
        WipeOldCopy(old);
    return true;
}

void WipeDatabaseAside(const std::string& dbFile)
{
    const std::string old = OldCopyName(dbFile);
    if (DropOldCopy(dbFile) && platform::RenameFile(dbFile, old)) {
        platform::SyncDirectoryOf(old);
        WipeOldCopy(old);
        return;
    }
    // The name could not be freed first: wiped where it is.
    if (platform::PathTaken(dbFile))
        WipeFile(dbFile, 10);
}

void RecoverReplacedDatabase(const std::string& dbFile, const std::string& encryptedFile)
{
    const std::string packed = PackTempName(dbFile);
    // A packed copy older than the encrypted one was left beside a database
    // that secure mode has since encrypted and wiped: it is no longer the newest.
    if (SizeOf(dbFile) <= 0 && platform::FileExists(packed) &&
        !(platform::FileExists(encryptedFile) && ModifiedOf(encryptedFile) > ModifiedOf(packed))) {
        if (PackedCopyComplete(packed) && platform::RenameFile(packed, dbFile) && platform::SyncDirectoryOf(dbFile)) {
            platform::CoreMessageBox("The database file " + dbFile +
                                         " was missing after an interrupted packing.\n"
                                         "The packed copy " +
                                         packed + " has been put in its place.",
                                     kProductName);
        } else if (platform::PathTaken(packed)) {
            platform::CoreMessageBox("The database file " + dbFile + " is missing, and the copy " + packed +
                                         " that an interrupted packing left cannot be read whole.\n"
                                         "It has not been put in the database's place, and is left as it is.",
                                     kProductName);
        }
    }
    // An old copy is wiped only while another copy of the data exists.
    if (SizeOf(dbFile) > 0 || platform::FileExists(encryptedFile))
        DropOldCopy(dbFile);
}

} // namespace core
