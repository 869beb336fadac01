// The mailbox store: mailboxes are folders of "Mailboxes" in the main
// database. Their names, the entries deleted and moved, the names the
// mailbox menu lists, the remembered rows and the grid's cell texts. Bytes
// only: the windows that follow a change live in MBoxWin.
#pragma once

#include "platform/StringList.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workspace {

// One flag per row of a mailbox's list (row 0 the header).
using TRowFlags = std::vector<unsigned char>;
// Each moved entry's old key and new key.
using TEntryMoves = std::vector<std::pair<std::string, std::string>>;

// The key of the mailbox's folder.
std::string MailboxFolderKey(const std::string& name);
// The mailbox's entry names, in store order.
platform::TStringList MailboxEntries(const std::string& name);
// False once the main database file is gone (secured at the main window's close).
bool MainDbPresent();

// The names of "Mailboxes", in creation order.
platform::TStringList MailboxNames();
bool MailboxExists(std::string_view name);
// A new mailbox is an empty folder record: the store takes messages into a
// folder only, never under an entry's name. The database's code.
int StoreEmptyMailbox(const std::string& name);
// The mailbox's entries and its record gone, and "Mailbox Pos" pruned.
void DeleteMailboxRecord(const std::string& name);
// Every message, or those whose row is flagged (folder item i is row i + 1).
// rows (when given) are the list the flags belong to: an item whose name is
// no longer the row's is left alone. The number deleted.
int DeleteMailboxEntries(const std::string& name, const TRowFlags* flags = nullptr,
                         const platform::TStringList* rows = nullptr);
// Moves names with their records into dest, the last flagged first, each
// under a name dest does not hold; moves gets their old and new keys. The
// number moved.
int MoveMailboxEntries(const std::string& name, const TRowFlags* flags, const std::string& dest,
                       const platform::TStringList* rows, TEntryMoves& moves);
// Keys compare as the database finds names: without case, empty names skipped.
bool SameStoredKey(std::string_view a, std::string_view b);
// key with oldKey's names at its start replaced by newKey's; empty when key
// is neither oldKey nor below it.
std::string FollowedKey(std::string_view key, std::string_view oldKey, std::string_view newKey);
// Renames the entry at key under the one name rule (core/EntryNames: a name
// its folder holds moves on by one second); key becomes the new key. The
// database's code, DbNameTaken when no name is free.
int RenameEntryInStore(std::string& key, const std::string& newName);
void PruneMailboxPos();

// "Mailbox Menu": the mailboxes the main menu lists.
bool IsInMailboxMenu(std::string_view name);
void StoreMailboxMenuName(const std::string& name);
// False when the menu did not list it.
bool DropMailboxMenuName(const std::string& name);

// "Mailbox Pos": the remembered row (-1 when missing or not a number).
int MailboxPos(std::string_view name);
void StoreMailboxPos(const std::string& name, int row);

// The grid's cells of an entry name.
std::string MailDateText(std::string_view entry);
std::string MailWhoText(std::string_view entry);
std::string MailSubjectText(std::string_view entry, bool pop3);
// The header row's cell of a column (0 S, 1 Date, 2 Who, 3 Subject): the
// list's title entry holds the captions as fields.
std::string MailTitleText(std::string_view title, int column);

} // namespace workspace
