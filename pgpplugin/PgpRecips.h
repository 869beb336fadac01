// The recipient chooser: the user's or the remailers' keys above, the
// recipients below, moved by drag and drop or double-click.
#pragma once

#include "platform/StringList.h"

#include <QDialog>
#include <QListWidget>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QHeaderView;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pgpplugin {

class TPgpDb;

// One user ID of one key, or an address no key was found for (bare).
struct TKeyLine {
    std::string userId;
    std::string keyIdText; // "0x" + 8 upper-case hex digits
    std::string fullKeyId; // 16 hex digits, what the library is given
    std::string algSize;   // "RSA 1024", "ERR 1234"
    std::string path;      // the keyring it came from
    bool bare = false;
    std::string unusable; // "revoked", "expired" or "" (TPgpKey::Unusable)

    // The fields joined by 0xAD, the form other code reads.
    std::string Text() const;
};

// The first user ID line of a key (keyIndex: which user ID).
TKeyLine FormatKeyLine(const class TPgpKey& key, int userIdIndex);
// What a list shows for a line: the user ID read as UTF-8 (Windows-1252 for
// bytes that are not), and "[revoked]" or "[expired]" after it.
QString ShownUserId(const TKeyLine& line);

// A list that takes drops only from its partner and moves the dropped item.
class TRecipList : public QListWidget {
    Q_OBJECT

public:
    explicit TRecipList(QWidget* parent);
    void SetPartner(TRecipList* partner) { partner_ = partner; }
    // Adds source's selected item here and deletes it there.
    void DropFrom(TRecipList* source);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool Accepts(QObject* source) const;
    TRecipList* partner_ = nullptr;
};

class TPgpRecipForm : public QDialog {
    Q_OBJECT

public:
    TPgpRecipForm(QWidget* owner);
    ~TPgpRecipForm() override;

    // The line a recipients address starts as: a key's, or the bare address.
    TKeyLine FindRecipientKey(const std::string& address) const;
    void FillKeyList();
    void AddItem(QListWidget* list, const TKeyLine& line);
    // Adds line to the recipients list, or refuses a key that cannot be
    // used with a box that says why; false when refused.
    bool AddRecipient(const TKeyLine& line);
    static TKeyLine LineOf(const QListWidgetItem* item);
    std::vector<TKeyLine> Recipients() const;

    void done(int result) override;

    TRecipList* KeyList = nullptr;
    QHeaderView* KeyHeader = nullptr;
    QLabel* NotFoundLabel = nullptr;
    TRecipList* RecipientList = nullptr;
    QHeaderView* RecipientHeader = nullptr;
    QGroupBox* OptionsBox = nullptr;
    QCheckBox* TextBox = nullptr;
    QCheckBox* WipeBox = nullptr;
    QCheckBox* Conventional = nullptr;
    QRadioButton* MyKeys = nullptr;
    QRadioButton* RemKeys = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QCheckBox* SortBox = nullptr;

private:
    void KeyListDblClick(QListWidgetItem* item);
    void RecipientListDblClick(QListWidgetItem* item);
    void ConventionalClick();

    std::unique_ptr<TPgpDb> userDb_;
    std::unique_ptr<TPgpDb> remailerDb_;
    std::vector<TKeyLine> keptRecipients_;
};

struct TChosen {
    bool conventional = false;
    std::vector<TKeyLine> keys; // found keys only, in list order
};

// addresses: the To: items. False on Cancel.
bool ChooseRecipients(const platform::TStringList& addresses, bool conventionalAllowed, TChosen& chosen,
                      QWidget* owner);

} // namespace pgpplugin
