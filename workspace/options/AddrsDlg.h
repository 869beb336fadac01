// The address book: one list of free-text addresses in the main database,
// picked from for a compose window's header or edited as a whole.
#pragma once

#include "platform/StringList.h"

#include <QDialog>
#include <string_view>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabBar;
class QWidget;

namespace workspace {

class TTextEditor;

// The name of the address book's only list, and the caption of its tab.
inline constexpr std::string_view kAddressBookGeneral = "General";

// Runs the address book over the main window: mode 2 picks from the list,
// mode 3 edits it directly. On OK, lines gets the header lines of the picked
// addresses; true when it holds any.
bool PickAddresses(int mode, platform::TStringList& lines);

// The header lines for addresses: the first after prefix, the others after
// one blank, every one but the last followed by a comma.
platform::TStringList AddressHeaderLines(const platform::TStringList& addresses, std::string_view prefix);

class TAddressDlg : public QDialog {
    Q_OBJECT

public:
    explicit TAddressDlg(QWidget* owner);

    // Modes: 2 the list, 1 editing the list ("Done"), 3 editing directly.
    // Mode 2 after mode 1 takes the edits and stores them when done says
    // so; false when they could not be stored, and mode 1 stays.
    bool SetMode(int mode, bool done = false);
    int Mode() const { return mode_; }

    void EditBtnClick();
    void OkBtnClick();
    void AddrsListDblClick();
    void CancelBtnClick();

    // The header lines of the selected addresses, in list order.
    platform::TStringList PickedLines() const;

protected:
    // Escape presses Cancel, so its question is asked.
    void keyPressEvent(QKeyEvent* event) override;
    // The close box ends with Cancel and stores nothing.
    void reject() override { done(2); }

private:
    platform::TStringList Items() const;
    void SetItems(const platform::TStringList& items);
    // The editor's typed lines; false when its text cannot be stored.
    bool EditorLines(platform::TStringList& lines);
    // Stores the list; false (after a box) when the store failed. An entry
    // that could not be read is left alone, after a box, and true.
    bool StoreList(const platform::TStringList& lines);

    QWidget* tabControl_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QWidget* panel_ = nullptr;
    QListWidget* list_ = nullptr;
    TTextEditor* editor_ = nullptr;
    QGroupBox* group_ = nullptr;
    QRadioButton* toBtn_ = nullptr;
    QRadioButton* ccBtn_ = nullptr;
    QRadioButton* bccBtn_ = nullptr;
    QPushButton* editBtn_ = nullptr;
    QLabel* selectHint_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    QRect listPanel_; // the panel beside the buttons while the list shows
    int mode_ = 0;
    bool readFailed_ = false;
};

} // namespace workspace
