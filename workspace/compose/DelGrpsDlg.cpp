/*
 * Lets the user shorten a newsgroups list by selecting the groups to drop. The list box is filled
 * when the dialog is shown, and each change of selection rebuilds the value and its length from
 * the rows left unselected. Ok is refused while the length is above the limit, and the caller's
 * string changes only after an accepted dialog.
 */
#include "workspace/compose/DelGrpsDlg.h"

#include "core/GuiUtil.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "workspace/face/MainFace.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace workspace {

namespace {

constexpr int kNewsgroupsName = 12; // "Newsgroups: "

} // namespace

TDelGroupsDlg::TDelGroupsDlg(QWidget* owner, const std::string& groups) : QDialog(owner), groups_(groups)
{
    setObjectName("DelGroupsDlg");
    setWindowTitle("Newsgroups Problem");
    setFixedSize(400, 300);
    Text = new QLabel("Your 'Newsgroups:' header is a bit too long. Mixmaster allows \n"
                      "only 80 characters. Please review the list below. Holding the \n"
                      "Ctrl key down, click on each group you'd like to remove.",
                      this);
    Text->setObjectName("Text");
    Text->setGeometry(8, 8, 384, 52);
    GroupList = new QListWidget(this);
    GroupList->setObjectName("ListBox1");
    GroupList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GroupList->setGeometry(8, 66, 384, 180);
    LengthEd = new QLabel(" Length:", this);
    LengthEd->setObjectName("LengthEd");
    LengthEd->setGeometry(8, 256, 150, 22);
    OkBtn = new QPushButton("Ok", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    OkBtn->setGeometry(228, 256, 75, 25);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(312, 256, 75, 25);
    connect(OkBtn, &QPushButton::clicked, this, &TDelGroupsDlg::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &TDelGroupsDlg::reject);
    connect(GroupList, &QListWidget::itemSelectionChanged, this, &TDelGroupsDlg::GroupListClick);

    if (QWidget* main = MainWidget()) {
        const QRect m = main->frameGeometry();
        move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2);
    }
}

void TDelGroupsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Filling the list must not run GroupListClick, which would overwrite groups_ while it is
    // still being split.
    const QSignalBlocker quiet(GroupList);
    GroupList->clear();
    size_t start = 0;
    // For "a.b, c.d", 8 characters long, the first comma is at 3 and the second piece starts at 4
    // and is trimmed to "c.d". The end then counts as a comma at 8, start becomes 9 and the loop
    // stops. Empty pieces get no row.
    while (start <= groups_.size()) {
        size_t comma = groups_.find(',', start);
        if (comma == std::string::npos)
            comma = groups_.size();
        const std::string field = core::TrimText(std::string_view(groups_).substr(start, comma - start));
        if (!field.empty())
            GroupList->addItem(platform::ToWidgetText(field));
        start = comma + 1;
    }
    // The first length counts the value as it came, blanks included.
    length_ = kNewsgroupsName + int(groups_.size());
    ShowLength();
    OkBtn->setFocus();
    QApplication::beep();
}

void TDelGroupsDlg::ShowLength() { LengthEd->setText(" Length: " + QString::number(length_)); }

// Starting over from all rows means that deselecting a group brings it back. The result is joined
// without blanks, so "a.b, c.d" counts 20 at first, but 19 once a group has been selected and
// deselected again.
void TDelGroupsDlg::GroupListClick()
{
    std::string joined;
    for (int i = 0; i < GroupList->count(); ++i) {
        if (GroupList->item(i)->isSelected())
            continue;
        if (!joined.empty())
            joined += ',';
        std::string group;
        platform::FromWidgetText(GroupList->item(i)->text(), group);
        joined += group;
    }
    groups_ = joined;
    length_ = kNewsgroupsName + int(groups_.size());
    ShowLength();
}

void TDelGroupsDlg::accept()
{
    // Exactly 80 passes, which leaves 68 characters for the groups after the 12 of the header
    // name.
    if (length_ > 80) {
        platform::ShowMessageBox("Newsgroups total length is still\nmore than 80 chars!\n", core::kProductName,
                                 platform::MB_OK | platform::MB_ICONWARNING, this);
        return;
    }
    QDialog::accept();
}

bool FixNewsgroups(std::string& groups, QWidget* owner)
{
    TDelGroupsDlg dlg(owner, groups);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // On cancel the caller's string is left as it was.
    if (!ok)
        return false;
    groups = dlg.Groups();
    return dlg.Length() <= 80;
}

} // namespace workspace
