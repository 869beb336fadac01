/*
 * Gathers the blocks a database file uses, from the free-space list, the root block and the
 * records reached by walking down the folder tree, then sorts them and compares neighbours to find
 * shared bytes. Walker collects both the blocks and the fault texts. CheckDatabase looks for
 * overlaps only afterwards, among whatever was gathered, even when a DbFileError ended the walk
 * early.
 */
#include "core/FileManCheck.h"

#include <algorithm>
#include <tuple>

#include "core/DbPath.h"
#include "core/FMindex.h"

namespace core {

namespace {

// A block as the allocator counts it: the 4 bytes before the payload belong to it.
struct Block {
    int32_t start;
    int32_t size;
    std::string what;
};

std::string Shown(const std::string& path) { return path.empty() ? "the top folder" : "\"" + path + "\""; }

class Walker {
public:
    explicit Walker(TFileManager& manager) : manager_(manager) {}

    // Adds the record's block; false when it cannot be one.
    bool Note(int32_t offset, const std::string& path)
    {
        int32_t payload = 0;
        bool fits = false;
        try {
            fits = manager_.PayloadFits(offset, 12, &payload);
        } catch (const platform::DbFileError&) {
            // Caught here so that the walk goes on with the next name; further up it would end the
            // whole walk.
            faults.push_back("the free-space list holds the record of " + Shown(path));
            return false;
        }
        if (!fits) {
            faults.push_back("the record of " + Shown(path) + " at " + std::to_string(offset) +
                             " is no block of the used space");
            return false;
        }
        // Offsets point at the payload, 4 bytes into the block: a record at 50 with a 20-byte
        // payload gives start 46 and size 24.
        blocks.push_back({offset - 4, payload + 4, Shown(path)});
        return true;
    }

    // Goes down one level per call. The depth limit also ends a tree whose folders point back at
    // each other; a record reached twice is listed twice and so overlaps itself.
    void Walk(TFMindex& folder, const std::string& path, size_t depth)
    {
        for (int i = 0; i < folder.Count(); ++i) {
            const std::string name = folder.Name(i);
            const std::string inner = path.empty() ? name : path + "/" + name;
            const int32_t offset = folder.Offset(i);
            // Note runs before the duplicate-name test below, so the block of a shadowed record is
            // still compared with the others.
            if (offset == -1 || !Note(offset, inner))
                continue;
            const int type = folder.RecordType(name);
            if (folder.IndexOf(name) != i)
                continue; // a later duplicate name is never looked up
            if (type == RecordFolder && depth + 1 < MaxKeyNames) {
                TFMindex child(manager_, &folder, name);
                if (!child.Loaded() || manager_.ErrorCode() != DbOk) {
                    faults.push_back("the folder " + Shown(inner) + " cannot be read");
                    continue;
                }
                Walk(child, inner, depth + 1);
            } else if (type == RecordEntry) {
                TDataBuf data;
                if (!folder.ReadFolderEntry(name, &data) || manager_.ErrorCode() != DbOk)
                    faults.push_back("the entry " + Shown(inner) + " cannot be read");
            } else {
                // Reached by unknown types and by folders nested too deep to open.
                faults.push_back("the record of " + Shown(inner) + " has type " + std::to_string(type));
            }
        }
    }

    std::vector<Block> blocks;
    std::vector<std::string> faults;

private:
    TFileManager& manager_;
};

} // namespace

std::vector<std::string> CheckDatabase(TFileManager& manager)
{
    TFileManager::TOperation operation(manager);
    Walker walker(manager);
    try {
        const TFreeList& free = manager.FreeList();
        for (int i = 0; i < free.Count(); ++i)
            walker.blocks.push_back({free.Start(i), free.Size(i), "a free block"});
        if (manager.RootOffset() != -1) {
            walker.blocks.push_back({manager.RootOffset() - 4, 8, "the root block"});
            TFMindex top(manager, nullptr, "");
            if (!top.Loaded() || manager.ErrorCode() != DbOk)
                walker.faults.push_back("the top folder cannot be read");
            else if (top.OwnOffset() == -1 || walker.Note(top.OwnOffset(), ""))
                walker.Walk(top, "", 0);
        }
    } catch (const platform::DbFileError& e) {
        walker.faults.push_back(e.what());
    }
    // In this order any overlap shows up between some pair of neighbours: a block at 46 of size 24
    // ends at 70, past one starting at 60.
    std::sort(walker.blocks.begin(), walker.blocks.end(),
              [](const Block& a, const Block& b) { return std::tie(a.start, a.size) < std::tie(b.start, b.size); });
    for (size_t i = 0; i < walker.blocks.size(); ++i) {
        const Block& b = walker.blocks[i];
        if (b.start < FirstBlockOffset || int64_t(b.start) + b.size > manager.EndOfUsedSpace())
            walker.faults.push_back(b.what + " lies outside the used space");
        if (i > 0) {
            const Block& a = walker.blocks[i - 1];
            if (int64_t(a.start) + a.size > b.start)
                walker.faults.push_back(a.what + " and " + b.what + " share bytes at " + std::to_string(b.start));
        }
    }
    operation.Finish();
    return walker.faults;
}

} // namespace core
