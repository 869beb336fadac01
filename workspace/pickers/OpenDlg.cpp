#include "workspace/pickers/OpenDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "workspace/pickers/EntryRename.h"
#include "workspace/face/MainFace.h"
#include "workspace/pickers/NNameDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace workspace {

namespace {

constexpr int kItemHeight = 18;

bool IsQueue(std::string_view folder) { return folder == core::kDbMailQueue || folder == core::kDbProblemsQueue; }

bool IsLog(std::string_view folder) { return folder == core::kDbSmtpLog || folder == core::kDbPop3Log; }

bool FolderHasItems(std::string_view folder)
{
    platform::TStringList names;
    core::ReadDbStrings(names, folder, core::MainDbFile());
    return !names.IsEmpty();
}

// Draws an item's text 4 pixels in from the left and 2 from the top, clipped
// 4 pixels short of the right edge.
class TItemDelegate : public QStyledItemDelegate {
public:
    explicit TItemDelegate(TDbListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QPalette& pal = option.palette;
        painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        QRect r = option.rect.adjusted(0, 0, -4, 0);
        const std::string raw = list_->Shown(list_->item(index.row()));
        painter->save();
        painter->setClipRect(r);
        painter->setFont(option.font);
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        painter->drawText(r.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          platform::ToWidgetText(raw));
        painter->restore();
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.rect = option.rect;
            focus.palette = pal;
            list_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, list_);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return list_->gridSize(); }

private:
    TDbListBox* list_;
};

} // namespace

std::string KindName(std::string_view folder)
{
    if (folder == core::kDbMailboxes)
        return "Mailbox";
    if (folder == core::kDbTemplates)
        return "Template";
    if (folder == core::kDbDrafts)
        return "Draft";
    if (folder == core::kDbMailQueue)
        return "Message";
    if (folder == core::kDbProblemsQueue)
        return "Problem";
    if (folder == core::kDbNotes)
        return "Note";
    if (folder == core::kDbSmtpLog)
        return "SmtpLog";
    if (folder == core::kDbPop3Log)
        return "Pop3Log";
    return "";
}

// ---------------------------------------------------------------- list

TDbListBox::TDbListBox(QWidget* parent) : QListWidget(parent)
{
    setObjectName("ListBox");
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setItemDelegate(new TItemDelegate(this));
    QFont f = font();
    f.setFamily("MS Sans Serif");
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(12);
    setFont(f);
    SetColumns(3);
}

void TDbListBox::SetColumns(int columns)
{
    columns_ = std::max(1, columns);
    setFlow(QListView::TopToBottom);
    setWrapping(columns_ > 1);
    setResizeMode(QListView::Adjust);
    UpdateGrid();
}

void TDbListBox::UpdateGrid()
{
    int width = std::max(40, viewport()->width() / columns_);
    if (columns_ == 1)
        width = std::max(width, ShownWidth()); // a long subject scrolls, never clips
    setGridSize(QSize(width, kItemHeight));
}

std::string TDbListBox::Shown(const QListWidgetItem* item) const
{
    const std::string raw = Raw(item);
    return shortNames ? ShortQueueName(raw) : raw;
}

int TDbListBox::ShownWidth() const
{
    const QFontMetrics fm(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(platform::ToWidgetText(Shown(item(i)))));
    // 4 pixels before the text, 4 cut off the right edge, 2 to spare.
    return widest + 10;
}

void TDbListBox::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    UpdateGrid();
}

