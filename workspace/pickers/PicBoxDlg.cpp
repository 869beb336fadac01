#include "workspace/pickers/PicBoxDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "workspace/face/MainFace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace workspace {

TPickBoxForm::TPickBoxForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("PickBoxForm");
    setWindowTitle("Select Mailbox");
    core::SetFixedDialogFlags(this);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("&Mailboxes :", this);
    list_ = new QListWidget(this);
    list_->setObjectName("ListBox");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    label->setBuddy(list_);
    const core::TOkCancelRow buttons = core::MakeOkCancelRow(this);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    layout->addWidget(label);
    layout->addWidget(list_);
    layout->addLayout(buttons.row);
    setFixedSize(240, 260);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

platform::TStringList PickerMailboxes(std::string_view leaveOut)
{
    platform::TStringList names;
    core::ReadDbStrings(names, core::kDbMailboxes, core::MainDbFile());
    if (names.IndexOf("outbox") < 0)
        names.Add("outbox");
    names.Sort();
    const int i = names.IndexOf(leaveOut);
    if (!leaveOut.empty() && i >= 0)
        names.Delete(i);
    return names;
}

std::string SelectMailbox(std::string_view leaveOut)
{
    TPickBoxForm form(MainWidget());
    const platform::TStringList names = PickerMailboxes(leaveOut);
    for (int i = 0; i < names.Count(); ++i) {
        auto* item = new QListWidgetItem(platform::ToWidgetText(names[i]), form.ListBox());
        item->setData(Qt::UserRole, QByteArray::fromStdString(names[i]));
    }
    core::CenterOver(&form, MainWidget());
    if (form.exec() != QDialog::Accepted)
        return {};
    const QList<QListWidgetItem*> chosen = form.ListBox()->selectedItems();
    if (chosen.isEmpty())
        return {};
    return chosen.front()->data(Qt::UserRole).toByteArray().toStdString();
}

} // namespace workspace
