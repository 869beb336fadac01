// The mailbox picker: the destination of a transfer or copy.
#pragma once

#include "platform/StringList.h"

#include <QDialog>

#include <string>
#include <string_view>

class QListWidget;
class QPushButton;

namespace workspace {

class TPickBoxForm : public QDialog {
    Q_OBJECT

public:
    explicit TPickBoxForm(QWidget* owner);
    QListWidget* ListBox() const { return list_; }
    QPushButton* OkBtn() const { return ok_; }
    QPushButton* CancelBtn() const { return cancel_; }

private:
    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The mailboxes a picker offers: the stored ones and "outbox", sorted,
// without leaveOut (compared without regard to case).
platform::TStringList PickerMailboxes(std::string_view leaveOut);

// The mailbox chosen, or empty after Cancel or OK without a selection.
std::string SelectMailbox(std::string_view leaveOut);

} // namespace workspace
