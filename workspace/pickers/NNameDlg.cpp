#include "workspace/pickers/NNameDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "workspace/face/MainFace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace workspace {

std::string WidgetBytes(const QString& text)
{
    std::string out;
    return platform::FromWidgetText(text, out) ? out : std::string();
}

bool TakeStorableName(QLineEdit* box, std::string& name, QWidget* owner)
{
    if (!core::AcceptStorableText(box->text(), owner))
        return false;
    std::string bytes;
    platform::FromWidgetText(box->text(), bytes);
    if (!core::IsStorableName(bytes)) {
        core::SoundBeep(0);
        return false;
    }
    name = bytes;
    return true;
}

TNewNameDlg::TNewNameDlg(QWidget* owner) : QDialog(owner)
{
    setObjectName("NewNameDlg");
    setWindowTitle("Rename Item");
    core::SetFixedDialogFlags(this);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel("Enter new &name:", this);
    label_->setObjectName("Label1");
    name_ = new QLineEdit(this);
    name_->setObjectName("Name");
    label_->setBuddy(name_);
    const core::TOkCancelRow buttons = core::MakeOkCancelRow(this);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    layout->addWidget(label_);
    layout->addWidget(name_);
    layout->addLayout(buttons.row);
    setFixedSize(300, 120);
    // Key preview: the separator byte is refused whichever control has the focus.
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(ok_), static_cast<QWidget*>(cancel_)})
        w->installEventFilter(this);
    installEventFilter(this);
}

std::string TNewNameDlg::Text() const { return WidgetBytes(name_->text()); }

bool TNewNameDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->text().contains(QChar(0xFF))) {
        core::SoundBeep(0);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TNewNameDlg::done(int result)
{
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    if (name_->text().isEmpty()) {
        core::SoundBeep(0);
        return;
    }
    std::string typed;
    if (!TakeStorableName(name_, typed, this))
        return;
    if (mode == NewMailbox) {
        platform::TStringList boxes;
        core::ReadDbStrings(boxes, core::kDbMailboxes, core::MainDbFile());
        if (boxes.IndexOf(typed) >= 0) {
            platform::ShowMessageBox("The mailbox \"" + typed + "\" already exists!", "Duplicate Name", platform::MB_OK,
                                     this);
            name_->clear();
            name_->setFocus();
            return;
        }
    } else if (typed != oldName) {
        platform::TStringList items;
        core::ReadDbStrings(items, folderKey, core::MainDbFile());
        for (int i = 0; i < items.Count(); ++i) {
            if (items[i] != oldName && platform::SameName(items[i], typed)) {
                platform::ShowMessageBox("The name \"" + typed + "\" already exists!", "Duplicate Name",
                                         platform::MB_OK, this);
                name_->setText(platform::ToWidgetText(oldName));
                name_->selectAll();
                name_->setFocus();
                return;
            }
        }
    }
    QDialog::done(result);
}

namespace {

std::string RunNameDialog(TNewNameDlg& dialog)
{
    core::CenterOver(&dialog, MainWidget());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.Text();
}

} // namespace

std::string AskNewName(std::string_view oldName, std::string_view caption, std::string_view folderKey)
{
    TNewNameDlg dialog(MainWidget());
    dialog.mode = TNewNameDlg::Rename;
    dialog.oldName = std::string(oldName);
    dialog.folderKey = std::string(folderKey);
    if (!caption.empty())
        dialog.setWindowTitle(platform::ToWidgetText(caption));
    dialog.Name()->setText(platform::ToWidgetText(oldName));
    dialog.Name()->selectAll();
    dialog.Name()->setFocus();
    return RunNameDialog(dialog);
}

std::string AskNewMailboxName()
{
    TNewNameDlg dialog(MainWidget());
    dialog.mode = TNewNameDlg::NewMailbox;
    dialog.setWindowTitle("Create New Mailbox");
    dialog.PromptLabel()->setText("Enter name :");
    dialog.Name()->setFocus();
    return RunNameDialog(dialog);
}

} // namespace workspace
