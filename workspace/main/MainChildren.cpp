// The main window's children: adding and finding them, the Edit menu each
// text window brings, and the Window menu's arrangements.
#include "workspace/main/MainMDI.h"

#include "workspace/main/MainMDIUi.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/text/TextFileWin.h"
#include "workspace/text/TextWin.h"

#include "core/GuiUtil.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

namespace workspace {

QMdiSubWindow* TMainForm::AddChild(QMdiSubWindow* child)
{
    if (!child)
        return nullptr;
    mdiArea_->addSubWindow(child);
    child->show();
    // The area's own placement puts a child larger than the area at a
    // negative corner, cutting off its left edge.
    child->move(core::KeptOnArea(child->geometry(), mdiArea_->viewport()->rect()));
    return child;
}

QMdiSubWindow* TMainForm::FindChildByCaption(const QString& caption) const
{
    for (QMdiSubWindow* child : mdiArea_->subWindowList())
        if (child->windowTitle() == caption)
            return child;
    return nullptr;
}

void TMainForm::MailboxChanged(const std::string& mailbox) { RefreshMailboxWindow(FindMailboxWindow(mailbox)); }

void TMainForm::StoredEntryMoved(const std::string& oldKey, const std::string& newKey)
{
    FollowStoredEntry(oldKey, newKey);
}

QWidget* TMainForm::MailboxWindow(std::string_view mailbox) const { return FindMailboxWindow(mailbox); }

QMdiSubWindow* TMainForm::ActiveChild() const { return mdiArea_ ? mdiArea_->activeSubWindow() : nullptr; }

void TMainForm::RegisterEditMenu(QMdiSubWindow* child, QMenu* editMenu, QAction* cut, QAction* copy, QAction* paste)
{
    if (!child)
        return;
    childMenus_.insert(child, ChildMenu{editMenu, cut, copy, paste});
    connect(child, &QObject::destroyed, this, [this, child] {
        childMenus_.remove(child);
        if (mdiArea_ && !mdiArea_->activeSubWindow())
            ChildActivated(nullptr);
    });
}

void TMainForm::ChildActivated(QMdiSubWindow* child)
{
    // One Edit menu in the bar at a time: two live actions with the same
    // shortcut would leave both dead.
    QMenu* wanted = editMenu_;
    auto found = childMenus_.find(child);
    if (child && found != childMenus_.end() && found->menu)
        wanted = found->menu;
    QAction* current = editMenuAction_; // null once a closed child took its menu along
    if (current == wanted->menuAction())
        return;
    menuBar()->insertMenu(current ? current : ui_->ViewMenu->menuAction(), wanted);
    if (current)
        menuBar()->removeAction(current);
    editMenuAction_ = wanted->menuAction();
}

void TMainForm::RunEditButton(int tag)
{
    auto found = childMenus_.find(ActiveChild());
    if (found == childMenus_.end())
        return;
    QAction* a = tag == 1 ? found->cut.data() : tag == 2 ? found->copy.data() : found->paste.data();
    if (a)
        a->trigger();
}

void TMainForm::WindowArrangeClick(int tag)
{
    if (tag == 3)
        mdiArea_->tileSubWindows();
    else if (tag == 2)
        mdiArea_->cascadeSubWindows();
    else
        ArrangeIcons();
}

// Lines up the minimised children along the bottom of the client area.
void TMainForm::ArrangeIcons()
{
    int x = 0;
    const int bottom = mdiArea_->viewport()->height();
    for (QMdiSubWindow* child : mdiArea_->subWindowList()) {
        if (!child->isMinimized())
            continue;
        const QSize size = child->size();
        child->move(x, bottom - size.height());
        x += size.width();
    }
}

void TMainForm::OpenTextFileWindow(const std::string& path) { ShowTextChild(new TTextFileWin(this, path)); }

} // namespace workspace
