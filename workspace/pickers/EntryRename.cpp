#include "workspace/pickers/EntryRename.h"

#include "core/FileManBlocks.h"
#include "workspace/face/MainFace.h"
#include "workspace/store/MailboxStore.h"

namespace workspace {

int RenameStoredEntry(std::string& key, const std::string& newName)
{
    const std::string oldKey = key;
    const int code = RenameEntryInStore(key, newName);
    if (code == core::DbOk)
        TellStoredEntryMoved(oldKey, key);
    return code;
}

} // namespace workspace