std::string TDbListBox::Raw(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

void TDbListBox::AddRaw(const std::string& name)
{
    auto* item = new QListWidgetItem(platform::ToWidgetText(name), this);
    item->setData(Qt::UserRole, QByteArray::fromStdString(name));
}

std::vector<std::string> TDbListBox::SelectedNames() const
{
    std::vector<std::string> names;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            names.push_back(Raw(item(i)));
    return names;
}

// ---------------------------------------------------------------- form

TOpenForm::TOpenForm(QWidget* owner, std::string_view prefix, const char* okCaption) : QDialog(owner), prefix_(prefix)
{
    setObjectName("OpenForm");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    auto* lookInLabel = new QLabel("Look &in:", this);
    lookIn_ = new QComboBox(this);
    lookIn_->setObjectName("LookInBox");
    lookIn_->setEditable(false);
    lookInLabel->setBuddy(lookIn_);
    list_ = new TDbListBox(this);
    auto* nameLabel = new QLabel("&Name:", this);
    name_ = new QLineEdit(this);
    name_->setObjectName("Name");
    nameLabel->setBuddy(name_);
    ok_ = new QPushButton(okCaption, this);
    ok_->setObjectName("OkBtn");
    ok_->setDefault(true);
    cancel_ = new QPushButton("&Close", this);
    cancel_->setObjectName("CancelBtn");
    grid->addWidget(lookInLabel, 0, 0);
    grid->addWidget(lookIn_, 0, 1, 1, 2);
    grid->addWidget(list_, 1, 0, 1, 3);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(name_, 2, 1);
    grid->addWidget(ok_, 2, 2);
    grid->addWidget(cancel_, 3, 2);
    resize(460, 300);

    popup_ = new QMenu(this);
    popup_->setObjectName("PopupMenu");
    popDelete_ = popup_->addAction("&Delete...");
    popDelete_->setObjectName("PopDeleteItems");
    popDelete_->setShortcut(QKeySequence(Qt::Key_Delete));
    popDelete_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    popRename_ = popup_->addAction("&Rename...");
    popRename_->setObjectName("PopRenameItem");
    // Del deletes items only while the list has the focus.
    list_->addAction(popDelete_);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(list_->viewport()->mapToGlobal(at)); });
    connect(popup_, &QMenu::aboutToShow, this, [this] { PopupOpening(); });
    connect(popDelete_, &QAction::triggered, this, [this] {
        if (popDelete_->isEnabled() && list_->SelectedCount() >= 1)
            DeleteClick();
    });
    connect(popRename_, &QAction::triggered, this, [this] { RenameClick(); });

    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(lookIn_, &QComboBox::currentIndexChanged, this, [this] { FillList(); });
    connect(list_, &QListWidget::itemSelectionChanged, this, &TOpenForm::ListClicked);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        if (list_->SelectedCount() == 1)
            accept();
    });
}

void TOpenForm::SetLookIn(std::vector<std::string> folders, std::string_view selected)
{
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return platform::CompareNames(a, b) < 0; });
    const QSignalBlocker blocker(lookIn_);
    lookIn_->clear();
    int index = -1;
    for (size_t i = 0; i < folders.size(); ++i) {
        lookIn_->addItem(platform::ToWidgetText(folders[i]));
        if (index < 0 && folders[i] == selected)
            index = int(i);
    }
    lookIn_->setCurrentIndex(index);
}

std::string TOpenForm::Folder() const { return WidgetBytes(lookIn_->currentText()); }

std::string TOpenForm::ChosenName() const { return WidgetBytes(name_->text()); }

void TOpenForm::SetLogMode()
{
    logMode_ = true;
    list_->SetColumns(1);
    QFont f("Courier New", 9);
    f.setStyleHint(QFont::Monospace);
    list_->setFont(f);
}

void TOpenForm::FillNames(platform::TStringList names)
{
    names.Sort();
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (int i = 0; i < names.Count(); ++i)
        list_->AddRaw(names[i]);
    list_->UpdateGrid();
    if (list_->count() > 0)
        list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

void TOpenForm::FillList()
{
    const std::string folder = Folder();
    setWindowTitle(platform::ToWidgetText(prefix_ + KindName(folder)));
    list_->shortNames = IsQueue(folder);
    platform::TStringList names;
    // An empty look-in lists nothing (an empty key would name the top folder).
    if (!folder.empty())
        core::ReadDbStrings(names, folder, core::MainDbFile());
    FillNames(names);
}

void TOpenForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FillList();
    if (logMode_) {
        if (list_->count() > 0)
            list_->scrollToItem(list_->item(std::max(0, list_->count() - 5)), QAbstractItemView::PositionAtTop);
        list_->setContextMenuPolicy(Qt::NoContextMenu);
        list_->removeAction(popDelete_);
    }
}

