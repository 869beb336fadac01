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

// The listing file, in the program directory.
std::string FtpDirFile();

// The update wizard's transfers: the real client unless a test hands its
// own.
struct TFtpPeer {
    outside::TFtpClientFactory client = [](QObject* parent) { return outside::NewFtpClient(parent); };
    // The wait after "Cancel".
    int cancelPauseMs = 1000;
    // Seconds without data before a transfer times out.
    long stallSeconds = 30;
    // The wizard's own waits between its steps; negative: as each step
    // says (300 or 400 ms).
    int wizardPauseMs = -1;
};

class TUPDftpDlg : public QDialog {
    Q_OBJECT

public:
    explicit TUPDftpDlg(QWidget* owner, TFtpPeer peer = {});
    ~TUPDftpDlg() override;

    QPlainTextEdit* Display() const { return display_; }
    QProgressBar* ProgressBar() const { return bar_; }
    QLabel* ByteLabel() const { return label_; }
    QPushButton* CancelBtn() const { return cancel_; }
    outside::TFtpClient& Ftp() const { return *ftp_; }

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
    TFtpPeer peer_;
    std::unique_ptr<outside::TFtpClient> ftp_;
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
bool FetchUpdateList(QWidget* wizard, const platform::TStringList& conn, platform::TStringList& target,
                     const TFtpPeer& peer = {});
// True when the file arrived at LocalFileName; error (when given) gets the
// failure's line otherwise.
bool DownloadUpdate(QWidget* wizard, const platform::TStringList& conn, std::string* error = nullptr,
                    const TFtpPeer& peer = {});

// A site's listing is read up to this size: names of updates, not more.
inline constexpr long long kMaxListingBytes = 1 << 20;

} // namespace workspace
