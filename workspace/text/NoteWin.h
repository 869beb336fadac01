// A note stored in the database, with its small Save / Save as / Delete menu.
#pragma once

#include "workspace/text/TextWin.h"

class QToolButton;

namespace workspace {

class TNoteWin : public TTextWin {
    Q_OBJECT

public:
    explicit TNoteWin(QWidget* owner = nullptr);

    QPushButton* SaveBtn() const { return saveBtn_; }
    QMenu* SaveMenu() const { return saveMenu_; }
    QAction* PopupSaveItem() const { return saveItem_; }
    QAction* PopupSaveasItem() const { return saveAsItem_; }
    QAction* PopupDeleteItem() const { return deleteItem_; }

    void SaveBtnClick();
    void SaveMenuPopup();
    void PopupDeleteItemClick();

private:
    QPushButton* saveBtn_ = nullptr;
    QMenu* saveMenu_ = nullptr;
    QAction* saveItem_ = nullptr;
    QAction* saveAsItem_ = nullptr;
    QAction* deleteItem_ = nullptr;
};

} // namespace workspace
