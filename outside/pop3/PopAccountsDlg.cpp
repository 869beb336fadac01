/*
 * Lets the user edit the POP accounts in a list dialog, with a second dialog for the fields of one
 * account. The list dialog reads the accounts from the host once and works on its own copy;
 * adding, editing and removing change only that copy. Its OK formats the copy, writes it through
 * the host and reads it back to compare. The list rows and the account vector share their indexes,
 * so every change to the vector must be followed by Fill.
 */
#include "outside/pop3/PopAccountsDlg.h"

#include "core/Pop3Host.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/LineEditWipe.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "platform/StorableText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace outside {

using core::TMessage;

namespace {

constexpr const char* kCaption = "Pop Accounts";

// A widget text as stored bytes; a character Windows-1252 cannot hold is
// refused with a box.
bool StoredText(QLineEdit* edit, std::string& out, QWidget* owner)
{
    // The focus goes to the refused field, so the user lands where the character has to be
    // changed.
    if (!platform::AcceptStorableText(edit->text(), owner, kCaption)) {
        edit->setFocus();
        return false;
    }
    return platform::FromWidgetText(edit->text(), out);
}

} // namespace

// The host call takes WParam 0 to read and 1 to write. A null text counts as an empty one and
// gives no accounts.
std::vector<TPopAccount> ReadAccounts(core::TPop3Host* host)
{
    TMessage read;
    read.WParam = 0;
    host->AccessPopAccounts(read);
    const char* text = core::ParamText(read.Result);
    return ParseAccounts(text ? std::string(text) : std::string());
}

