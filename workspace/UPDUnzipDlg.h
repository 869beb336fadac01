// The plug-in wizard: unpacks a plug-in update archive into the program
// directory, shows the unzip tool's output and asks whether to start the
// program again.
#pragma once

#include "platform/StringList.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace workspace {

// The member name that refuses a whole plug-in archive, or empty when every
// one is safe: an absolute name, a ".." component, or a data file of the
// program directory (the databases, the secure file and LW.ini).
std::string UnsafeMember(const std::vector<std::string>& names);

class TUPDunzipForm : public QDialog {
    Q_OBJECT

public:
    TUPDunzipForm(QWidget* owner, const std::string& archive, const std::string& tool);

    QPlainTextEdit* Memo1() const { return memo_; }
    QPushButton* OkBtn() const { return ok_; }
    QCheckBox* RunQSBox() const { return runQS_; }
    QTimer* Timer1() const { return timer_; }
    bool Success() const { return success_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Timer1Timer();
    bool ExtractUnzipTool();
    bool UnzipPlugins();
    void OkBtnClick();
    void Add(const std::string& line);

    QPlainTextEdit* memo_ = nullptr;
    QPushButton* ok_ = nullptr;
    QCheckBox* runQS_ = nullptr;
    QTimer* timer_ = nullptr;
    std::string archive_;
    std::string tool_;
    bool success_ = false;
    bool done_ = false;
};

// Runs the wizard modally; restart follows "Run Lanternwick". True when the
// install succeeded.
bool RunPluginWizard(QWidget* owner, const std::string& archive, bool& restart);

} // namespace workspace
