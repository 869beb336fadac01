/*
 * Shows a mailbox as a grid window and maintains the mailbox folders behind it in the main
 * database. A message is an entry of its mailbox's folder, and the grid cuts its date, sender and
 * subject cells out of the entry's name. Window commands pass the grid's selection flags and a
 * copy of its rows to the store functions, which change the folder in one store operation; the
 * grid is then reloaded. Row 0 of the grid is the title, so row r stands for folder item r - 1.
 * The cursor row of a mailbox outlives its window as a "name=row" line.
 */
#include "workspace/MBoxWin.h"

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FMindex.h"
#include "core/FileMan.h"
#include "core/GuiUtil.h"
#include "core/PlugIns.h"
#include "core/TConsoleApp.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "platform/PrivateFile.h"
#include "workspace/MsgInWin.h"
#include "workspace/MainMDI.h"
#include "workspace/MainMessages.h"
#include "workspace/MsgWin.h"
#include "workspace/NNameDlg.h"
#include "workspace/PicBoxDlg.h"

#include <functional>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sys/stat.h>

namespace workspace {

namespace {

const std::string& Db() { return core::MainDbFile(); }

bool DbFileExists() { return platform::PathTaken(Db()); }

std::string BoxKey(const std::string& name) { return std::string(core::kDbMailboxes) + core::KeySeparator + name; }

void DbTroubleBox(const std::exception& error)
{
    platform::CoreMessageBox(std::string("The database could not be opened: ") + error.what(),
                             core::kProductName, platform::MB_OK | platform::MB_ICONERROR);
}

// Reads and stores never throw here: lists are also kept from destructors.
platform::TStringList ReadLines(std::string_view key)
{
    platform::TStringList lines;
    try {
        core::ReadDbStrings(lines, key, Db());
    } catch (const std::exception& error) {
        // A list that was only partly read is emptied, so callers see either the whole list or
        // none of it.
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

// The hourglass while a bulk change runs.
struct TWaitCursor {
    // Qt stacks override cursors, so each one set must be matched by one restore; the destructor
    // does this on early returns and exceptions too.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Window updates held off, given back only by the one that took them.
struct TUpdateLock {
    // With nested locks the inner one finds updates already off, takes nothing and so leaves it to
    // the outer one to turn them on again.
    explicit TUpdateLock(QWidget* w) : widget(w), taken(w && w->updatesEnabled())
    {
        if (taken)
            widget->setUpdatesEnabled(false);
    }
    ~TUpdateLock()
    {
        if (taken && widget)
            widget->setUpdatesEnabled(true);
    }
    // A QPointer turns null when the widget is destroyed, so the destructor does not touch a
    // window that went away during the change.
    QPointer<QWidget> widget;
    bool taken;
};

// No flags means that every item is meant. Flags are counted by grid row, with the title at 0, so
// item 0 looks at flags[1]; an item beyond the end of the flags counts as not selected.
bool Flagged(const TRowFlags* flags, int item)
{
    if (!flags)
        return true;
    const size_t row = size_t(item) + 1;
    return row < flags->size() && (*flags)[row] != 0;
}

// The folder may have changed since the grid read its rows. An item counts only while the row that
// was shown for it still has the same name, so a stale selection cannot hit another message.
// Without rows there is no such check.
bool RowStillNames(const platform::TStringList* rows, int item, const std::string& name)
{
    return !rows || (item + 1 < rows->Count() && (*rows)[item + 1] == name);
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string Mid(std::string_view s, size_t from1, size_t count)
{
    // Positions start at 1: Mid(s, 3, 8) takes the third to the tenth character. A start of 0
    // wraps round to the largest size_t and gives empty text, as does a start past the end.
    return from1 - 1 < s.size() ? std::string(s.substr(from1 - 1, count)) : std::string();
}

bool HasMark(std::string_view entry)
{
    // The mark is the 23rd byte. The casts are needed because a plain char may be signed, and 0xA8
    // would then compare as a negative number.
    return entry.size() >= 23 && (static_cast<unsigned char>(entry[22]) == 0xA8
                                  || static_cast<unsigned char>(entry[22]) == 0xA9);
}

// A new mailbox is an empty folder record: the store takes messages into a
// folder only, never under an entry's name.
int StoreEmptyMailbox(const std::string& name)
{
    if (!core::IsStorableName(name))
        return core::DbWriteError;
    try {
        core::TFileManager manager(Db());
        core::TFileManager::TOperation operation(manager);
        core::TFMindex root(manager, nullptr, {});
        core::TFMindex boxes(manager, &root, core::kDbMailboxes);
        // Saving over a mailbox list that could not be read might lose the mailboxes in it, so
        // this stops before any write.
        if (!boxes.Loaded())
            return core::DbReadError;
        // An existing mailbox is left as it is, and the call still reports the operation's result.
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

core::THeaderManager& CellHeaders()
{
    // Cells are drawn often, so the fallback manager is made once, on first need, and then kept.
    if (core::THeaderManager* shared = core::SharedHeaderManager())
        return *shared;
    static core::THeaderManager own;
    return own;
}

} // namespace

// ---------------------------------------------------------------- store

TMailboxWin* FindMailboxWindow(std::string_view name)
{
    TMainForm* main = MainForm();
    if (!main || !main->MdiArea())
        return nullptr;
    // A closed window can stay in the list until Qt deletes it, so Closed() is asked as well.
    // Names are compared exactly, including case.
    for (QMdiSubWindow* child : main->MdiArea()->subWindowList())
        if (auto* box = qobject_cast<TMailboxWin*>(child); box && !box->Closed() && box->MailboxName() == name)
            return box;
    return nullptr;
}

TMailboxWin* OpenMailboxWindow(const std::string& name)
{
    if (name.empty())
        return nullptr;
    // A mailbox has at most one window open through here: a second request brings the first window
    // to the front and returns it.
    if (TMailboxWin* open = FindMailboxWindow(name)) {
        if (TMainForm* main = MainForm())
            main->MdiArea()->setActiveSubWindow(open);
        open->showNormal();
        return open;
    }
    auto* window = new TMailboxWin(name);
    if (TMainForm* main = MainForm())
        main->AddChild(window);
    else
        window->show();
    return window;
}

platform::TStringList MailboxNames() { return ReadLines(core::kDbMailboxes); }

bool MailboxExists(std::string_view name) { return MailboxNames().IndexOf(name) >= 0; }

std::string CreateMailbox(const std::string& name)
{
    // An empty name asks the user for one. The result is the mailbox to use, or empty text when
    // the user gave none or the store failed.
    const std::string chosen = name.empty() ? AskNewMailboxName() : name;
    if (chosen.empty())
        return {};
    // An empty entry over an existing mailbox would drop its messages.
    if (MailboxExists(chosen))
        return chosen;
    if (StoreEmptyMailbox(chosen) != core::DbOk)
        return {};
    AddToMailboxMenu(chosen);
    return chosen;
}

void DeleteMailbox(const std::string& name)
{
    if (MailboxExists(name)) {
        // The messages go first, because their blocks can be found only through the folder that
        // the next write drops.
        DeleteMailboxEntries(name);
        try {
            core::WriteDbStrings(BoxKey(name), nullptr, Db());
        } catch (const std::exception& error) {
            DbTroubleBox(error);
        }
    }
    // This must follow the removal above, since it drops the position lines of mailboxes that are
    // no longer listed. The menu entry goes even when there was no such mailbox.
    PruneMailboxPos();
    RemoveFromMailboxMenu(name);
}

namespace {

using TMailboxChange = std::function<int(core::TFileManager&, core::TFMindex& boxes, core::TFMindex& box)>;

// Runs one bulk change of a mailbox's folder as a single store operation:
// the change's count once the whole operation took effect, else 0.
int ChangeMailbox(const std::string& name, const TMailboxChange& change)
{
    // Opening a manager would create a missing file.
    if (!DbFileExists())
        return 0;
    // The manager, the operation and the folders are all local, so they are gone before a caller
    // updates any window.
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
        // The callback has to save the folders it alters; nothing is saved for it here.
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
    // Items are visited from last to first so that a delete does not shift those still to come.
    // Without flags and rows the whole mailbox is emptied.
    return ChangeMailbox(name, [&](core::TFileManager& manager, core::TFMindex&, core::TFMindex& box) {
        int deleted = 0;
        for (int i = box.Count() - 1; i >= 0; --i) {
            if (!Flagged(flags, i) || !RowStillNames(rows, i, box.Name(i)))
                continue;
            // The offset must be read before the item is deleted, as it is known only from there.
            manager.ReleaseBlock(box.Offset(i));
            box.Delete(i);
            ++deleted;
        }
        if (deleted > 0)
            box.SaveFolder();
        return deleted;
    });
}

int TransferMailboxEntries(const std::string& name, const TRowFlags* flags, const std::string& dest,
                           const platform::TStringList* rows)
{
    // A move into the same mailbox would open one folder twice and save two differing copies of
    // it.
    if (dest.empty() || platform::SameName(name, dest))
        return 0;
    std::vector<std::pair<std::string, std::string>> moves; // old name, name in dest
    const int moved =
        ChangeMailbox(name, [&](core::TFileManager& manager, core::TFMindex& boxes, core::TFMindex& source) {
            core::TFMindex target(manager, &boxes, dest);
            // A target that did not load ends the change before anything is taken from the source.
            if (!target.Loaded())
                return 0;
            int count = 0;
            for (int i = source.Count() - 1; i >= 0; --i) {
                if (!Flagged(flags, i) || !RowStillNames(rows, i, source.Name(i)))
                    continue;
                const std::string old = source.Name(i);
                // The test asks target as it stands in memory, with the entries moved so far, so
                // two messages of one transfer cannot end under the same name.
                const std::string free =
                    core::FreeEntryName(old, [&target](std::string_view n) { return target.IndexOf(n) >= 0; });
                if (free.empty())
                    continue; // no free name there: it stays where it is
                // Only the folder entry moves: the target takes over the offset of the stored
                // message, so no text is copied and, unlike in a delete, no block is released.
                target.Add(free, source.Offset(i));
                source.Delete(i);
                moves.emplace_back(old, free);
                ++count;
            }
            if (count > 0) {
                // Both folders are saved inside the one operation, so that a message does not end
                // up in both mailboxes or in neither.
                target.SaveFolder();
                source.SaveFolder();
            }
            return count;
        });
    // Open windows are redirected only after the operation took effect; after a failure moved is 0
    // and they keep their old keys, which are still right.
    if (moved > 0)
        for (const auto& [old, free] : moves)
            FollowStoredEntry(BoxKey(name) + core::KeySeparator + old, BoxKey(dest) + core::KeySeparator + free);
    return moved;
}

bool SameStoredKey(std::string_view a, std::string_view b)
{
    // Keys are compared name by name, so keys of different depth are never the same.
    const std::vector<std::string> x = core::SplitKey(a), y = core::SplitKey(b);
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!platform::SameName(x[i], y[i]))
            return false;
    return true;
}

namespace {

// key with oldKey's names at its start replaced by newKey's; empty when key
// is neither oldKey nor below it.
std::string Followed(std::string_view key, std::string_view oldKey, std::string_view newKey)
{
    // With names A, B, C as key, A, B as old key and A, D as new key the result is A, D, C. The
    // length test keeps the loop below within names, and a key that is shorter than the old one
    // cannot lie below it.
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

} // namespace

// The keys are taken by value, because a caller may pass a string that belongs to one of the
// windows, and FollowKey may change it while the loop still compares against it.
void FollowStoredEntry(std::string oldKey, std::string newKey)
{
    TMainForm* main = MainForm();
    if (!main || SameStoredKey(oldKey, newKey))
        return;
    for (QMdiSubWindow* child : main->MdiArea()->subWindowList()) {
        TTextWin* text = AsTextWin(child);
        if (!text)
            continue;
        if (const std::string key = Followed(text->DbKey, oldKey, newKey); !key.empty())
            text->FollowKey(key);
        // A compose window has a second key, that of the message it replies to, and either key can
        // be affected without the other.
        if (TMessageWin* compose = AsComposeWindow(child))
            if (const std::string key = Followed(compose->RepliedKey, oldKey, newKey); !key.empty())
                compose->RepliedKey = key;
    }
}

// On success key is changed to the new place; on failure it stays as it was. The stored name may
// differ from newName when that is taken, so callers should read it back from key. Unlike
// ReadLines, the database calls here are not guarded, so an exception reaches the caller.
int RenameStoredEntry(std::string& key, const std::string& newName)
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
    // The old key is kept apart because key is overwritten before the open windows are told of the
    // move.
    const std::string oldKey = key;
    const int code = core::RenameDbEntry(oldKey, free, Db());
    if (code != core::DbOk)
        return code;
    key = folder + core::KeySeparator + free;
    FollowStoredEntry(oldKey, key);
    return code;
}

void PruneMailboxPos()
{
    const platform::TStringList boxes = MailboxNames();
    platform::TStringList pos = ReadLines(core::kDbMailboxPos);
    bool changed = false;
    for (int i = pos.Count() - 1; i >= 0; --i) {
        // A line without "=" is taken whole as a name, since substr then runs to the end.
        const std::string name = pos[i].substr(0, pos[i].find('='));
        bool exists = false;
        for (int j = 0; j < boxes.Count() && !exists; ++j)
            exists = boxes[j] == name;
        if (!exists) {
            pos.Delete(i);
            changed = true;
        }
    }
    // The list is written back only after a change, which spares the database a write on most
    // calls with nothing to prune.
    if (changed)
        StoreLines(core::kDbMailboxPos, pos);
}

bool IsInMailboxMenu(std::string_view name) { return ReadLines(core::kDbMailboxMenu).IndexOf(name) >= 0; }

void AddToMailboxMenu(const std::string& name)
{
    platform::TStringList menu = ReadLines(core::kDbMailboxMenu);
    if (menu.IndexOf(name) < 0) {
        menu.Add(name);
        StoreLines(core::kDbMailboxMenu, menu);
    }
    // The main window is told even when the name was listed already, so its menu is rebuilt in
    // either case.
    SendToMain(UM_MAILBOXMENU);
}

bool RemoveFromMailboxMenu(const std::string& name)
{
    platform::TStringList menu = ReadLines(core::kDbMailboxMenu);
    const int i = menu.IndexOf(name);
    // A name that is not listed causes neither a write nor a message to the main window.
    if (i < 0)
        return false;
    menu.Delete(i);
    StoreLines(core::kDbMailboxMenu, menu);
    SendToMain(UM_MAILBOXMENU);
    return true;
}

void RefreshMailboxWindow(TMailboxWin* window)
{
    if (window)
        window->Grid()->ReloadMailGrid();
}

void ShowNewMessages(QMdiSubWindow* mailboxWindow)
{
    auto* window = qobject_cast<TMailboxWin*>(mailboxWindow);
    if (!window)
        return;
    // The order matters: the reload brings in the new entries but also selects the remembered row,
    // so the selection is cleared before the new messages are looked for.
    window->Grid()->ReloadMailGrid();
    window->Grid()->ClearSelection();
    window->Grid()->SelectFirstNew();
}

int MailboxPos(std::string_view name)
{
    const platform::TStringList pos = ReadLines(core::kDbMailboxPos);
    for (int i = 0; i < pos.Count(); ++i) {
        const size_t eq = pos[i].find('=');
        if (eq == std::string::npos || !platform::SameName(std::string_view(pos[i]).substr(0, eq), name))
            continue;
        const std::string value = core::TrimText(std::string_view(pos[i]).substr(eq + 1));
        // At most nine digits are let through, so stoi cannot overflow: 999999999 still fits an
        // int. A bad value gives -1, the same as no line at all, and ClampRow turns that into the
        // first message.
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoi(value);
    }
    return -1;
}

void StoreMailboxPos(const std::string& name, int row)
{
    platform::TStringList pos = ReadLines(core::kDbMailboxPos);
    const std::string line = name + "=" + std::to_string(row);
    for (int i = 0; i < pos.Count(); ++i) {
        const size_t eq = pos[i].find('=');
        if (eq != std::string::npos && platform::SameName(std::string_view(pos[i]).substr(0, eq), name)) {
            // An unchanged position needs no write to the database.
            if (pos[i] == line)
                return;
            pos.SetString(i, line);
            StoreLines(core::kDbMailboxPos, pos);
            return;
        }
    }
    pos.Add(line);
    StoreLines(core::kDbMailboxPos, pos);
}

// ---------------------------------------------------------------- cells

std::string MailDateText(std::string_view e)
{
    if (e.empty())
        return {};
    const std::string hh = Mid(e, 12, 2);
    int hour = 0;
    // Both characters must be digits before stoi sees them, since it throws on other text;
    // otherwise the hour stays 0.
    if (hh.size() == 2 && std::isdigit(static_cast<unsigned char>(hh[0]))
        && std::isdigit(static_cast<unsigned char>(hh[1])))
        hour = std::stoi(hh);
    std::string suffix = "am";
    // Hours above 12 are shown as afternoon: "14" and "05" become "02:05 pm".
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
    // Entry names come in two forms. Marked ones separate their parts with byte 0xAD and may hold
    // a full address, which is cut down here; in the others blanks separate the parts, and the
    // sender is field 3 counted from 0.
    if (HasMark(e))
        return CellHeaders().ExtractAddress(core::NthField(1, e, "\xAD", ""));
    return core::NthField(3, e, " ", "");
}

std::string MailSubjectText(std::string_view e, bool pop3)
{
    if (e.empty())
        return {};
    if (HasMark(e))
        return core::NthField(2, e, "\xAD", "");
    size_t at = 0;
    // Each blank counts, even two in a row. Without the status column, "a b c d rest of it" loses
    // four and gives "rest of it". The subject may hold blanks itself, so it is taken as the
    // remainder, up to 256 bytes, and not as a field.
    for (int blanks = pop3 ? 5 : 4; blanks > 0; --blanks) {
        at = e.find(' ', at);
        if (at == std::string_view::npos)
            return {};
        ++at;
    }
    return std::string(e.substr(at, 256));
}

// ---------------------------------------------------------------- selection

void TMailSelection::Reset(int rows)
{
    // The title row is there even in an empty mailbox, so flags has at least one element and row 0
    // can be indexed.
    rowCount = std::max(1, rows);
    flags.assign(size_t(rowCount), 0);
    current = std::min(current, LastRow());
    anchor = std::min(anchor, LastRow());
}

int TMailSelection::ClampRow(int row) const
{
    row = std::max(0, std::min(row, LastRow()));
    // Row 0 is the title and comes out only when there are no messages: with five messages -1
    // gives 1 and 9 gives 5, while an empty mailbox gives 0.
    if (row == 0 && rowCount > 1)
        row = 1;
    return row;
}

void TMailSelection::SelectRows(int row)
{
    // The range replaces the earlier selection, but the anchor's own flag is left alone. With
    // anchor 3 and row 5, rows 4 and 5 are selected, all others except 3 are cleared, and 3 stays
    // as it was.
    const int lo = std::min(anchor, row), hi = std::max(anchor, row);
    for (int r = 1; r < rowCount; ++r)
        if (r != anchor)
            flags[size_t(r)] = (r >= lo && r <= hi) ? 1 : 0;
}

void TMailSelection::SelectOnly(int row)
{
    std::fill(flags.begin(), flags.end(), 0);
    // The row is not checked here, so callers must pass one that lies within the flags.
    flags[size_t(row)] = 1;
    anchor = row;
}

int TMailSelection::ClearSelection()
{
    int n = 0;
    for (unsigned char& f : flags) {
        n += f ? 1 : 0;
        f = 0;
    }
    return n;
}

int TMailSelection::SelectedCount() const
{
    int n = 0;
    // Counting starts after the title, whose flag LoadMailGrid sets when the mailbox is empty;
    // such a mailbox must not look as if it had a selection.
    for (int r = 1; r < rowCount; ++r)
        n += flags[size_t(r)] ? 1 : 0;
    return n;
}

void TMailSelection::SelectAll()
{
    for (int r = 1; r < rowCount; ++r)
        flags[size_t(r)] = 1;
}

TMailSelection::KeyResult TMailSelection::Key(int key, bool shift, bool ctrl)
{
    (void)ctrl;
    // A key first picks a target row; the clamp and the selection below are shared by all the
    // moving keys.
    int target = current;
    switch (key) {
    case Qt::Key_Space:
        if (current > 0) {
            flags[size_t(current)] ^= 1;
            anchor = current;
        }
        return KeyResult::Changed;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyResult::Open;
    case Qt::Key_PageUp: target = current - visible - 1; break;
    case Qt::Key_PageDown: target = current + visible - 1; break;
    case Qt::Key_End: target = LastRow(); break;
    case Qt::Key_Home: target = 1; break;
    case Qt::Key_Left:
    case Qt::Key_Up: target = current - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Down: target = current + 1; break;
    default: return KeyResult::None;
    }
    target = ClampRow(target);
    // A key that leads nowhere changes nothing, so Home on row 1 keeps a selection of several
    // rows. Row 0 comes up only in an empty mailbox.
    if (target == current || target == 0)
        return KeyResult::None;
    // With shift the anchor stays put, so repeated steps widen or narrow one range; without it the
    // anchor moves along.
    if (shift)
        SelectRows(target);
    else
        SelectOnly(target);
    current = target;
    return KeyResult::Changed;
}

void TMailSelection::Press(int row, bool shift, bool ctrl)
{
    // The title and places outside the rows are ignored, which also keeps the flag index in range.
    if (row <= 0 || row > LastRow())
        return;
    current = row;
    // Shift is tested first, so shift with ctrl selects a range; ctrl alone toggles the row and
    // makes it the next anchor.
    if (shift) {
        SelectRows(row);
    } else if (ctrl) {
        flags[size_t(row)] ^= 1;
        anchor = row;
    } else {
        SelectOnly(row);
    }
}

// ---------------------------------------------------------------- grid

TMailGrid::TMailGrid(QWidget* owner, const std::string& mailbox) : QAbstractScrollArea(owner), mailbox_(mailbox)
{
    setObjectName("MailGrid");
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // pop3_ must be known before the widths are set, since it adds the status column in front, and
    // the widths must stand before LoadMailGrid, which sizes the scroll bars from them.
    pop3_ = core::Pop3PluginLoaded();
    fixed_ = pop3_ ? std::vector<int>{20, DateColumnWidth(font()), 180} : std::vector<int>{DateColumnWidth(font()), 180};
    // Without tracking, move events come only while a button is down, and the split cursor would
    // not show over a column edge.
    viewport()->setMouseTracking(true);
    LoadMailGrid();
}

int TMailGrid::DateColumnWidth(const QFont& font)
{
    // Digits may differ in width, so the widest one stands in for all of them, along with the
    // wider suffix and the wider arrow. No date text in the usual form is then cut off in this
    // font.
    const QFontMetrics fm(font);
    QChar digit = u'0';
    for (char16_t c = u'0'; c <= u'9'; ++c)
        if (fm.horizontalAdvance(QChar(c)) > fm.horizontalAdvance(digit))
            digit = QChar(c);
    const QString d2 = QString(2, digit);
    const QString suffix = fm.horizontalAdvance("am") >= fm.horizontalAdvance("pm") ? "am" : "pm";
    const QString arrow = fm.horizontalAdvance("<-") >= fm.horizontalAdvance("->") ? "<-" : "->";
    const QString widest = d2 + "-" + d2 + "-" + d2 + "  " + d2 + ":" + d2 + " " + suffix + "  " + arrow;
    // The cell's text starts 6 pixels in and ends 4 short of its right edge.
    return std::max(108, fm.horizontalAdvance(widest) + 10 + 2);
}

TMailGrid::~TMailGrid()
{
    // The database may be gone by now (secured at the main window's close).
    if (!posStored_ && DbFileExists())
        StorePos();
}

void TMailGrid::StorePos()
{
    // The flag is set even when nothing is written, so the destructor does not try again after the
    // window's close has stored the position.
    posStored_ = true;
    if (keepPos_ && !mailbox_.empty())
        StoreMailboxPos(mailbox_, sel_.current);
}

int TMailGrid::VisibleRows() const
{
    // A very low window still counts as one row, so paging and scrolling never work with zero or a
    // negative number.
    return std::max(1, (viewport()->height() - kHeaderHeight) / kRowHeight);
}

std::vector<int> TMailGrid::ColumnWidths() const
{
    std::vector<int> widths = fixed_;
    // The subject column is nearly as wide as the view itself, so it can fill the view when
    // scrolled fully right. Fixed widths of 108 and 180 in a view of 469 add up to 756 and leave a
    // scroll range of 287.
    widths.push_back(viewport()->width() - 1);
    return widths;
}

int TMailGrid::EdgeAt(const QPoint& at) const
{
    // Columns can be dragged only in the title row. An edge is caught within 3 pixels on either
    // side, with the horizontal scroll taken into account; the last column has no such edge.
    if (at.y() < 0 || at.y() >= kHeaderHeight)
        return -1;
    int x = -horizontalScrollBar()->value();
    for (size_t col = 0; col < fixed_.size(); ++col) {
        x += fixed_[col];
        if (std::abs(at.x() - x) <= 3)
            return int(col);
    }
    return -1;
}

void TMailGrid::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // The date column is measured again for the new font, unless the user has dragged a column;
    // after that the widths are left alone.
    if (event->type() == QEvent::FontChange && !widened_) {
        fixed_[pop3_ ? 1 : 0] = DateColumnWidth(font());
        UpdateScrollBars();
        viewport()->update();
    }
}

void TMailGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (drag_ >= 0) {
        // The width is worked out from the start of the drag, not step by step: 180 pressed at x
        // 300 is 200 at x 320. The edge thus meets the pointer again after it was held at the
        // minimum width.
        fixed_[size_t(drag_)] = std::max(kMinColumnWidth, dragFromWidth_ + at.x() - dragFromX_);
        widened_ = true;
        UpdateScrollBars();
        viewport()->update();
        return;
    }
    if (EdgeAt(at) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

void TMailGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        drag_ = -1;
}

void TMailGrid::LoadMailGrid()
{
    rows_ = ReadLines(BoxKey(mailbox_));
    // The title takes row 0 and shifts the messages by one, the offset that Flagged and
    // RowStillNames count on.
    rows_.Insert(0, std::string(core::kMailboxTitle));
    sel_.current = 0;
    sel_.anchor = 0;
    // Reset must come before ClampRow, which needs the new row count, and it clears all old flags.
    sel_.Reset(rows_.Count());
    sel_.visible = VisibleRows();
    const int remembered = sel_.ClampRow(MailboxPos(mailbox_));
    if (remembered != 0) {
        if (sel_.LastRow() <= sel_.visible)
            top_ = 1;
        else
            top_ = std::max(1, remembered - sel_.visible / 2);
    }
    sel_.flags[size_t(remembered)] = 1;
    sel_.anchor = remembered;
    SetTopRow(top_);
    sel_.current = remembered;
    UpdateScrollBars();
}

void TMailGrid::ReloadMailGrid()
{
    const int oldTop = top_;
    // LoadMailGrid reads the position back from the database, so the current row must be stored
    // first or the cursor would jump to an older place.
    StoreMailboxPos(mailbox_, sel_.current);
    LoadMailGrid();
    // The load centers the remembered row; this puts the view back where the user had it, if that
    // row still exists.
    if (oldTop >= 1 && oldTop <= sel_.LastRow())
        SetTopRow(oldTop);
    if (sel_.LastRow() <= VisibleRows())
        SetTopRow(1);
    viewport()->update();
}

int TMailGrid::ClearSelection()
{
    const int n = sel_.ClearSelection();
    viewport()->update();
    return n;
}

int TMailGrid::OpenSelected()
{
    // Opening a new message renames it and reloads this very list, so the
    // names are taken first.
    std::vector<std::string> names;
    for (int r = 1; r < rows_.Count(); ++r)
        if (sel_.flags[size_t(r)])
            names.push_back(rows_[r]);
    // The name is copied as well, so the loop does not read the grid's members while messages are
    // being opened.
    const std::string mailbox = mailbox_;
    int opened = 0;
    for (const std::string& entry : names) {
        const std::string key = BoxKey(mailbox) + core::KeySeparator + entry;
        const bool ok = IsIncomingEntry(key) ? OpenIncomingMessage(mailbox, entry) : OpenStoredMessage(mailbox, entry);
        opened += ok ? 1 : 0;
    }
    return opened;
}

int TMailGrid::SelectFirstNew()
{
    int row = sel_.LastRow();
    SetCurrent(row);
    // Walks up from the last row as long as the row above is new: with rows 4 to 6 of 6 new it
    // stops at 4. The last row itself is not tested, so it is selected even when nothing is new.
    while (row > 1 && GetEntryStatus(BoxKey(mailbox_) + core::KeySeparator + rows_[row - 1]) == 'N')
        --row;
    SetCurrent(row);
    sel_.flags[size_t(row)] = 1;
    viewport()->update();
    return row;
}

void TMailGrid::SelectAll()
{
    sel_.SelectAll();
    viewport()->update();
}

void TMailGrid::SetCurrent(int row)
{
    sel_.current = std::max(0, std::min(row, sel_.LastRow()));
    const int visible = VisibleRows();
    // The view scrolls just as far as needed: with 10 visible rows and row 1 on top, going to row
    // 15 puts row 6 on top.
    if (sel_.current >= 1 && sel_.current < top_)
        SetTopRow(sel_.current);
    else if (sel_.current >= top_ + visible)
        SetTopRow(sel_.current - visible + 1);
    viewport()->update();
}

void TMailGrid::SetTopRow(int row)
{
    // The last page stays full: 30 messages with 10 visible allow row 21 on top at most.
    const int maxTop = std::max(1, sel_.LastRow() - VisibleRows() + 1);
    top_ = std::max(1, std::min(row, maxTop));
    UpdateScrollBars();
    viewport()->update();
}

void TMailGrid::UpdateScrollBars()
{
    const int visible = VisibleRows();
    // While the bar is being set its signals are held back; otherwise a shrinking range could move
    // the value and scrollContentsBy would overwrite top_ before it is used below.
    const QSignalBlocker v(verticalScrollBar());
    verticalScrollBar()->setRange(0, std::max(0, sel_.LastRow() - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setValue(top_ - 1);
    int total = 0;
    for (int w : ColumnWidths())
        total += w;
    horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void TMailGrid::scrollContentsBy(int, int)
{
    // The bar counts from 0 and rows from 1. The deltas are not needed, because the whole view is
    // painted again and DrawRow reads the horizontal offset itself.
    top_ = verticalScrollBar()->value() + 1;
    viewport()->update();
}

void TMailGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    sel_.visible = VisibleRows();
    // A taller view can leave the old top row too far down, so it is passed through the limit
    // again.
    SetTopRow(top_);
}

int TMailGrid::RowAt(int y) const
{
    if (y < kHeaderHeight)
        return 0;
    // Three kinds of answer: 0 for the title, a message row, or -1 for the empty space below the
    // last one.
    const int row = top_ + (y - kHeaderHeight) / kRowHeight;
    return row <= sel_.LastRow() ? row : -1;
}

void TMailGrid::DrawRow(QPainter& p, int row, int y, const std::vector<int>& widths)
{
    const QPalette& pal = palette();
    const bool header = row == 0;
    const int height = header ? kHeaderHeight : kRowHeight;
    const std::string& entry = rows_[row];
    const bool selected = !header && sel_.flags[size_t(row)];
    int x = -horizontalScrollBar()->value();
    const std::string key = BoxKey(mailbox_) + core::KeySeparator + entry;
    for (size_t col = 0; col < widths.size(); ++col) {
        const QRect cell(x, y, widths[col], height);
        x += widths[col];
        // Without the status column the first column is the date, so kinds are shifted by one to
        // keep the same meaning in both layouts.
        const int kind = int(col) + (pop3_ ? 0 : 1); // 0 S, 1 Date, 2 Who, 3 Subject
        std::string text;
        if (header) {
            if (kind == 0)
                text = core::NthField(3, entry, " ", "").substr(0, 1);
            else
                text = core::NthField(kind - 1, entry, " ", "");
            p.fillRect(cell, pal.button());
            p.setPen(pal.light().color());
            p.drawLine(cell.topLeft(), cell.topRight());
            p.drawLine(cell.topLeft(), cell.bottomLeft());
            p.setPen(pal.dark().color());
            p.drawLine(cell.bottomLeft(), cell.bottomRight());
            p.drawLine(cell.topRight(), cell.bottomRight());
        } else {
            if (kind == 0)
                text = std::string(1, GetEntryStatus(key));
            else if (kind == 1)
                text = MailDateText(entry);
            else if (kind == 2)
                text = MailWhoText(entry);
            else
                text = MailSubjectText(entry, pop3_);
            p.fillRect(cell, selected ? pal.highlight() : pal.base());
        }
        QRect inner = cell.adjusted(1, 2, -1 - 3, -2);
        // New messages show a red dot in place of the letter; other states are drawn as their
        // letter.
        if (kind == 0 && !header && text == "N") {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::red);
            p.drawEllipse(QRect(inner.left() + 5, inner.top() + 3, 8, 8));
            p.restore();
        } else {
            // The clip keeps long text from running into the next column and must be undone before
            // the next cell is drawn.
            p.save();
            p.setClipRect(inner);
            p.setPen(header ? pal.buttonText().color() : selected ? pal.highlightedText().color() : pal.text().color());
            p.drawText(inner.adjusted(5, header ? 1 : 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       platform::ToWidgetText(text));
            p.restore();
        }
        // The current row gets a focus frame whether or not it is selected, since ctrl and the
        // space key can clear its flag.
        if (!header && row == sel_.current) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = cell.adjusted(0, 0, 1, 0);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
}

void TMailGrid::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().base());
    p.setFont(font());
    const std::vector<int> widths = ColumnWidths();
    DrawRow(p, 0, 0, widths);
    // One row more than fits is drawn, so that the partly visible row at the bottom is not left
    // blank.
    const int visible = VisibleRows() + 1;
    for (int i = 0; i < visible; ++i) {
        const int row = top_ + i;
        if (row > sel_.LastRow())
            break;
        DrawRow(p, row, kHeaderHeight + i * kRowHeight, widths);
    }
}

void TMailGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return; // the popup opens as usual; nothing moves
    // Edges are tested first because they lie in the title row, where a press would otherwise be
    // ignored.
    if (const int edge = EdgeAt(event->position().toPoint()); edge >= 0) {
        drag_ = edge;
        dragFromX_ = event->position().toPoint().x();
        dragFromWidth_ = fixed_[size_t(edge)];
        return;
    }
    const int row = RowAt(event->position().toPoint().y());
    if (row <= 0)
        return;
    sel_.Press(row, event->modifiers() & Qt::ShiftModifier,
               (event->modifiers() & Qt::ControlModifier) != 0);
    // Press has set the current row already; this call is for the scrolling and the repaint.
    SetCurrent(row);
}

void TMailGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair has already set the selection. With ctrl the second click counts
    // as a press of its own and toggles the row once more.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier)) {
        OpenSelected();
        return;
    }
    mousePressEvent(event);
}

void TMailGrid::keyPressEvent(QKeyEvent* event)
{
    // Page keys move by this number, so it is brought up to date before the key is handled.
    sel_.visible = VisibleRows();
    const auto result = sel_.Key(event->key(), event->modifiers() & Qt::ShiftModifier,
                                 (event->modifiers() & Qt::ControlModifier) != 0);
    if (result == TMailSelection::KeyResult::Open) {
        OpenSelected();
        return;
    }
    if (result == TMailSelection::KeyResult::Changed)
        SetCurrent(sel_.current);
}

// ---------------------------------------------------------------- window

TMailboxWin::TMailboxWin(const std::string& mailbox) : QMdiSubWindow(nullptr), mailbox_(mailbox)
{
    setObjectName("MailboxWin");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(platform::ToWidgetText(mailbox));
    setProperty("mailbox", QByteArray::fromStdString(mailbox));
    grid_ = new TMailGrid(this, mailbox);
    setWidget(grid_);
    resize(485, 300);

    popup_ = new QMenu(this);
    popup_->setObjectName("PopupMenu");
    menuItem_ = popup_->addAction("&Mailbox Menu");
    menuItem_->setObjectName("PopupMailboxMenuItem");
    menuItem_->setCheckable(true);
    popup_->addSeparator();
    openItem_ = popup_->addAction("&Open");
    openItem_->setObjectName("PopupOpenItem");
    deleteItem_ = popup_->addAction("&Delete...");
    deleteItem_->setObjectName("PopupDeleteItem");
    deleteItem_->setShortcut(QKeySequence(Qt::Key_Delete));
    deleteItem_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // An action in a closed popup does not react to its key; adding it to the grid makes Delete
    // work there, and its context keeps it from firing in other windows.
    grid_->addAction(deleteItem_);
    transferItem_ = popup_->addAction("&Transfer...");
    transferItem_->setObjectName("PopupTransferItem");
    popup_->addSeparator();
    QAction* deleteBox = popup_->addAction("Delete &Mailbox...");
    deleteBox->setObjectName("PopupDeleteMailboxItem");
    popup_->addSeparator();
    QAction* selectAll = popup_->addAction("Select &All");
    selectAll->setObjectName("PopSelectAllItem");

    const bool outbox = mailbox == "outbox";
    // The outbox is shown as checked and cannot be switched off, whatever the stored menu list
    // says.
    menuItem_->setChecked(outbox || IsInMailboxMenu(mailbox));
    menuItem_->setEnabled(!outbox);

    connect(menuItem_, &QAction::triggered, this, &TMailboxWin::MailboxMenuToggle);
    connect(openItem_, &QAction::triggered, this, [this] {
        TWaitCursor wait;
        grid_->OpenSelected();
    });
    connect(deleteItem_, &QAction::triggered, this, [this] {
        // The Delete key can get here without the popup having been opened, so the selection is
        // checked again.
        if (grid_->Selection().SelectedCount() > 0)
            DeleteSelectedClick();
    });
    connect(transferItem_, &QAction::triggered, this, &TMailboxWin::TransferSelectedClick);
    connect(deleteBox, &QAction::triggered, this, &TMailboxWin::DeleteMailboxClick);
    connect(selectAll, &QAction::triggered, grid_, &TMailGrid::SelectAll);
    connect(popup_, &QMenu::aboutToShow, this, &TMailboxWin::PopupOpening);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(grid_->mapToGlobal(at)); });

    editMenu_ = new QMenu("&Edit", this);
    editMenu_->setObjectName("EditMenu");
    QAction* undo = editMenu_->addAction("&Undo");
    editMenu_->addSeparator();
    QAction* cut = editMenu_->addAction("Cu&t");
    QAction* copy = editMenu_->addAction("&Copy");
    QAction* paste = editMenu_->addAction("&Paste");
    // A list of messages has no text to edit, so these items are there but disabled.
    for (QAction* a : {undo, cut, copy, paste})
        a->setEnabled(false);
    QAction* editSelectAll = editMenu_->addAction("Select &All");
    connect(editSelectAll, &QAction::triggered, grid_, &TMailGrid::SelectAll);
    if (TMainForm* main = MainForm())
        main->RegisterEditMenu(this, editMenu_, cut, copy, paste);
}

TMailboxWin::~TMailboxWin() = default;

void TMailboxWin::PopupOpening()
{
    // The states are worked out at each opening, since the selection and the stored menu list can
    // change in between.
    const bool any = grid_->Selection().SelectedCount() > 0;
    openItem_->setEnabled(any);
    deleteItem_->setEnabled(any);
    transferItem_->setEnabled(any);
    if (mailbox_ != "outbox")
        menuItem_->setChecked(IsInMailboxMenu(mailbox_));
}

void TMailboxWin::MailboxMenuToggle(bool checked)
{
    if (checked)
        AddToMailboxMenu(mailbox_);
    else
        RemoveFromMailboxMenu(mailbox_);
}

void TMailboxWin::DeleteSelectedClick()
{
    if (platform::ShowMessageBox("Delete selected message(s)!\n\nAre you sure?", "Delete Message",
                                 platform::MB_OKCANCEL, MainForm()) != platform::IDOK)
        return;
    TWaitCursor wait;
    TUpdateLock lock(this);
    // Flags and rows are copied together after the question is answered, so they describe the same
    // moment and RowStillNames can compare them with the folder.
    const TRowFlags flags = grid_->Selection().flags;
    const platform::TStringList rows = grid_->Rows();
    DeleteMailboxEntries(mailbox_, &flags, &rows);
    grid_->ReloadMailGrid();
}

void TMailboxWin::TransferSelectedClick()
{
    // This comes before the wait cursor, since the user still has to choose; an empty answer
    // leaves everything as it is.
    const std::string dest = SelectMailbox(mailbox_);
    if (dest.empty())
        return;
    TWaitCursor wait;
    TUpdateLock lock(this);
    const TRowFlags flags = grid_->Selection().flags;
    const platform::TStringList rows = grid_->Rows();
    TransferMailboxEntries(mailbox_, &flags, dest, &rows);
    grid_->ReloadMailGrid();
    // The destination may not be open; the lookup then gives null, which RefreshMailboxWindow
    // accepts.
    RefreshMailboxWindow(FindMailboxWindow(dest));
}

void TMailboxWin::DeleteMailboxClick()
{
    // Two questions must both be answered with OK before anything is deleted.
    if (platform::ShowMessageBox("Delete mailbox '" + mailbox_ + "' and contents!\n\nAre you sure?",
                                 "Delete Mailbox", platform::MB_OKCANCEL, MainForm()) != platform::IDOK)
        return;
    if (platform::ShowMessageBox("Mail in '" + mailbox_ + "' will be lost forever!", "Delete Mailbox",
                                 platform::MB_OKCANCEL, MainForm()) != platform::IDOK)
        return;
    {
        TWaitCursor wait;
        // The window's own position line must not come back when it closes.
        grid_->ForgetPos();
        PruneMailboxPos();
        DeleteMailbox(mailbox_);
        RemoveFromMailboxMenu(mailbox_);
    }
    // The block above has ended, so the hourglass is already gone when the window closes.
    close();
}

void TMailboxWin::closeEvent(QCloseEvent* event)
{
    // The position is stored now, while closing, and the destructor then leaves it alone. From
    // closed_ on, FindMailboxWindow passes this window over, so opening the mailbox again makes a
    // new one.
    grid_->StorePos();
    closed_ = true;
    QMdiSubWindow::closeEvent(event);
}

} // namespace workspace