TPopAccountDlg::TPopAccountDlg(const TPopAccount& account, std::vector<std::string> others, QWidget* parent)
    : QDialog(parent), account_(account), others_(std::move(others))
{
    setObjectName("PopAccountDlg");
    setWindowTitle("POP Account");
    auto* form = new QFormLayout;
    name_ = new QLineEdit(platform::ToWidgetText(account.name), this);
    name_->setObjectName("NameEdit");
    host_ = new QLineEdit(platform::ToWidgetText(account.host), this);
    host_->setObjectName("HostEdit");
    security_ = new QComboBox(this);
    security_->setObjectName("SecurityBox");
    // Each entry carries its enum value as data, and the code reads that instead of the row, so
    // the entries can be reordered freely.
    for (TPop3Security s : {TPop3Security::Tls, TPop3Security::StartTls, TPop3Security::None})
        security_->addItem(SecurityName(s), int(s));
    security_->setCurrentIndex(security_->findData(int(account.security)));
    port_ = new QSpinBox(this);
    port_->setObjectName("PortEdit");
    // A spin box clamps to its range, so the port is always one that ParseAccounts keeps.
    port_->setRange(1, 65535);
    port_->setValue(account.port);
    user_ = new QLineEdit(platform::ToWidgetText(account.user), this);
    user_->setObjectName("UserEdit");
    password_ = new QLineEdit(platform::ToWidgetText(account.password), this);
    password_->setObjectName("PasswordEdit");
    password_->setEchoMode(QLineEdit::Password);
    delete_ = new QCheckBox("Delete messages from the server once they are stored", this);
    delete_->setObjectName("DeleteBox");
    delete_->setChecked(account.deleteAfterFetch);
    maxMessage_ = new QSpinBox(this);
    maxMessage_->setObjectName("MaxMessageEdit");
    // The bounds are those ParseAccounts accepts; a wider range here would let a chosen size fall
    // back to the default at the next read.
    maxMessage_->setRange(1, kMaxMessageMBLimit);
    maxMessage_->setSuffix(" MB");
    maxMessage_->setValue(account.maxMessageMB);
    form->addRow("&Name:", name_);
    form->addRow("&Server:", host_);
    form->addRow("S&ecurity:", security_);
    form->addRow("P&ort:", port_);
    form->addRow("&User name:", user_);
    form->addRow("&Password:", password_);
    form->addRow(delete_);
    form->addRow("&Largest message:", maxMessage_);
    // The port follows the security while it is the other one's default.
    connect(security_, &QComboBox::currentIndexChanged, this, [this] {
        // The connection is made after the stored security and port were set, so opening the
        // dialog never alters a port. Switching from SSL/TLS to STARTTLS turns 995 into 110, while
        // a port such as 2525 stays.
        const auto s = TPop3Security(security_->currentData().toInt());
        if (port_->value() == 995 || port_->value() == 110)
            port_->setValue(DefaultPort(s));
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &TPopAccountDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPopAccountDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TPopAccountDlg::accept()
{
    // The edits go into a copy, so a refusal further down leaves account_ as it was. The copy also
    // carries the id, which has no field in the dialog.
    TPopAccount a = account_;
    // The chain stops at the first refused field, so the user sees one box at a time.
    if (!StoredText(name_, a.name, this) || !StoredText(host_, a.host, this) || !StoredText(user_, a.user, this) ||
        !StoredText(password_, a.password, this))
        return;
    // Only name and server are trimmed, since spaces in a user name or password may belong to it.
    // Trimming comes before the empty check, so a name of blanks is refused too.
    a.name = platform::TrimmedOf(a.name, " ");
    a.host = platform::TrimmedOf(a.host, " ");
    if (a.name.empty() || a.host.empty()) {
        platform::ShowMessageBox("Please give the account a name and a server.", kCaption,
                                 platform::MB_OK | platform::MB_ICONWARNING, this);
        return;
    }
    // The caller leaves this account's own name out of others_, so an edit that keeps the name
    // passes.
    for (const std::string& other : others_) {
        if (platform::SameName(other, a.name)) {
            platform::ShowMessageBox("An account named \"" + a.name + "\" already exists.", kCaption,
                                     platform::MB_OK | platform::MB_ICONWARNING, this);
            return;
        }
    }
    a.port = port_->value();
    a.security = TPop3Security(security_->currentData().toInt());
    a.deleteAfterFetch = delete_->isChecked();
    a.maxMessageMB = maxMessage_->value();
    // This must come before QDialog::accept, which calls done() and so wipes the password field.
    account_ = std::move(a);
    QDialog::accept();
}

// QDialog ends both accept() and reject() here, so the field is wiped after Cancel and Escape as
// well as after OK.
void TPopAccountDlg::done(int result)
{
    // The typed password lives on in account_ only, not in the closed field.
    platform::WipeLineEdit(password_);
    QDialog::done(result);
}

// The host is used at once to read the accounts and again on OK, so it must not be null and must
// outlive the dialog.
TPopAccountsDlg::TPopAccountsDlg(core::TPop3Host* host, QWidget* parent)
    : QDialog(parent), host_(host), accounts_(ReadAccounts(host))
{
    setObjectName("PopAccountsDlg");
    setWindowTitle(kCaption);
    list_ = new QListWidget(this);
    list_->setObjectName("AccountList");
    auto* add = new QPushButton("&Add...", this);
    add->setObjectName("AddBtn");
    auto* edit = new QPushButton("&Edit...", this);
    edit->setObjectName("EditBtn");
    auto* remove = new QPushButton("&Remove", this);
    remove->setObjectName("RemoveBtn");
    connect(add, &QPushButton::clicked, this, &TPopAccountsDlg::AddClick);
    connect(edit, &QPushButton::clicked, this, &TPopAccountsDlg::EditClick);
    connect(remove, &QPushButton::clicked, this, &TPopAccountsDlg::RemoveClick);
    // A double click makes its row the current one, and EditClick works on the current row.
    connect(list_, &QListWidget::itemDoubleClicked, this, &TPopAccountsDlg::EditClick);
    auto* side = new QVBoxLayout;
    side->addWidget(add);
    side->addWidget(edit);
    side->addWidget(remove);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(list_);
    top->addLayout(side);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &TPopAccountsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPopAccountsDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    Fill();
}

void TPopAccountsDlg::Fill()
{
    // The row is read first because clear() resets it to -1.
    const int row = list_->currentRow();
    list_->clear();
    for (const TPopAccount& a : accounts_)
        list_->addItem(platform::ToWidgetText(a.name));
    // With no accounts the upper bound would be -1, below the lower one, which std::clamp does not
    // allow. Otherwise the first fill turns -1 into row 0, and removing the last of three rows
    // moves the selection from 2 to 1.
    if (!accounts_.empty())
        list_->setCurrentRow(std::clamp(row, 0, int(accounts_.size()) - 1));
}

// An index of -1 matches no account, so AddClick gets all names; EditClick passes its row to leave
// out the account being edited.
std::vector<std::string> TPopAccountsDlg::NamesBut(int index) const
{
    std::vector<std::string> names;
    for (int i = 0; i < int(accounts_.size()); ++i)
        if (i != index)
            names.push_back(accounts_[size_t(i)].name);
    return names;
}

void TPopAccountsDlg::AddClick()
{
    TPopAccount fresh;
    // The id is chosen here because the account dialog only passes it through.
    fresh.id = FreeAccountId(accounts_);
    TPopAccountDlg dlg(fresh, NamesBut(-1), this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    accounts_.push_back(dlg.Account());
    Fill();
    // Fill keeps the old row selected, so the new account, which is last, has to be selected
    // afterwards.
    list_->setCurrentRow(int(accounts_.size()) - 1);
}

void TPopAccountsDlg::EditClick()
{
    const int row = list_->currentRow();
    // The current row is -1 when nothing is selected, as with an empty list.
    if (row < 0 || row >= int(accounts_.size()))
        return;
    TPopAccountDlg dlg(accounts_[size_t(row)], NamesBut(row), this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    accounts_[size_t(row)] = dlg.Account();
    Fill();
}

void TPopAccountsDlg::RemoveClick()
{
    const int row = list_->currentRow();
    if (row < 0 || row >= int(accounts_.size()))
        return;
    // The row serves directly as the vector index. The host still has the account until OK, so
    // Cancel brings it back.
    accounts_.erase(accounts_.begin() + row);
    Fill();
}

void TPopAccountsDlg::accept()
{
    // Without a text the dialog stays open and the host's accounts are untouched, so the edits are
    // not lost.
    const std::optional<std::string> text = FormatAccounts(accounts_);
    if (!text) {
        platform::ShowMessageBox("The passwords could not be protected, so the POP accounts were not stored.", kCaption,
                                 platform::MB_OK | platform::MB_ICONERROR, this);
        return;
    }
    TMessage write;
    write.WParam = 1;
    // The host gets a pointer into text, which therefore has to stay alive and unchanged during
    // the call.
    write.LParam = core::TextParam(text->c_str());
    host_->AccessPopAccounts(write);
    // The success of the write is judged by reading the entry back and comparing it with the text
    // sent, byte for byte.
    TMessage read;
    read.WParam = 0;
    host_->AccessPopAccounts(read);
    const char* back = core::ParamText(read.Result);
    if (!back || *text != back)
        platform::ShowMessageBox("The POP accounts could not be stored.", kCaption,
                                 platform::MB_OK | platform::MB_ICONERROR, this);
    TMessage secure;
    secure.WParam = 1;
    host_->SecureDataFileNow(secure);
    QDialog::accept();
}

} // namespace outside
