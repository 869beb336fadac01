// Printing lines of text on the default printer through a small modal
// progress window, one text line per printed line, "Page N" at each foot.
// Every print can be pointed at a PDF file instead (tests read it back).
#pragma once

#include "platform/StringList.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <memory>

class QLabel;
class QPainter;
class QPrinter;
class QPushButton;
class QTimer;

namespace workspace {

// An empty path prints on the default printer; any other path makes every
// print a PDF file of that name.
void SetPrintToFile(const QString& pdfPath);
QString PrintToFile();
// A printer on the current target.
std::unique_ptr<QPrinter> MakePrinter();
// The box of a print that could not begin.
void ShowUnableToPrint(QWidget* owner);

class TPrintForm : public QDialog {
    Q_OBJECT

public:
    TPrintForm(QWidget* owner, const platform::TStringList& lines, const QFont& font, const QString& title);
    ~TPrintForm() override;

    QLabel* Msg() const { return msg_; }
    QPushButton* CancelBtn() const { return cancelBtn_; }
    bool Cancelled() const { return cancel_; }

    void CancelBtnClick() { cancel_ = true; }
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BlinkMessage();
    void PrintJob();

    QLabel* msg_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    QFont font_;
    platform::TStringList lines_;
    bool cancel_ = false;
    bool started_ = false;
    bool finishing_ = false;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
};

// Prints the lines in the font's name and size, under the title, owned by
// the window.
void PrintLines(const platform::TStringList& lines, const QFont& font, const QString& title, QWidget* owner);

} // namespace workspace
