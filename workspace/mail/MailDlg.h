// The Mailboxes dialog: every mailbox, created, opened, deleted and renamed.
#pragma once

#include "workspace/pickers/OpenDlg.h"

class QAction;

namespace workspace {

class TOMailboxForm : public TOpenForm {
    Q_OBJECT

public:
    explicit TOMailboxForm(QWidget* owner);

    void FillList() override;
    QAction* PopNewItem() const { return popNew_; }
    QAction* PopOpenItem() const { return popOpen_; }

    void NewClick();
    void OpenClick();
    void DeleteClick() override;
    void RenameClick() override;

protected:
    bool CloseQuery(int& result) override;
    void PopupOpening() override;

private:
    QAction* popNew_ = nullptr;
    QAction* popOpen_ = nullptr;
};

// After OK, a window for every selected mailbox; true when one opened.
bool RunMailboxesDialog();

} // namespace workspace
