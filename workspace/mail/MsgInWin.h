// The incoming-message window: one stored mailbox message, read-only, with a
// minimum or full header view, word wrap, edit mode, reply, conventional
// decryption, and the moves of the message between mailboxes.
#pragma once

#include "core/THeaderManager.h"
#include "workspace/text/TextWin.h"

#include <string>

class QAction;
class QCheckBox;
class QMenu;
class QToolButton;

namespace workspace {

// The view of a stored message: unchanged with showAll, else the minimum
// headers (Date, From, Comments, To, Cc, Subject), one empty line, the body.
TStringList FilterHeaderLines(const TStringList& stored, bool showAll);

// The text of a decryption job's result code; empty for codes it does not name.
std::string PgpErrorText(int code);

// The caption of a mailbox entry: the name with 0xAD and 0xA8 as blanks and
// its last field (the length) cut off.
std::string IncomingCaption(const std::string& mailbox, const std::string& entryName);

class TMessageInWin : public TTextWin {
    Q_OBJECT

public:
    TMessageInWin(const std::string& mailbox, QWidget* owner, const std::string& entryName);
    ~TMessageInWin() override;

    // 0: the minimum headers.
    unsigned char ShowAll = 0;
    core::THeaderManager Headers;
    std::string MailboxName;
    // The entry name the window opened; it never changes.
    std::string EntryName;

    bool QuerySave() override;
    bool SaveAs() override;
    bool Save() override;
    void FollowKey(const std::string& newKey) override;

    void PrepareView();
    // The view of the text stored under the window's key, into the editor.
    void FilterHeaders(bool showAll);
    void ReplyToMessage();
    void Decrypt();
    void TransferClick();
    void CopyClick();
    void DeleteClick();
    void HeadersBtnClick();
    void WordWrapClick();
    void EditBtnClick();

    QToolButton* SaveBtn() const { return saveBtn_; }
    QToolButton* ReplyBtn() const { return replyBtn_; }
    QToolButton* EditBtn() const { return editBtn_; }
    QToolButton* HeadersBtn() const { return headersBtn_; }
    QToolButton* PGPcdecBtn() const { return decBtn_; }
    QCheckBox* WordWrap() const { return wordWrap_; }
    QMenu* SaveMenu() const { return saveMenu_; }

private:
    // The read's code; -1 when the file could not be opened. Damage and an
    // open failure are reported.
    int ReadStored(TStringList& lines) const;
    TStringList StoredLines() const;
    void SetView(const TStringList& lines);
    // Transfer (move) or Copy into a mailbox the user picks.
    void StoreInMailbox(bool move);
    void GuardEditItems(const TEditItems& items);
    // True when the window's entry is still stored; else a box says so.
    bool StoredEntryPresent();

    TStringList headerLines_;
    bool editPushedHeaders_ = false;
    bool editHadWrap_ = false;
    QToolButton* saveBtn_ = nullptr;
    QToolButton* replyBtn_ = nullptr;
    QToolButton* editBtn_ = nullptr;
    QToolButton* headersBtn_ = nullptr;
    QToolButton* decBtn_ = nullptr;
    QWidget* wrapPanel_ = nullptr;
    QCheckBox* wordWrap_ = nullptr;
    QMenu* saveMenu_ = nullptr;
};

// Opens the incoming-message window over a stored entry; false when a name
// is empty.
bool OpenIncomingMessage(const std::string& mailbox, const std::string& entryName);

} // namespace workspace