void TOpenForm::ListClicked()
{
    const int selected = list_->SelectedCount();
    ok_->setEnabled(selected >= 1);
    name_->setEnabled(selected <= 1);
    if (selected <= 1 && list_->count() > 0 && list_->currentItem())
        name_->setText(list_->currentItem()->text());
    else
        name_->clear();
}

void TOpenForm::SendQueueMessage()
{
    const std::string folder = Folder();
    if (folder == core::kDbProblemsQueue)
        SendToMain(UM_PROBLEMSCHANGED);
    else if (folder == core::kDbMailQueue)
        SendToMain(UM_QUEUECHANGED);
}

bool TOpenForm::CloseQuery(int& result)
{
    SendQueueMessage();
    if (result != QDialog::Accepted)
        return true;
    if (name_->text().isEmpty()) {
        result = QDialog::Rejected;
        return true;
    }
    const std::string typed = ChosenName();
    for (int i = 0; i < list_->count(); ++i)
        if (!typed.empty() && platform::SameName(TDbListBox::Raw(list_->item(i)), typed))
            return true;
    platform::ShowMessageBox("Invalid Name!\n\nPlease select from the list supplied.", "Open Error", platform::MB_OK,
                             this);
    name_->clear();
    name_->setFocus();
    return false;
}

void TOpenForm::done(int result)
{
    if (CloseQuery(result))
        QDialog::done(result);
}

void TOpenForm::PopupOpening()
{
    const int selected = list_->SelectedCount();
    popRename_->setEnabled(selected == 1);
    popDelete_->setEnabled(selected >= 1);
}

void TOpenForm::DeleteClick()
{
    const std::string folder = Folder();
    const std::string text = "Delete selected " + KindName(folder) + "(s)!\n\nAre you sure?";
    if (platform::ShowMessageBox(text, "Delete Message", platform::MB_OKCANCEL, this) == platform::IDOK) {
        for (const std::string& name : list_->SelectedNames())
            core::WriteDbStrings(folder + core::KeySeparator + name, nullptr, core::MainDbFile());
        SendQueueMessage();
    }
    FillList();
}

void TOpenForm::RenameClick()
{
    const std::vector<std::string> selected = list_->SelectedNames();
    if (selected.size() != 1)
        return;
    const std::string folder = Folder();
    const std::string& old = selected.front();
    const std::string renamed = AskNewName(old, "Rename " + KindName(folder), folder);
    if (!renamed.empty() && renamed != old) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The record stays where it is; only its name changes, and the open
        // windows follow it.
        std::string key = folder + core::KeySeparator + old;
        RenameStoredEntry(key, renamed);
        QApplication::restoreOverrideCursor();
    }
    FillList();
}

// ---------------------------------------------------------------- entry

bool OpenStoredItem(std::string& folder, std::string& name, platform::TStringList& lines)
{
    name.clear();
    TOpenForm form(MainWidget(), "Open ", "&Open");
    std::vector<std::string> folders;
    const bool queue = IsQueue(folder), log = IsLog(folder);
    if (!queue && !log) {
        folders = {std::string(core::kDbNotes), std::string(core::kDbDrafts), std::string(core::kDbTemplates)};
    } else {
        form.ListBox()->SetColumns(1);
    }
    if (!log) {
        // A queue is offered only while it holds items, the requested one too.
        for (std::string_view q : {core::kDbMailQueue, core::kDbProblemsQueue})
            if (FolderHasItems(q))
                folders.emplace_back(q);
    } else {
        folders = {folder};
        form.SetLogMode();
    }
    form.SetLookIn(folders, folder);
    core::CenterOver(&form, MainWidget());
    if (form.exec() != QDialog::Accepted)
        return false;
    folder = form.Folder();
    name = form.ChosenName();
    platform::Pause(100);
    core::ReadDbStrings(lines, folder + core::KeySeparator + name, core::MainDbFile());
    return true;
}

} // namespace workspace
