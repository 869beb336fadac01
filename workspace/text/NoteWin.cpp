#include "workspace/text/NoteWin.h"

#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "workspace/face/MainFace.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace workspace {

TNoteWin::TNoteWin(QWidget* owner) : TTextWin(owner)
{
    saveBtn_ = new QPushButton(ButtonPanel());
    saveBtn_->setObjectName("SaveBtn");
    saveBtn_->setText(QString(QChar(0x25BE)));
    const QRect ok = OkBtn()->geometry();
    saveBtn_->setGeometry(ok.right() + 1, ok.top(), 12, ok.height());

    saveMenu_ = new QMenu(this);
    saveMenu_->setObjectName("PopupMenu1");
    saveItem_ = saveMenu_->addAction("&Save");
    saveItem_->setStatusTip("Save changes to this note");
    saveItem_->setShortcut(QKeySequence("Alt+S"));
    saveAsItem_ = saveMenu_->addAction("Save &as...");
    saveAsItem_->setStatusTip("Save this note under a new name");
    saveMenu_->addSeparator();
    deleteItem_ = saveMenu_->addAction("&Delete...");
    deleteItem_->setStatusTip("Delete this note");
    deleteItem_->setShortcut(QKeySequence(Qt::Key_Delete));
    // Labels only: the menu belongs to no control, and Alt+S is the frame's.
    for (QAction* action : saveMenu_->actions())
        action->setShortcutContext(Qt::WidgetShortcut);

    connect(saveBtn_, &QPushButton::clicked, this, &TNoteWin::SaveBtnClick);
    connect(saveMenu_, &QMenu::aboutToShow, this, &TNoteWin::SaveMenuPopup);
    connect(saveItem_, &QAction::triggered, this, [this]() { Save(); });
    connect(saveAsItem_, &QAction::triggered, this, [this]() { SaveAs(); });
    connect(deleteItem_, &QAction::triggered, this, &TNoteWin::PopupDeleteItemClick);
}

void TNoteWin::SaveBtnClick() { saveMenu_->popup(OkBtn()->mapToGlobal(QPoint(-1, 24))); }

void TNoteWin::SaveMenuPopup()
{
    saveItem_->setEnabled(Modified());
    deleteItem_->setEnabled(Kind != KindNewNote);
}

void TNoteWin::PopupDeleteItemClick()
{
    if (Kind != KindStoredNote)
        return;
    const int answer = platform::ShowMessageBox("Delete this note from the LW database?", "Confirm",
                                                platform::MB_OKCANCEL | platform::MB_ICONQUESTION, MainWidget());
    if (answer != platform::IDOK)
        return;
    const TStringList lines = Editor()->Lines();
    Editor()->clear();
    SetCaption(" deleting note...");
    platform::Pause(500);
    QPointer<TNoteWin> self(this);
    platform::ProcessPendingEvents();
    if (!self)
        return;
    const TStoreResult result = StoreDbLines(DbKey, nullptr);
    if (!result.Ok()) {
        // The note is still stored; show it again rather than pretend.
        Editor()->SetLines(lines);
        SetCaption("Notes: " + ItemName);
        platform::ShowMessageBox("Unable to delete the note from the database!", "Delete Error",
                                 platform::MB_OK | platform::MB_ICONERROR, this);
        return;
    }
    SetModified(false);
    close();
}

} // namespace workspace
