/*
 * Runs a modal dialog over one stored list of addresses, which can be picked from or edited as
 * text. The constructor builds the widgets and fills the list from the database; SetMode must
 * follow before the dialog runs, since it decides whether the list or the editor fills their
 * shared panel. Edits pass through EditorLines and StoreList, and when mode 1 ends with Done they
 * also return to the list widget, which is what Items and PickedLines read. The dialog ends with 1
 * for acceptance and 2 for cancel, and PickAddresses takes lines only on 1.
 */
#include "workspace/options/AddrsDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "workspace/face/MainFace.h"
#include "workspace/text/TextWin.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <exception>

namespace workspace {

namespace {

constexpr std::string_view kCaption = "Address Book";
constexpr int kClientWidth = 476;
constexpr int kClientHeight = 331;
constexpr int kTabWidth = 85;
constexpr int kListPanelWidth = 300;

// Reading and storing both build their key here, so they address the same entry.
std::string AddressBookKey()
{
    return std::string(core::kDbAddressBook) + core::KeySeparator + std::string(kAddressBookGeneral);
}

QString Widget(std::string_view bytes) { return platform::ToWidgetText(bytes); }

class TFixedWidthTabs : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override { return {kTabWidth, QTabBar::tabSizeHint(index).height()}; }
};

// Window updates held off while the dialog rearranges itself; given back
// only by the guard that took them.
class TUpdateLock {
public:
    // The state is noted before updates go off. A lock taken inside another finds them off
    // already, so its end leaves the outer one in force.
    explicit TUpdateLock(QWidget* widget) : widget_(widget), took_(widget->updatesEnabled())
    {
        if (took_)
            widget_->setUpdatesEnabled(false);
    }
    ~TUpdateLock()
    {
        if (took_)
            widget_->setUpdatesEnabled(true);
    }
    // A copy would turn updates back on while the first guard still counts on them being off.
    TUpdateLock(const TUpdateLock&) = delete;
    TUpdateLock& operator=(const TUpdateLock&) = delete;

private:
    QWidget* widget_;
    bool took_;
};

QRadioButton* Radio(const char* name, const char* text, const char* hint, QWidget* parent)
{
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    return button;
}

} // namespace

// With the prefix "To: ", the entries A and B give "To: A," and " B"; the leading blank marks the
// second line as a continuation of the same mail header. An empty list gives no lines at all, not
// a bare prefix.
platform::TStringList AddressHeaderLines(const platform::TStringList& addresses, std::string_view prefix)
{
    platform::TStringList lines;
    for (int i = 0; i < addresses.Count(); ++i) {
        std::string line = (i == 0 ? std::string(prefix) : std::string(" ")) + addresses[i];
        if (i + 1 < addresses.Count())
            line += ',';
        lines.Add(line);
    }
    return lines;
}

bool PickAddresses(int mode, platform::TStringList& lines)
{
    // Cleared first, so that a cancelled dialog leaves nothing from the caller behind and gives
    // false.
    lines.Clear();
    TAddressDlg dialog(MainWidget());
    dialog.SetMode(mode);
    if (dialog.exec() == 1)
        lines = dialog.PickedLines();
    return !lines.IsEmpty();
}

