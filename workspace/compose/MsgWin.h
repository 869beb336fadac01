// The compose window: a message or news article being written, its PGP
// toggles, and where it is stored (draft, template, default, mailbox).
#pragma once

#include "core/THeaderManager.h"
#include "workspace/text/TextWin.h"

#include <string>
#include <string_view>

class QAction;
class QMenu;
class QToolButton;

namespace workspace {

class TMessageWin : public TTextWin {
    Q_OBJECT

public:
    TMessageWin(const TStringList& lines, QWidget* owner, const std::string& entryName, const std::string& mailboxName);
    ~TMessageWin() override;

    std::string MailboxName;
    std::string RepliedKey;
    unsigned char SentFlag = 0;
    unsigned char FinalFormatted = 0;

    // The header manager over a copy of the editor's lines, taken now;
    // WriteBackHeaders puts the copy back with the modified flag kept.
    core::THeaderManager& Headers();
    void WriteBackHeaders();

    QToolButton* SaveBtn() const { return saveBtn_; }
    QToolButton* QueueBtn() const { return queueBtn_; }
    QToolButton* SaveMessageBtn() const { return saveMessageBtn_; }
    QToolButton* PGPencBtn() const { return pgpEncBtn_; }
    QToolButton* PGPsigBtn() const { return pgpSigBtn_; }
    QMenu* PopupSaveMenu() const { return saveMenu_; }
    QAction* SaveMenuItem(const char* name) const;
    bool Closing() const { return closing_; }

    bool ReadPgpHeader(TStringList& lines);
    bool WritePgpHeader(TStringList& lines) const;
    void UpdateCaption(bool placeCaret);
    void PlaceCaret();

    std::string DefaultName() override;
    bool QuerySave() override;
    bool SaveAs() override;
    bool Save() override;
    void FollowKey(const std::string& newKey) override;
    bool SaveAsTemplate();
    bool SaveAsDefaultMessage();
    bool SaveAsDefaultArticle();
    void LoadDefaultMessage();
    void LoadDefaultArticle();
    bool TransferTo(const std::string& mailbox);
    bool CopyTo(const std::string& mailbox);

    void PopupSaveMenuPopup();
    void PopupTransferItemClick();
    void PopupCopyMessageItemClick();
    void PopupDeleteItemClick();
    void SaveMessageBtnClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool SaveAsDefault(std::string_view key, bool article);
    void LoadDefault(std::string_view key, bool article);
    bool StoreInMailbox(const std::string& mailbox, bool move);
    void TidyForDefault();
    void SetEditorLines(const TStringList& lines, bool keepModified);
    void EnableSaveButton();
    // Reports a failed store; false.
    bool StoreFailed(const TStoreResult& result);

    core::THeaderManager headers_;
    TStringList headerLines_;
    QToolButton* saveBtn_ = nullptr;
    QToolButton* queueBtn_ = nullptr;
    QToolButton* saveMessageBtn_ = nullptr;
    QToolButton* pgpEncBtn_ = nullptr;
    QToolButton* pgpSigBtn_ = nullptr;
    QMenu* saveMenu_ = nullptr;
    bool closing_ = false;
};

// The caret position PlaceCaret picks in text joined with CR LF.
int CaretOffset(std::string_view text);

// Opens a stored mailbox message in a new compose window; false when a
// name is empty.
bool OpenStoredMessage(const std::string& mailbox, const std::string& entryName);

// A mailbox entry's status letter: 'N', ' ', 'R' or 'S'; 0 for a key
// outside "Mailboxes".
char GetEntryStatus(std::string_view key);
// Renames the entry with the letter at its 24th character (through
// RenameStoredEntry: never onto a taken name, and the open windows follow)
// and reloads the mailbox's open window; key becomes the new key. False
// outside "Mailboxes".
bool SetEntryStatus(std::string& key, char letter);
// The key's entry name read by core/EntryNames: a direction mark in its
// place, the received one.
bool HasDirectionMark(std::string_view key);
bool IsIncomingEntry(std::string_view key);

// A new compose window over the lines, set up as the main window's commands
// need it: kind 6 or 7 a draft or template under dbKey, 2 a new article.
QMdiSubWindow* OpenComposeWindow(const TStringList& lines, const std::string& entryName, const std::string& mailbox,
                                 const std::string& dbKey, int kind, bool modified);
bool IsComposeWindow(const QMdiSubWindow* child);
TMessageWin* AsComposeWindow(QMdiSubWindow* child);

// The compose window's commands the main window runs on the active child.
bool SaveAsTemplate(QMdiSubWindow* compose);
bool SaveAsDefaultMessage(QMdiSubWindow* compose);
bool SaveAsDefaultArticle(QMdiSubWindow* compose);
void PlaceCaret(QMdiSubWindow* compose);

// The outgoing road: queue (closing the window after success when close is
// set; the queue box shows then) and send.
bool QueueThisMessage(QMdiSubWindow* compose, bool close = true);
bool SendThisMessage(QMdiSubWindow* compose);

} // namespace workspace
