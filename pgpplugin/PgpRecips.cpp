/*
 * Lets the user choose the keys a message is encrypted to. ChooseRecipients turns each address
 * into a key line, or a bare one if no usable key is found, shows the dialog and hands back the
 * chosen keys. Each list row carries its whole TKeyLine in item data, written by AddItem and read
 * by LineOf, so a line survives a move between the lists. Drops and double-clicks into the
 * recipients list pass through AddRecipient, which turns away revoked or expired keys. The upper
 * list is refilled from the user's or the remailers' database whenever the source or the sorting
 * changes.
 */
#include "pgpplugin/PgpRecips.h"

#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "pgpplugin/Pgp.h"
#include "platform/Cp1252.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

#include <ctime>

namespace pgpplugin {

namespace {

// Numbered from above Qt::UserRole so that they cannot clash with the roles Qt uses itself.
enum Role { kUserId = Qt::UserRole + 1, kKeyId, kFullId, kAlgSize, kPath, kBare, kUnusable };

// Item data holds raw bytes, not QString: a user ID need not be valid UTF-8, and it has to come
// back from Std unchanged.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string Std(const QVariant& v)
{
    const QByteArray b = v.toByteArray();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Sorted as the system sorts names: by locale, without regard to case.
class TKeyItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    // QListWidget sorts through this operator. Names that differ only in case compare equal once
    // folded, so the exact text decides between them and the order stays definite.
    bool operator<(const QListWidgetItem& other) const override
    {
        const int c = QString::localeAwareCompare(text().toCaseFolded(), other.text().toCaseFolded());
        return c != 0 ? c < 0 : text() < other.text();
    }
};

// Columns: user ID, key ID, algorithm and size; a bare address struck out.
class TKeyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // With the text emptied, the style draws only the background, selection and focus; the
        // columns are painted over that by hand.
        o.text.clear();
        QStyle* style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        p->save();
        p->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect r = o.rect;
        const QString uid = index.data(Qt::DisplayRole).toString();
        if (index.data(kBare).toBool()) {
            QFont f = p->font();
            f.setStrikeOut(true);
            p->setFont(f);
            p->drawText(r.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, uid + " ");
        } else {
            const QFontMetrics fm(p->font());
            p->drawText(QRect(r.left() + 6, r.top(), 302, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        fm.elidedText(uid, Qt::ElideRight, 302));
            const QString id = platform::ToWidgetText(Std(index.data(kKeyId)));
            // Each character of the key ID gets a cell of equal width, so IDs line up between rows
            // even in a proportional font. If 'D' is 9 pixels wide, the step is 8 and the ten
            // characters of "0x" plus eight digits take 80.
            const int step = fm.horizontalAdvance(QLatin1Char('D')) - 1;
            int x = r.left() + 322 + 20;
            for (QChar c : id) {
                p->drawText(QRect(x, r.top(), step + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, QString(c));
                x += step;
            }
            p->drawText(QRect(x + 12, r.top(), r.right() - 5 - (x + 12), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                        platform::ToWidgetText(Std(index.data(kAlgSize))));
        }
        p->restore();
    }
};

// The header stands apart from the list and only labels it; the columns themselves are placed by
// TKeyDelegate::paint, so the widths have to be kept in step by hand. The sections add up to the
// full width: 322 + 88 + 70 + 17 = 497. Parent owns both the header and its model.
QHeaderView* MakeHeader(QWidget* parent, const char* first, int left, int top)
{
    auto* model = new QStandardItemModel(0, 4, parent);
    const char* texts[4] = {first, "Key Id", "Size", ""};
    for (int i = 0; i < 4; ++i)
        model->setHorizontalHeaderItem(i, new QStandardItem(QString::fromLatin1(texts[i])));
    auto* header = new QHeaderView(Qt::Horizontal, parent);
    header->setModel(model);
    const int widths[4] = {322, 88, 70, 17};
    for (int i = 0; i < 4; ++i)
        header->resizeSection(i, widths[i]);
    header->setGeometry(left, top, 497, 20);
    return header;
}

// The box that says why a key cannot be used.
void RefuseUnusable(const TKeyLine& line, QWidget* owner)
{
    // Boxes take 8-bit text; a name the table cannot hold is left out.
    std::string uid;
    if (!platform::FromWidgetText(UserIdText(line.userId), uid))
        uid.clear();
    std::string why = "The key " + line.keyIdText + (uid.empty() ? std::string() : " of '" + uid + "'");
    // Any reason other than "expired" gets the revoked wording, so a new value of unusable would
    // need its own branch here.
    why += line.unusable == "expired" ? " has expired" : " is revoked (the key, this user ID or its encryption subkey)";
    why += " and cannot be used.";
    platform::ShowMessageBox(why, "Key Not Usable", platform::MB_OK, owner);
}

} // namespace

// A bare line has no key fields, so it comes out as the address alone, without separators.
std::string TKeyLine::Text() const
{
    if (bare)
        return userId;
    const char sep = '\xAD';
    return userId + sep + keyIdText + sep + algSize + sep + path;
}

// An index outside the key's user IDs leaves userId empty while the key fields are still filled
// in.
TKeyLine FormatKeyLine(const TPgpKey& key, int userIdIndex)
{
    TKeyLine line;
    const auto& uids = key.CollectUserIds();
    if (userIdIndex >= 0 && userIdIndex < static_cast<int>(uids.size()))
        line.userId = uids[static_cast<size_t>(userIdIndex)];
    // FindRecipientKey and ChooseRecipients both rely on this "0x" prefix.
    line.keyIdText = "0x" + key.KeyIdText();
    line.fullKeyId = key.FullKeyId();
    line.algSize = key.KeyAlgorithm() + " " + std::to_string(key.KeyBits());
    line.path = key.KeyFileName();
    // Expiry is judged at this moment and stored in the line; it is not worked out again while the
    // line sits in a list.
    line.unusable = key.Unusable(userIdIndex, true, static_cast<int64_t>(std::time(nullptr)));
    return line;
}

// The mark is for display only. AddItem stores the unmarked userId beside the shown text, so the
// suffix never becomes part of the ID.
QString ShownUserId(const TKeyLine& line)
{
    QString text = UserIdText(line.userId);
    if (!line.unusable.empty())
        text += QString::fromLatin1(" [%1]").arg(QString::fromStdString(line.unusable));
    return text;
}

TRecipList::TRecipList(QWidget* parent) : QListWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TKeyDelegate(this));
}

