// The POP accounts dialog: Add, Edit, Remove; OK stores the accounts through
// the host, passwords protected.
#pragma once

#include "outside/pop3/PopAccounts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace core {
class TPop3Host;
}

namespace outside {

// One account's fields.
class TPopAccountDlg : public QDialog {
    Q_OBJECT
public:
    // others: the names already taken.
    TPopAccountDlg(const TPopAccount& account, std::vector<std::string> others, QWidget* parent);
    const TPopAccount& Account() const { return account_; }
    void accept() override;
    void done(int result) override;

private:
    TPopAccount account_;
    std::vector<std::string> others_;
    QLineEdit* name_;
    QLineEdit* host_;
    QSpinBox* port_;
    QComboBox* security_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* delete_;
    QSpinBox* maxMessage_;
};

class TPopAccountsDlg : public QDialog {
    Q_OBJECT
public:
    TPopAccountsDlg(core::TPop3Host* host, QWidget* parent);
    void accept() override;

    const std::vector<TPopAccount>& Accounts() const { return accounts_; }

private:
    void Fill();
    void AddClick();
    void EditClick();
    void RemoveClick();
    std::vector<std::string> NamesBut(int index) const;

    core::TPop3Host* host_;
    std::vector<TPopAccount> accounts_;
    QListWidget* list_;
};

// The accounts as the host keeps them.
std::vector<TPopAccount> ReadAccounts(core::TPop3Host* host);

} // namespace outside