TAddressDlg::TAddressDlg(QWidget* owner) : QDialog(owner)
{
    setObjectName("AddressDlg");
    setWindowTitle(Widget(kCaption));
    setFixedSize(kClientWidth, kClientHeight);

    tabControl_ = new QWidget(this);
    tabControl_->setObjectName("TabControl1");
    tabControl_->setGeometry(8, 8, 460, 282);
    tabs_ = new TFixedWidthTabs(tabControl_);
    tabs_->setObjectName("TabControl1Tabs");
    tabs_->setExpanding(false);
    tabs_->addTab(Widget(kAddressBookGeneral));
    // The tab is added before this, because the strip's height comes from its size hint. The frame
    // and the controls below are placed from that height.
    tabs_->setGeometry(0, 0, tabControl_->width(), tabs_->sizeHint().height());
    auto* tabArea = new QFrame(tabControl_);
    tabArea->setObjectName("TabArea");
    tabArea->setFrameShape(QFrame::StyledPanel);
    tabArea->setGeometry(0, tabs_->height(), tabControl_->width(), tabControl_->height() - tabs_->height());
    tabArea->lower();

    const int top = tabs_->height() + 6;
    group_ = new QGroupBox("&Make Selections", tabControl_);
    group_->setObjectName("GroupBox1");
    group_->setGeometry(kListPanelWidth + 14, top, 136, 104);
    auto* groupLayout = new QVBoxLayout(group_);
    toBtn_ = Radio("ToBtn", "&To", "Make addresses To's", group_);
    ccBtn_ = Radio("CcBtn", "&Cc", "Make addresses Cc's", group_);
    bccBtn_ = Radio("BccBtn", "&Bcc", "Make addresses Bcc's", group_);
    toBtn_->setChecked(true);
    for (QRadioButton* b : {toBtn_, ccBtn_, bccBtn_})
        groupLayout->addWidget(b);
    editBtn_ = new QPushButton("&Edit List", tabControl_);
    editBtn_->setObjectName("EditBtn");
    editBtn_->setToolTip("Edit address list");
    editBtn_->setStatusTip("Edit address list");
    editBtn_->setGeometry(kListPanelWidth + 14, top + 116, 136, 25);

    // Created last, so that filling the tab area covers the other controls.
    panel_ = new QWidget(tabControl_);
    panel_->setObjectName("Panel3");
    // Kept as a member because SetMode widens the panel for editing and needs this rectangle to
    // shrink it again.
    listPanel_ = QRect(6, top, kListPanelWidth, tabControl_->height() - top - 6);
    panel_->setGeometry(listPanel_);
    auto* panelLayout = new QGridLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(panel_);
    list_->setObjectName("AddrsList");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    editor_ = new TTextEditor(panel_);
    editor_->setObjectName("AddrsEditor");
    editor_->SetWrapping(false);
    editor_->hide();
    // The list and the editor share one grid cell; SetMode keeps one of them hidden, and the other
    // fills the panel.
    panelLayout->addWidget(list_, 0, 0);
    panelLayout->addWidget(editor_, 0, 0);

    selectHint_ = new QLabel("Press <Shift> or <Ctrl> and click items to select multiple addresses.", this);
    selectHint_->setObjectName("Label1");
    selectHint_->setTextFormat(Qt::PlainText);
    selectHint_->setWordWrap(true);
    selectHint_->setGeometry(8, 292, 296, 36);
    okBtn_ = new QPushButton("Ok", this);
    okBtn_->setObjectName("OkBtn");
    okBtn_->setDefault(true);
    okBtn_->setGeometry(312, 298, 75, 25);
    cancelBtn_ = new QPushButton("Cancel", this);
    cancelBtn_->setObjectName("CancelBtn");
    cancelBtn_->setGeometry(393, 298, 75, 25);

    connect(editBtn_, &QPushButton::clicked, this, &TAddressDlg::EditBtnClick);
    connect(okBtn_, &QPushButton::clicked, this, &TAddressDlg::OkBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, &TAddressDlg::CancelBtnClick);
    connect(list_, &QListWidget::itemDoubleClicked, this, &TAddressDlg::AddrsListDblClick);

    core::CenterOver(this, owner);
    platform::TStringList stored;
    int code = 0;
    try {
        // A thrown error and a nonzero code count alike as a failed read, and the dialog still
        // opens.
        code = core::ReadDbStrings(stored, AddressBookKey(), core::MainDbFile());
    } catch (const std::exception&) {
        code = -1;
    }
    // What could not be read must not be written over in this run.
    readFailed_ = code != 0;
    // A list read in part is dropped as a whole, so that it does not pass for the complete address
    // book.
    if (readFailed_)
        stored.Clear();
    SetItems(stored);
}

platform::TStringList TAddressDlg::Items() const
{
    platform::TStringList items;
    for (int i = 0; i < list_->count(); ++i) {
        std::string bytes;
        platform::FromWidgetText(list_->item(i)->text(), bytes);
        items.Add(bytes);
    }
    return items;
}

void TAddressDlg::SetItems(const platform::TStringList& items)
{
    list_->clear();
    for (int i = 0; i < items.Count(); ++i)
        list_->addItem(Widget(items[i]));
}

bool TAddressDlg::EditorLines(platform::TStringList& lines)
{
    // The raw text parts paragraphs with U+2029 and lines inside a paragraph with U+2028, so both
    // become line ends. Unlike the plain text, it keeps non-breaking spaces as they are.
    QString raw = editor_->document()->toRawText();
    raw.replace(QChar(0x2029), u'\n');
    raw.replace(QChar(0x2028), u'\n');
    // Checked before the conversion to 8-bit bytes, while the typed characters are still whole. On
    // refusal the caller's lines are untouched.
    if (!core::AcceptStorableText(raw, this))
        return false;
    std::string bytes;
    platform::FromWidgetText(raw, bytes);
    // The string-list rules: a final line end adds no empty address.
    lines = platform::TStringList(bytes);
    return true;
}

