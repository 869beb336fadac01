// The FTP transfer dialog: one listing of an update site or one download,
// with the server's messages, a progress bar and "Cancel".
#pragma once

#include "outside/internet/FtpCli.h"
#include "platform/StringList.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace workspace {

// Test seam: while set, the dialogs take their client from it.
void SetFtpClientFactory(std::function<std::unique_ptr<outside::internet::TFtpClient>()> factory);
// The listing file, in the program directory.
std::string FtpDirFile();

class TUPDftpDlg : public QDialog {
    Q_OBJECT

public:
    explicit TUPDftpDlg(QWidget* owner);
    ~TUPDftpDlg() override;

    QPlainTextEdit* Display() const { return display_; }
    QProgressBar* ProgressBar() const { return bar_; }
    QLabel* ByteLabel() const { return label_; }
    QPushButton* CancelBtn() const { return cancel_; }
    outside::internet::TFtpClient& Ftp() const { return *ftp_; }

    // From the connection list ("Name=Value" lines).
    void SetConnection(const platform::TStringList& conn, bool download);
    double expectedSize = 0;

    void FTPRequestDone(int request, int error);
    void FTPDisplay(const QString& line);
    void FTPProgress(qint64 count, bool& abort);
    void CancelBtnClick();
    // Escape and the close box do what "Cancel" does.
    void reject() override;
    // The failure's text, empty while none arrived.
    const std::string& LastError() const { return lastError_; }

private:
    QPlainTextEdit* display_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::unique_ptr<outside::internet::TFtpClient> ftp_;
    double received_ = 0;
    bool cancelled_ = false;
    std::string lastError_;
};

// The row of a listing line, or empty when the line names no update: the
// name padded to 11, one blank, the size padded to 8. Names that are not
// their own base name never become rows.
std::string UpdateListingRow(const std::string& line);
// The rows of the listing file, which is deleted.
void ParseUpdateListing(const std::string& file, platform::TStringList& target);

// True when the listing arrived; target holds its rows.
bool FetchUpdateList(QWidget* wizard, const platform::TStringList& conn, platform::TStringList& target);
// True when the file arrived at LocalFileName; error (when given) gets the
// failure's line otherwise.
bool DownloadUpdate(QWidget* wizard, const platform::TStringList& conn, std::string* error = nullptr);

// Test seam: the one-second wait after "Cancel".
void SetFtpCancelPause(int ms);
// Test seam: seconds without data before a transfer times out (30).
void SetFtpStallSeconds(long seconds);

// A site's listing is read up to this size: names of updates, not more.
inline constexpr long long kMaxListingBytes = 1 << 20;

} // namespace workspace
