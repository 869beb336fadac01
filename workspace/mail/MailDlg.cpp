/*
 * Runs a modal list of mailboxes from which they are opened, created, renamed and deleted. The
 * list is filled from the store's names, and the popup handlers and the OK button work on the rows
 * selected in it. New and Open open their windows themselves and end with Rejected, so the runner
 * at the bottom opens windows only after an Accepted result. Delete and rename close the mailbox's
 * window before they touch the store and the mailbox menu.
 */
#include "workspace/mail/MailDlg.h"

#include "core/DbPath.h"
#include "core/FileManBlocks.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/face/MainFace.h"
#include "workspace/pickers/NNameDlg.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

namespace workspace {

namespace {

// The outbox is offered even while the store lists none; the IndexOf test keeps it from appearing
// twice.
platform::TStringList DialogMailboxes()
{
    platform::TStringList names = MailboxNames();
    if (names.IndexOf("outbox") < 0)
        names.Add("outbox");
    return names;
}

} // namespace

TOMailboxForm::TOMailboxForm(QWidget* owner) : TOpenForm(owner, "Open ", "&Open")
{
    setObjectName("OMailboxForm");
    SetLookIn({std::string(core::kDbMailboxes)}, core::kDbMailboxes);
    QMenu* menu = PopupMenu();
    popNew_ = new QAction("&New...", menu);
    popNew_->setObjectName("PopNewItem");
    popOpen_ = new QAction("&Open", menu);
    popOpen_->setObjectName("PopOpenItem");
    // Each insert lands directly before the delete item, so the calls stand in menu order: New,
    // separator, Open, Delete.
    QAction* first = PopDeleteItems();
    menu->insertAction(first, popNew_);
    menu->insertSeparator(first);
    menu->insertAction(first, popOpen_);
    connect(popNew_, &QAction::triggered, this, &TOMailboxForm::NewClick);
    connect(popOpen_, &QAction::triggered, this, &TOMailboxForm::OpenClick);
    FillList();
}

void TOMailboxForm::FillList()
{
    setWindowTitle(platform::ToWidgetText(prefix_ + KindName(core::kDbMailboxes)));
    ListBox()->shortNames = false;
    FillNames(DialogMailboxes());
}

bool TOMailboxForm::CloseQuery(int& result)
{
    // Only an OK can be refused: with no typed text and no selected row it beeps and answers
    // false. Any other result passes.
    if (result != QDialog::Accepted)
        return true;
    if (!Name()->text().isEmpty() || ListBox()->SelectedCount() > 0)
        return true;
    core::SoundBeep(0);
    return false;
}

void TOMailboxForm::PopupOpening()
{
    const int selected = ListBox()->SelectedCount();
    PopDeleteItems()->setEnabled(selected >= 1);
    popOpen_->setEnabled(selected >= 1);
    // RenameClick works on exactly one name, so with two rows selected Open and Delete are enabled
    // and Rename is grey.
    PopRenameItem()->setEnabled(selected == 1);
    popNew_->setEnabled(true);
}

void TOMailboxForm::NewClick()
{
    const std::string name = CreateMailbox("");
    if (name.empty())
        return;
    OpenMailboxWindow(name);
    done(QDialog::Rejected);
}

void TOMailboxForm::OpenClick()
{
    for (const std::string& name : ListBox()->SelectedNames())
        OpenMailboxWindow(name);
    done(QDialog::Rejected);
}

void TOMailboxForm::DeleteClick()
{
    // The names are copied first because the loop below removes rows from the list box.
    const std::vector<std::string> selected = ListBox()->SelectedNames();
    if (selected.empty())
        return;
    const std::string suffix = selected.size() >= 2 ? "es" : "";
    if (platform::ShowMessageBox("Delete selected mailbox" + suffix + " and contents!\n\nAre you sure?",
                                 "Delete Mailbox", platform::MB_OKCANCEL, this) != platform::IDOK)
        return;
    if (platform::ShowMessageBox("Mail in deleted mailbox" + suffix + " will be lost forever!", "Delete Mailbox",
                                 platform::MB_OKCANCEL, this) != platform::IDOK)
        return;
    for (const std::string& name : selected) {
        if (TMailboxWin* window = FindMailboxWindow(name)) {
            window->Grid()->ForgetPos();
            window->close();
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        PruneMailboxPos();
        DeleteMailbox(name);
        RemoveFromMailboxMenu(name);
        QApplication::restoreOverrideCursor();
        // takeItem hands the row to the caller, which must delete it. The loop stops there, as the
        // later rows have moved up by one.
        for (int i = 0; i < ListBox()->count(); ++i)
            if (TDbListBox::Raw(ListBox()->item(i)) == name) {
                delete ListBox()->takeItem(i);
                break;
            }
    }
}

void TOMailboxForm::RenameClick()
{
    const std::vector<std::string> selected = ListBox()->SelectedNames();
    if (selected.size() != 1)
        return;
    const std::string old = selected.front();
    const std::string renamed = AskNewName(old, "Rename Mailbox : " + old, core::kDbMailboxes);
    if (renamed.empty() || renamed == old)
        return;
    // A window left under the old name would bring the old mailbox back.
    if (TMailboxWin* window = FindMailboxWindow(old)) {
        window->Grid()->ForgetPos();
        window->close();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string oldKey = std::string(core::kDbMailboxes) + core::KeySeparator + old;
    if (core::RenameDbEntry(oldKey, renamed, core::MainDbFile()) == core::DbOk)
        FollowStoredEntry(oldKey, std::string(core::kDbMailboxes) + core::KeySeparator + renamed);
    // The new name enters the menu only when the old one was listed there.
    if (RemoveFromMailboxMenu(old))
        AddToMailboxMenu(renamed);
    PruneMailboxPos();
    QApplication::restoreOverrideCursor();
    // Refilling replaces the rows, so the renamed mailbox is looked up by its raw name and
    // selected again.
    FillList();
    for (int i = 0; i < ListBox()->count(); ++i)
        if (TDbListBox::Raw(ListBox()->item(i)) == renamed) {
            ListBox()->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            break;
        }
}

bool RunMailboxesDialog()
{
    TOMailboxForm form(MainWidget());
    core::CenterOver(&form, MainWidget());
    if (form.exec() != QDialog::Accepted)
        return false;
    bool opened = false;
    // The call stands left of the ||, so every selected mailbox is opened even after one has
    // succeeded.
    for (const std::string& name : form.ListBox()->SelectedNames())
        opened = OpenMailboxWindow(name) != nullptr || opened;
    return opened;
}

} // namespace workspace
