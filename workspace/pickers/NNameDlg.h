// The name prompt: the name of a new mailbox, or the new name of a mailbox
// or of a database item.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace workspace {

// The name box's text as stored bytes. A character outside the 8-bit table
// is refused with a box, a byte that cannot stand in a name (0xFF, CR, LF,
// NUL) with a beep; false then.
bool TakeStorableName(QLineEdit* box, std::string& name, QWidget* owner);

// The raw text of a widget, every character mapped (empty when one is not).
std::string WidgetBytes(const QString& text);

class TNewNameDlg : public QDialog {
    Q_OBJECT

public:
    enum Mode { Rename = 0, NewMailbox = 1 };

    explicit TNewNameDlg(QWidget* owner);

    Mode mode = Rename;
    std::string folderKey; // rename mode: the folder whose names must not repeat
    std::string oldName;   // rename mode

    QLineEdit* Name() const { return name_; }
    QLabel* PromptLabel() const { return label_; }
    QPushButton* OkBtn() const { return ok_; }
    QPushButton* CancelBtn() const { return cancel_; }
    std::string Text() const;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The new name of an item of folderKey, or empty after Cancel.
std::string AskNewName(std::string_view oldName, std::string_view caption, std::string_view folderKey);
// The name of a mailbox to create, or empty after Cancel.
std::string AskNewMailboxName();

} // namespace workspace
