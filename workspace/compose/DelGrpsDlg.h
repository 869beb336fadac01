// The newsgroups list of a chained article made short enough: the user
// removes groups until "Newsgroups: " and the rest fit in 80 characters.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;
class QPushButton;

namespace workspace {

class TDelGroupsDlg : public QDialog {
    Q_OBJECT

public:
    TDelGroupsDlg(QWidget* owner, const std::string& groups);

    QLabel* Text = nullptr;
    QListWidget* GroupList = nullptr;
    QLabel* LengthEd = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The unselected groups joined by ",".
    const std::string& Groups() const { return groups_; }
    int Length() const { return length_; }
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void GroupListClick();
    void ShowLength();

    std::string groups_;
    int length_ = 0;
};

// Shows the dialog over groups; true on OK with a short enough list. Unless
// cancelled, groups becomes what the user left.
bool FixNewsgroups(std::string& groups, QWidget* owner);

} // namespace workspace
