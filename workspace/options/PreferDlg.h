// The Options dialog: reply quoting, the age of the remailer statistics, and
// word wrap in the editor and on sending, kept in the settings list.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace workspace {

// Runs the dialog over the main window; true when it closed with OK.
bool ShowPreferences();

class TPreferForm : public QDialog {
    Q_OBJECT

public:
    explicit TPreferForm(QWidget* owner);

    // Stores the settings when the dialog closes with OK; closing is always allowed.
    void done(int result) override;
    // Escape and the close box end with Cancel.
    void reject() override { done(2); }

    void SendWrapBtnClick();
    void SendWrapCharEditExit();
    void StatsMinutesExit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPages();
    void LoadSettings();
    bool StoreSettings();

    QTabWidget* pages_ = nullptr;
    QLineEdit* quoteMarkEdit_ = nullptr;
    QLineEdit* statsMinutes_ = nullptr;
    QRadioButton* edWrapWinBtn_ = nullptr;
    QRadioButton* edWrapNotBtn_ = nullptr;
    QCheckBox* edWrapShowBox_ = nullptr;
    QRadioButton* sendWrapWinBtn_ = nullptr;
    QRadioButton* sendWrapNotBtn_ = nullptr;
    QRadioButton* sendWrapCharBtn_ = nullptr;
    QLineEdit* sendWrapCharEdit_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
};

// The "QteMarks" value stored for the quote field's text: a leading double
// quote goes with everything after the 16 characters that follow it, then
// one trailing double quote goes.
std::string StoredQuoteMarks(std::string text);

} // namespace workspace
