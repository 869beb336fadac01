#include "workspace/store/MailboxStore.h"

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FMindex.h"
#include "core/FileMan.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/ByteText.h"
#include "platform/Names.h"
#include "platform/PrivateFile.h"

#include <cctype>
#include <exception>
#include <functional>

namespace workspace {

namespace {

const std::string& Db() { return core::MainDbFile(); }

void DbTroubleBox(const std::exception& error)
{
    platform::CoreMessageBox(std::string("The database could not be opened: ") + error.what(), core::kProductName,
                             platform::MB_OK | platform::MB_ICONERROR);
}

// Reads and stores never throw here: lists are also kept from destructors.
platform::TStringList ReadLines(std::string_view key)
{
    platform::TStringList lines;
    try {
        core::ReadDbStrings(lines, key, Db());
    } catch (const std::exception& error) {
        lines.Clear();
        DbTroubleBox(error);
    }
    return lines;
}

void StoreLines(std::string_view key, const platform::TStringList& lines)
{
    try {
        core::WriteDbStrings(key, &lines, Db());
    } catch (const std::exception& error) {
        DbTroubleBox(error);
    }
}

bool Flagged(const TRowFlags* flags, int item)
{
    if (!flags)
        return true;
    const size_t row = size_t(item) + 1;
    return row < flags->size() && (*flags)[row] != 0;
}

bool RowStillNames(const platform::TStringList* rows, int item, const std::string& name)
{
    return !rows || (item + 1 < rows->Count() && (*rows)[item + 1] == name);
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string Mid(std::string_view s, size_t from1, size_t count)
{
    return from1 - 1 < s.size() ? std::string(s.substr(from1 - 1, count)) : std::string();
}

core::THeaderManager& CellHeaders()
{
    if (core::THeaderManager* shared = core::SharedHeaderManager())
        return *shared;
    static core::THeaderManager own;
    return own;
}

} // namespace

std::string MailboxFolderKey(const std::string& name)
{
    return std::string(core::kDbMailboxes) + core::KeySeparator + name;
}

platform::TStringList MailboxEntries(const std::string& name)
{
    // Through the folders themselves, which the store keeps inflated while
    // the file is unchanged: a mailbox opened before is not inflated again.
    platform::TStringList lines;
    bool loaded = false;
    bool failed = false;
    if (name.empty() || !MainDbPresent())
        return ReadLines(MailboxFolderKey(name));
    try {
        core::TFileManager manager(Db(), false);
        core::TFileManager::TOperation operation(manager);
        core::TFMindex root(manager, nullptr, {});
        core::TFMindex boxes(manager, &root, core::kDbMailboxes);
        core::TFMindex box(manager, &boxes, name);
        failed = manager.ErrorCode() != core::DbOk;
        loaded = root.Loaded() && boxes.Loaded() && box.Loaded() && !failed;
        if (loaded)
            lines.SetText(box.Text());
    } catch (const std::exception&) {
        loaded = false;
    }
    // A folder that failed to read has said so as any read does, and is
    // empty; reading it again would say it twice. Anything else odd (no
    // such mailbox, a file that will not open) is read and reported as any
    // list is. (Separate returns: a conditional expression would copy all
    // the names.)
    if (loaded)
        return lines;
    if (failed)
        return {};
    return ReadLines(MailboxFolderKey(name));
}

bool MainDbPresent() { return platform::PathTaken(Db()); }

platform::TStringList MailboxNames() { return ReadLines(core::kDbMailboxes); }

bool MailboxExists(std::string_view name) { return MailboxNames().IndexOf(name) >= 0; }

int StoreEmptyMailbox(const std::string& name)
{
    if (!core::IsStorableName(name))
        return core::DbWriteError;
    try {
        core::TFileManager manager(Db());
        core::TFileManager::TOperation operation(manager);
        core::TFMindex root(manager, nullptr, {});
        core::TFMindex boxes(manager, &root, core::kDbMailboxes);
        if (!boxes.Loaded())
            return core::DbReadError;
        if (boxes.IndexOf(name) < 0) {
            core::TFMindex box(manager, &boxes, name);
            box.SaveFolder();
        }
        // The operation's writes take effect, or fail, only when it ends.
        return operation.Finish();
    } catch (const std::exception& error) {
        DbTroubleBox(error);
        return core::DbReadError;
    }
}

void DeleteMailboxRecord(const std::string& name)
{
    if (MailboxExists(name)) {
        DeleteMailboxEntries(name);
        try {
            core::WriteDbStrings(MailboxFolderKey(name), nullptr, Db());
        } catch (const std::exception& error) {
            DbTroubleBox(error);
        }
    }
    PruneMailboxPos();
}

namespace {

using TMailboxChange = std::function<int(core::TFileManager&, core::TFMindex& boxes, core::TFMindex& box)>;

// Runs one bulk change of a mailbox's folder as a single store operation:
// the change's count once the whole operation took effect, else 0.
int ChangeMailbox(const std::string& name, const TMailboxChange& change)
{
    // Opening a manager would create a missing file.
    if (!MainDbPresent())
        return 0;
    try {
        core::TFileManager manager(Db());
        core::TFileManager::TOperation operation(manager);
        core::TFMindex root(manager, nullptr, {});
        // Every folder of the change hangs under this one parent, so no
        // save loses another's new offset.
        core::TFMindex boxes(manager, &root, core::kDbMailboxes);
        // A folder that is not there is never saved into being.
        if (boxes.IndexOf(name) < 0)
            return 0;
        core::TFMindex box(manager, &boxes, name);
        if (!box.Loaded())
            return 0;
        const int changed = change(manager, boxes, box);
        // The operation's writes take effect, or fail, only when it ends.
        return operation.Finish() == core::DbOk ? changed : 0;
    } catch (const std::exception& error) {
        DbTroubleBox(error);
        return 0;
    }
}

} // namespace

int DeleteMailboxEntries(const std::string& name, const TRowFlags* flags, const platform::TStringList* rows)
{
    return ChangeMailbox(name, [&](core::TFileManager& manager, core::TFMindex&, core::TFMindex& box) {
        int deleted = 0;
        for (int i = box.Count() - 1; i >= 0; --i) {
            if (!Flagged(flags, i) || !RowStillNames(rows, i, box.Name(i)))
                continue;
            manager.ReleaseBlock(box.Offset(i));
            box.Delete(i);
            ++deleted;
        }
        if (deleted > 0)
            box.SaveFolder();
        return deleted;
    });
}

int MoveMailboxEntries(const std::string& name, const TRowFlags* flags, const std::string& dest,
                       const platform::TStringList* rows, TEntryMoves& moves)
{
    moves.clear();
    if (dest.empty() || platform::SameName(name, dest))
        return 0;
    std::vector<std::pair<std::string, std::string>> names; // old name, name in dest
    const int moved = ChangeMailbox(name,
                                    [&](core::TFileManager& manager, core::TFMindex& boxes, core::TFMindex& source) {
                                        core::TFMindex target(manager, &boxes, dest);
                                        if (!target.Loaded())
                                            return 0;
                                        int count = 0;
                                        for (int i = source.Count() - 1; i >= 0; --i) {
                                            if (!Flagged(flags, i) || !RowStillNames(rows, i, source.Name(i)))
                                                continue;
                                            const std::string old = source.Name(i);
                                            const std::string free = core::FreeEntryName(
                                                old, [&target](std::string_view n) { return target.IndexOf(n) >= 0; });
                                            if (free.empty())
                                                continue; // no free name there: it stays where it is
                                            target.Add(free, source.Offset(i));
                                            source.Delete(i);
                                            names.emplace_back(old, free);
                                            ++count;
                                        }
                                        if (count > 0) {
                                            target.SaveFolder();
                                            source.SaveFolder();
                                        }
                                        return count;
                                    });
    if (moved > 0)
        for (const auto& [old, free] : names)
            moves.emplace_back(MailboxFolderKey(name) + core::KeySeparator + old,
                               MailboxFolderKey(dest) + core::KeySeparator + free);
    return moved;
}

bool SameStoredKey(std::string_view a, std::string_view b)
{
    const std::vector<std::string> x = core::SplitKey(a), y = core::SplitKey(b);
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!platform::SameName(x[i], y[i]))
            return false;
    return true;
}

std::string FollowedKey(std::string_view key, std::string_view oldKey, std::string_view newKey)
{
    const std::vector<std::string> names = core::SplitKey(key), old = core::SplitKey(oldKey);
    if (old.empty() || names.size() < old.size())
        return {};
    for (size_t i = 0; i < old.size(); ++i)
        if (!platform::SameName(names[i], old[i]))
            return {};
    std::vector<std::string> moved = core::SplitKey(newKey);
    moved.insert(moved.end(), names.begin() + std::ptrdiff_t(old.size()), names.end());
    return core::JoinKey(moved);
}

int RenameEntryInStore(std::string& key, const std::string& newName)
{
    std::vector<std::string> names = core::SplitKey(key);
    if (names.empty())
        return core::DbOk;
    const std::string old = names.back();
    names.pop_back();
    const std::string folder = core::JoinKey(names);
    platform::TStringList taken;
    core::ReadDbStrings(taken, folder, Db());
    // The entry's own name is no obstacle: a rename may change only its case.
    if (const int own = taken.IndexOf(old); own >= 0)
        taken.Delete(own);
    const std::string free = core::FreeEntryName(taken, newName);
    if (free.empty())
        return core::DbNameTaken;
    const int code = core::RenameDbEntry(key, free, Db());
    if (code != core::DbOk)
        return code;
    key = folder + core::KeySeparator + free;
    return code;
}

void PruneMailboxPos()
{
    const platform::TStringList boxes = MailboxNames();
    platform::TStringList pos = ReadLines(core::kDbMailboxPos);
    bool changed = false;
    for (int i = pos.Count() - 1; i >= 0; --i) {
        const auto line = platform::SplitNameValue(pos[i]);
        const std::string name(line ? line->name : std::string_view(pos[i]));
        bool exists = false;
        for (int j = 0; j < boxes.Count() && !exists; ++j)
            exists = boxes[j] == name;
        if (!exists) {
            pos.Delete(i);
            changed = true;
        }
    }
    if (changed)
        StoreLines(core::kDbMailboxPos, pos);
}

bool IsInMailboxMenu(std::string_view name) { return ReadLines(core::kDbMailboxMenu).IndexOf(name) >= 0; }

void StoreMailboxMenuName(const std::string& name)
{
    platform::TStringList menu = ReadLines(core::kDbMailboxMenu);
    if (menu.IndexOf(name) < 0) {
        menu.Add(name);
        StoreLines(core::kDbMailboxMenu, menu);
    }
}

bool DropMailboxMenuName(const std::string& name)
{
    platform::TStringList menu = ReadLines(core::kDbMailboxMenu);
    const int i = menu.IndexOf(name);
    if (i < 0)
        return false;
    menu.Delete(i);
    StoreLines(core::kDbMailboxMenu, menu);
    return true;
}

int MailboxPos(std::string_view name)
{
    const std::string value = core::TrimText(ReadLines(core::kDbMailboxPos).Value(name));
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(value);
}

void StoreMailboxPos(const std::string& name, int row)
{
    platform::TStringList pos = ReadLines(core::kDbMailboxPos);
    const std::string line = name + "=" + std::to_string(row);
    const int i = pos.IndexOfName(name);
    if (i >= 0 && pos[i] == line)
        return;
    pos.SetValue(name, std::to_string(row));
    StoreLines(core::kDbMailboxPos, pos);
}

std::string MailDateText(std::string_view e)
{
    if (e.empty())
        return {};
    const std::string hh = Mid(e, 12, 2);
    int hour = 0;
    if (hh.size() == 2 && std::isdigit(static_cast<unsigned char>(hh[0])) &&
        std::isdigit(static_cast<unsigned char>(hh[1])))
        hour = std::stoi(hh);
    std::string suffix = "am";
    if (hour > 12) {
        suffix = "pm";
        hour -= 12;
    }
    return Mid(e, 3, 8) + "  " + TwoDigits(hour) + ":" + Mid(e, 15, 2) + " " + suffix + "  " + Mid(e, 21, 2);
}

std::string MailWhoText(std::string_view e)
{
    if (e.empty())
        return {};
    if (core::HasDirectionMark(e))
        return CellHeaders().ExtractAddress(core::EntryNameField(1, e));
    return platform::NthField(3, e, " ", "");
}

std::string MailSubjectText(std::string_view e, bool pop3)
{
    if (e.empty())
        return {};
    if (core::HasDirectionMark(e))
        return core::EntryNameField(2, e);
    size_t at = 0;
    for (int blanks = pop3 ? 5 : 4; blanks > 0; --blanks) {
        at = e.find(' ', at);
        if (at == std::string_view::npos)
            return {};
        ++at;
    }
    return std::string(e.substr(at, 256));
}

std::string MailTitleText(std::string_view title, int column)
{
    if (column == 0)
        return platform::NthField(3, title, " ", "").substr(0, 1);
    return platform::NthField(column - 1, title, " ", "");
}

} // namespace workspace