bool TAddressDlg::StoreList(const platform::TStringList& lines)
{
    if (readFailed_) {
        platform::ShowMessageBox("Your Address Book could not be read, so it was not saved.", kCaption,
                                 platform::MB_OK | platform::MB_ICONWARNING, this);
        // True although nothing was written: the caller goes on, so editing can end instead of
        // holding the user in a dialog that cannot save.
        return true;
    }
    if (StoreDbLines(AddressBookKey(), &lines).Ok())
        return true;
    platform::ShowMessageBox("Your Address Book could not be saved.", kCaption,
                             platform::MB_OK | platform::MB_ICONERROR, this);
    return false;
}

bool TAddressDlg::SetMode(int mode, bool done)
{
    // Covers the early returns too, since the guard's destructor gives the updates back.
    TUpdateLock lock(this);
    if (mode == 2) {
        if (mode_ == 1) {
            if (done) {
                platform::TStringList lines;
                if (!EditorLines(lines))
                    return false;
                // Sorted before storing, so the database and the list widget get the same order.
                // Direct editing in mode 3 stores the lines as typed.
                lines.Sort();
                if (!StoreList(lines))
                    return false;
                // Without done this is skipped, and the list still holds the entries from before
                // the edit; that is all a cancelled edit needs.
                SetItems(lines);
            }
            okBtn_->setText("Ok");
        }
        editor_->hide();
        list_->show();
        panel_->setGeometry(listPanel_);
        selectHint_->show();
        list_->clearSelection();
        list_->setFocus();
    } else {
        // Modes 1 and 3 both start from the list widget's present entries, not from a fresh read.
        editor_->SetLines(Items());
        // OK in mode 3 and Cancel in both editing modes go by this flag, so filling the editor
        // must not count as a change.
        editor_->document()->setModified(false);
        editor_->moveCursor(QTextCursor::Start);
        list_->hide();
        selectHint_->hide();
        editor_->show();
        // Equal margins on both sides: 460 wide less twice 6 gives 448, which covers the radio
        // buttons and the Edit List button.
        panel_->setGeometry(listPanel_.left(), listPanel_.top(), tabControl_->width() - 2 * listPanel_.left(),
                            listPanel_.height());
        editor_->setFocus();
        okBtn_->setText(mode == 1 ? "Done" : "Ok");
    }
    // Set last, so a refused or failed store leaves the old mode, with the editor and its text
    // still showing.
    mode_ = mode;
    return true;
}

void TAddressDlg::EditBtnClick() { SetMode(1); }

void TAddressDlg::OkBtnClick()
{
    if (mode_ == 1) {
        // The result needs no check: on failure the editor simply stays open.
        SetMode(2, true);
        return;
    }
    // Unchanged text is not stored again; the dialog just closes.
    if (mode_ == 3 && editor_->document()->isModified()) {
        platform::TStringList lines;
        if (!EditorLines(lines) || !StoreList(lines))
            return; // the edits stay in the open dialog
    }
    done(1);
}

// Ends at once without going through OkBtnClick. The list shows only in mode 2, where there are no
// edits to store.
void TAddressDlg::AddrsListDblClick() { done(1); }

void TAddressDlg::CancelBtnClick()
{
    // The question comes only when there are edits to lose, and any answer but Yes keeps the
    // editor open.
    if ((mode_ == 1 || mode_ == 3) && editor_->document()->isModified() &&
        platform::ShowMessageBox("Your Address Book is modified!\n\nAre you sure you want to cancel?", kCaption,
                                 platform::MB_YESNO | platform::MB_ICONQUESTION, this) != platform::IDYES)
        return;
    // Cancelling mode 1 only goes back to the list; in the other modes it ends the dialog.
    if (mode_ == 1) {
        SetMode(2, false);
        return;
    }
    done(2);
}

void TAddressDlg::keyPressEvent(QKeyEvent* event)
{
    // Left to QDialog, Escape would call reject and end the dialog even from mode 1, where the
    // button returns to the list.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelBtn_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

platform::TStringList TAddressDlg::PickedLines() const
{
    platform::TStringList picked;
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->isSelected()) {
            std::string bytes;
            platform::FromWidgetText(list_->item(i)->text(), bytes);
            picked.Add(bytes);
        }
    }
    // The buttons exclude each other, so with neither Bcc nor Cc checked the lines are for To.
    const std::string_view prefix = bccBtn_->isChecked() ? "Bcc: " : ccBtn_->isChecked() ? "Cc: " : "To: ";
    return AddressHeaderLines(picked, prefix);
}

} // namespace workspace
