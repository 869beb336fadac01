// The open dialog over the database's folders: it browses one folder at a
// time, picks an item by name, and deletes or renames items. The save
// dialog and the Mailboxes dialog are built on it.
#pragma once

#include "core/EntryNames.h"
#include "platform/StringList.h"

#include <QDialog>
#include <QListWidget>

#include <string>
#include <string_view>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace workspace {

// The caption word for a folder's items ("Draft" for "Drafts"), or empty.
std::string KindName(std::string_view folder);
// A queued message's entry name as the list shows it (kept with the entry names).
using core::ShortQueueName;

// The list: names that flow down in a fixed number of columns.
class TDbListBox : public QListWidget {
    Q_OBJECT

public:
    explicit TDbListBox(QWidget* parent);
    void SetColumns(int columns);
    int Columns() const { return columns_; }
    // Stored bytes of an item (the text the widget shows is their mapping).
    static std::string Raw(const QListWidgetItem* item);
    void AddRaw(const std::string& name);
    std::vector<std::string> SelectedNames() const;
    int SelectedCount() const { return int(selectedItems().size()); }
    // Shortened queue names when set.
    bool shortNames = false;
    // The item's text as the list draws it.
    std::string Shown(const QListWidgetItem* item) const;
    // What the widest item's text needs, margins included.
    int ShownWidth() const;
    // The cells: the width split in columns; one column as wide as its
    // widest item (the list then scrolls sideways).
    void UpdateGrid();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columns_ = 3;
};

class TOpenForm : public QDialog {
    Q_OBJECT

public:
    TOpenForm(QWidget* owner, std::string_view prefix, const char* okCaption);

    // The look-in box's items (sorted here) and the one selected.
    void SetLookIn(std::vector<std::string> folders, std::string_view selected);
    std::string Folder() const;
    // The name box's text as typed.
    std::string ChosenName() const;

    QComboBox* LookInBox() const { return lookIn_; }
    TDbListBox* ListBox() const { return list_; }
    QLineEdit* Name() const { return name_; }
    QPushButton* OkBtn() const { return ok_; }
    QPushButton* CancelBtn() const { return cancel_; }
    QMenu* PopupMenu() const { return popup_; }
    QAction* PopDeleteItems() const { return popDelete_; }
    QAction* PopRenameItem() const { return popRename_; }

    // A log: one folder, fixed font, the last five items on top, no popup.
    void SetLogMode();
    bool LogMode() const { return logMode_; }

    virtual void FillList();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // The close checks of the dialog (result: Accepted or Rejected); true closes.
    virtual bool CloseQuery(int& result);
    virtual void PopupOpening();
    virtual void DeleteClick();
    virtual void RenameClick();
    void ListClicked();
    void SendQueueMessage();
    // Fills the list from names, sorted, the first current.
    void FillNames(platform::TStringList names);

    std::string prefix_;

private:
    QComboBox* lookIn_ = nullptr;
    TDbListBox* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* popDelete_ = nullptr;
    QAction* popRename_ = nullptr;
    bool logMode_ = false;
};

// Runs the open dialog for folder. After OK: true, folder is the look-in
// folder, name the name as typed and lines the stored text. After Cancel:
// false, name empty and lines untouched.
bool OpenStoredItem(std::string& folder, std::string& name, platform::TStringList& lines);

} // namespace workspace