// The list itself counts as a valid source while a drag hovers over it, but dropEvent ignores a
// drop from itself, so rows cannot be reordered by dragging.
bool TRecipList::Accepts(QObject* source) const { return source == this || (partner_ && source == partner_); }

void TRecipList::dragEnterEvent(QDragEnterEvent* event)
{
    if (Accepts(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRecipList::dragMoveEvent(QDragMoveEvent* event)
{
    if (Accepts(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRecipList::dropEvent(QDropEvent* event)
{
    auto* source = qobject_cast<TRecipList*>(event->source());
    if (source == nullptr || !Accepts(source) || source == this) {
        event->ignore();
        return;
    }
    DropFrom(source);
    event->setDropAction(Qt::CopyAction); // the source must not delete again
    event->accept();
}

// Moves one row. With nothing selected in source it does nothing.
void TRecipList::DropFrom(TRecipList* source)
{
    QListWidgetItem* item = source->currentItem();
    if (item == nullptr || !item->isSelected())
        return;
    auto* form = qobject_cast<TPgpRecipForm*>(window());
    // Copied out now, because the item is deleted before the line is added to the key list.
    const TKeyLine line = TPgpRecipForm::LineOf(item);
    // Adding to the recipients can be refused, so it comes before the removal: a refused key stays
    // in the list it was dragged from.
    if (form && form->RecipientList == this && !form->AddRecipient(line))
        return;
    // takeItem gives up ownership of the item, so it has to be deleted here.
    delete source->takeItem(source->row(item));
    if (form && form->RecipientList != this)
        form->AddItem(this, line);
}

TPgpRecipForm::TPgpRecipForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("PgpRecipForm");
    setWindowTitle("PGP Lanternwick - Encrypt Message To...");
    setFixedSize(509, 376);

    KeyHeader = MakeHeader(this, "Drag users from this list to Recipients list below", 6, 6);
    KeyList = new TRecipList(this);
    KeyList->setObjectName("ListBox1");
    KeyList->setGeometry(6, 26, 497, 130);
    NotFoundLabel = new QLabel(
        "Some recipient keys were not found. Please find the correct recipient from the list above "
        "or double-click item to remove.",
        this);
    NotFoundLabel->setObjectName("Label1");
    NotFoundLabel->setWordWrap(true);
    NotFoundLabel->setGeometry(6, 158, 497, 30);
    RecipientHeader = MakeHeader(this, "Recipients", 6, 190);
    RecipientList = new TRecipList(this);
    RecipientList->setObjectName("ListBox2");
    RecipientList->setGeometry(6, 210, 497, 80);
    // Each list must know the other, or drags would work in one direction only.
    KeyList->SetPartner(RecipientList);
    RecipientList->SetPartner(KeyList);

    OptionsBox = new QGroupBox("Options", this);
    OptionsBox->setGeometry(6, 294, 400, 76);
    TextBox = new QCheckBox("&Text Output", OptionsBox);
    TextBox->setObjectName("TextBox");
    // Ticked and disabled, so the user sees the setting but cannot change it.
    TextBox->setChecked(true);
    TextBox->setEnabled(false);
    TextBox->setGeometry(10, 18, 120, 20);
    WipeBox = new QCheckBox("&Wipe Original", OptionsBox);
    WipeBox->setObjectName("WipeBox");
    WipeBox->setEnabled(false);
    WipeBox->setGeometry(10, 44, 120, 20);
    Conventional = new QCheckBox("&Conventional Encryption", OptionsBox);
    Conventional->setObjectName("Conventional");
    Conventional->setGeometry(136, 18, 180, 20);
    MyKeys = new QRadioButton("&My PGP Keys", OptionsBox);
    MyKeys->setObjectName("MyKeys");
    MyKeys->setChecked(true);
    MyKeys->setGeometry(136, 44, 120, 20);
    RemKeys = new QRadioButton("&Remailers", OptionsBox);
    RemKeys->setObjectName("RemKeys");
    RemKeys->setGeometry(262, 44, 120, 20);
    OkBtn = new QPushButton("Ok", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    OkBtn->setGeometry(420, 300, 80, 24);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    // Keeps Ok as the button that Enter presses, even while Cancel has the focus.
    CancelBtn->setAutoDefault(false);
    CancelBtn->setGeometry(420, 328, 80, 24);
    SortBox = new QCheckBox("&Sorted", this);
    SortBox->setObjectName("SortBox");
    SortBox->setChecked(true);
    SortBox->setGeometry(420, 354, 80, 20);

    // The signals are connected after the boxes have their starting states. Connected earlier,
    // setChecked on MyKeys or SortBox would run FillKeyList while userDb_ is still null.
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(1); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    connect(KeyList, &QListWidget::itemDoubleClicked, this, &TPgpRecipForm::KeyListDblClick);
    connect(RecipientList, &QListWidget::itemDoubleClicked, this, &TPgpRecipForm::RecipientListDblClick);
    connect(Conventional, &QCheckBox::toggled, this, &TPgpRecipForm::ConventionalClick);
    // Listening to one radio button is enough: they exclude each other, so choosing RemKeys also
    // toggles MyKeys, and each switch refills the list once.
    connect(MyKeys, &QRadioButton::toggled, this, [this] { FillKeyList(); });
    connect(SortBox, &QCheckBox::toggled, this, [this] { FillKeyList(); });

    // Stays disabled unless a remailer keyring is found. Without one remailerDb_ remains null,
    // which the methods using it have to test for.
    RemKeys->setEnabled(false);
    // The files the library is handed, found in the same order (.pgp, then .pkr/.skr).
    const std::string secring = FindSecretKeyring();
    userDb_ = std::make_unique<TPgpDb>(FindPublicKeyring(), secring);
    const std::string remailerRing = FindRemailerKeyring();
    if (!remailerRing.empty()) {
        remailerDb_ = std::make_unique<TPgpDb>(remailerRing, "");
        RemKeys->setEnabled(true);
    }
    FillKeyList();
    core::CenterOver(this, owner);
}

// Defined here because unique_ptr needs the complete TPgpDb to delete it, and the header only
// declares that class.
TPgpRecipForm::~TPgpRecipForm() = default;

// Adds the row without checking whether the key is usable; AddRecipient does that. A bare address
// is message text and goes through ToWidgetText, while a key's user ID goes through the UTF-8
// reading in ShownUserId.
void TPgpRecipForm::AddItem(QListWidget* list, const TKeyLine& line)
{
    auto* item = new TKeyItem(line.bare ? platform::ToWidgetText(line.userId) : ShownUserId(line));
    item->setData(kUserId, Bytes(line.userId));
    item->setData(kUnusable, Bytes(line.unusable));
    item->setData(kKeyId, Bytes(line.keyIdText));
    item->setData(kFullId, Bytes(line.fullKeyId));
    item->setData(kAlgSize, Bytes(line.algSize));
    item->setData(kPath, Bytes(line.path));
    item->setData(kBare, line.bare);
    list->addItem(item);
}

// Inverse of AddItem. A field added to TKeyLine must be handled in both, or it is lost when a row
// moves between the lists.
TKeyLine TPgpRecipForm::LineOf(const QListWidgetItem* item)
{
    TKeyLine line;
    line.userId = Std(item->data(kUserId));
    line.keyIdText = Std(item->data(kKeyId));
    line.fullKeyId = Std(item->data(kFullId));
    line.algSize = Std(item->data(kAlgSize));
    line.path = Std(item->data(kPath));
    line.bare = item->data(kBare).toBool();
    line.unusable = Std(item->data(kUnusable));
    return line;
}

// A bare line has an empty unusable, so it is accepted like a usable key.
bool TPgpRecipForm::AddRecipient(const TKeyLine& line)
{
    if (!line.unusable.empty()) {
        RefuseUnusable(line, this);
        return false;
    }
    AddItem(RecipientList, line);
    return true;
}

std::vector<TKeyLine> TPgpRecipForm::Recipients() const
{
    std::vector<TKeyLine> out;
    for (int i = 0; i < RecipientList->count(); ++i)
        out.push_back(LineOf(RecipientList->item(i)));
    return out;
}

// Needs userDb_ to be set. Rebuilds the upper list from the database and leaves the recipients
// alone.
void TPgpRecipForm::FillKeyList()
{
    KeyList->clear();
    // Runs events while the list is empty and before updates are switched off, so the cleared list
    // can be painted ahead of the refill.
    platform::ProcessPendingEvents();
    platform::Pause(100);
    // Without updates and sorting, rows are simply appended; otherwise the list would repaint and
    // look for a sorted place for each one.
    KeyList->setUpdatesEnabled(false);
    KeyList->setSortingEnabled(false);
    const TPgpDb* db = RemKeys->isChecked() && remailerDb_ ? remailerDb_.get() : userDb_.get();
    // One row for each user ID: a key with three IDs appears three times, a key with none not at
    // all.
    for (TPgpKey* k = db->FirstKey(); k != nullptr; k = db->NextKey(k))
        for (int i = 0; i < static_cast<int>(k->CollectUserIds().size()); ++i)
            AddItem(KeyList, FormatKeyLine(*k, i));
    // With sorting off the rows keep the order of the database.
    KeyList->setSortingEnabled(SortBox->isChecked());
    if (SortBox->isChecked())
        KeyList->sortItems();
    KeyList->setUpdatesEnabled(true);
}

// The first match ends the search, with the user's keys tried before the remailers'. The line
// returned may be for a revoked or expired key, so the caller has to look at unusable.
TKeyLine TPgpRecipForm::FindRecipientKey(const std::string& address) const
{
    const bool byId = address.rfind("0x", 0) == 0;
    // The address is message text, user IDs are UTF-8: matched as UTF-8.
    const std::string wanted = MessageTextUtf8(address);
    for (const TPgpDb* db : {userDb_.get(), remailerDb_.get()}) {
        if (db == nullptr)
            continue;
        for (TPgpKey* k = db->FirstKey(); k != nullptr; k = db->NextKey(k)) {
            const auto& uids = k->CollectUserIds();
            if (byId) {
                // An ID must match in full, including the case of its hex digits. A key without
                // user IDs is passed over, as there would be no name to show.
                if (address == "0x" + k->KeyIdText() && !uids.empty())
                    return FormatKeyLine(*k, 0);
                // An address in "0x" form is never looked up among the names.
                continue;
            }
            for (size_t i = 0; i < uids.size(); ++i)
                if (UserIdUtf8(uids[i]).find(wanted) != std::string::npos)
                    return FormatKeyLine(*k, static_cast<int>(i));
        }
    }
    // The bare line keeps the address in its original bytes, not the UTF-8 copy used for matching,
    // because AddItem decodes bare lines as message text.
    TKeyLine bare;
    bare.userId = address;
    bare.bare = true;
    return bare;
}

// Goes through AddRecipient, so an unusable key gets the same refusal as when it is dropped.
void TPgpRecipForm::KeyListDblClick(QListWidgetItem* item)
{
    if (item != nullptr)
        AddRecipient(LineOf(item));
}

void TPgpRecipForm::RecipientListDblClick(QListWidgetItem* item)
{
    if (item == nullptr)
        return;
    if (platform::ShowMessageBox("Remove this recipient?", "Confirm", platform::MB_OKCANCEL, this) != platform::IDOK)
        return;
    // Read before the item is deleted, since the line is needed for the key list afterwards.
    const TKeyLine line = LineOf(item);
    delete RecipientList->takeItem(RecipientList->row(item));
    AddItem(KeyList, line);
}

// Conventional encryption uses no keys, so both lists are emptied and locked while it is ticked;
// unticking brings the recipients back.
void TPgpRecipForm::ConventionalClick()
{
    const bool on = Conventional->isChecked();
    if (on) {
        // Has to be saved before the lists are cleared, as the rows are the only place the
        // recipients are kept.
        keptRecipients_ = Recipients();
        KeyList->clear();
        RecipientList->clear();
    } else {
        FillKeyList();
        RecipientList->clear();
        // AddItem is used rather than AddRecipient: these rows were in the list before, so they
        // return as they were, without a message box.
        for (const TKeyLine& line : keptRecipients_)
            AddItem(RecipientList, line);
        keptRecipients_.clear();
    }
    for (QListWidget* list : {static_cast<QListWidget*>(KeyList), static_cast<QListWidget*>(RecipientList)}) {
        list->setEnabled(!on);
        QPalette pal = list->palette();
        // The base colour is set by hand so that the locked lists look grey like the dialog.
        pal.setColor(QPalette::Base, palette().color(on ? QPalette::Button : QPalette::Base));
        list->setPalette(pal);
    }
    MyKeys->setEnabled(!on);
    // Unlocking must not enable the choice when there is no remailer keyring.
    RemKeys->setEnabled(!on && remailerDb_ != nullptr);
    SortBox->setEnabled(!on);
}

// The buttons and the Escape key all end here. Only result 1, from Ok, is checked; returning
// without calling QDialog::done keeps the dialog open.
void TPgpRecipForm::done(int result)
{
    if (result == 1 && RecipientList->count() == 0 && !Conventional->isChecked()) {
        platform::ShowMessageBox("You must either select at least one valid recipient\n"
                                 "or choose the Conventional Encryption option",
                                 "No Recipients Selected", platform::MB_OK, this);
        return;
    }
    QDialog::done(result);
}

// On Cancel chosen is left untouched; on Ok it is reset first, so nothing from an earlier call
// remains.
bool ChooseRecipients(const platform::TStringList& addresses, bool conventionalAllowed, TChosen& chosen, QWidget* owner)
{
    TPgpRecipForm form(owner);
    for (int i = 0; i < addresses.Count(); ++i) {
        TKeyLine line = form.FindRecipientKey(addresses[i]);
        if (!line.unusable.empty()) {
            // Refused at once; the address stays, struck out, for the user to see.
            RefuseUnusable(line, &form);
            // Starting from a fresh line drops the key fields and the unusable mark, leaving only
            // the address.
            line = TKeyLine{};
            line.userId = addresses[i];
            line.bare = true;
        }
        form.AddItem(form.RecipientList, line);
    }
    form.Conventional->setEnabled(conventionalAllowed);
    if (form.exec() != 1)
        return false;
    chosen = TChosen{};
    if (form.Conventional->isChecked()) {
        // keys stays empty in this case, so the caller must look at conventional first.
        chosen.conventional = true;
        return true;
    }
    // Bare addresses may still be in the list, but only lines with a key ID are passed on.
    for (const TKeyLine& line : form.Recipients())
        if (!line.bare && line.keyIdText.rfind("0x", 0) == 0)
            chosen.keys.push_back(line);
    return true;
}

} // namespace pgpplugin
