/*
 * Runs one FTP listing or one download behind a modal dialog and turns a listing into rows for the
 * update wizard. The two functions at the end build the dialog, fill the client from the
 * connection list, start the request and then wait in exec(). The client's signals drive the rest:
 * a finished request closes the dialog with 1, while an error keeps it open until the user closes
 * it with 2. The cancelled_ flag is shared by the handlers, so signals that arrive late neither
 * add the client's lines nor report success.
 */
#include "workspace/setup/UPDFtpDlg.h"

#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Events.h"
#include "platform/ProgramPaths.h"
#include "platform/Secrets.h"
#include "platform/ByteText.h"
#include "platform/PrivateFile.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// The anonymous password a site sees: an address, not a secret.
#ifndef LW_FTP_ANONYMOUS_PASSWORD
#define LW_FTP_ANONYMOUS_PASSWORD "lanternwick@example.invalid"
#endif

namespace workspace {

namespace {

using outside::TFtpClient;

// A size the listing gives: a positive whole number, else unknown (0).
double ListedSize(const std::string& text)
{
    // Fifteen digits stay below 2^53, so the double holds the size exactly. "5001" gives 5001,
    // while "12a", "-5" or a longer number gives 0.
    if (text.empty() || text.size() > 15)
        return 0;
    for (char c : text)
        if (c < '0' || c > '9')
            return 0;
    return std::strtod(text.c_str(), nullptr);
}

// The connection list's names are the wizard's own, compared as written.
std::string Value(const platform::TStringList& list, std::string_view name)
{
    return list.Value(name, platform::TNameCase::Exact);
}

// Text already n characters or longer comes back uncut, here and in PadLeft.
std::string PadRight(std::string s, size_t n) { return s.size() < n ? s + std::string(n - s.size(), ' ') : s; }
std::string PadLeft(std::string s, size_t n) { return s.size() < n ? std::string(n - s.size(), ' ') + s : s; }

// A name a server gives must stay a plain name in the updates folder.
bool OwnBaseName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Unsigned, so that bytes of 0x80 and above are not taken for control characters.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

std::string FtpDirFile() { return core::ProgramDir() + "FTPDir.TXT"; }

TUPDftpDlg::TUPDftpDlg(QWidget* owner, TFtpPeer peer) : QDialog(owner), peer_(std::move(peer))
{
    setWindowTitle("Lanternwick FTP");
    auto* layout = new QVBoxLayout(this);
    display_ = new QPlainTextEdit(this);
    display_->setObjectName("Display");
    display_->setReadOnly(true);
    display_->setLineWrapMode(QPlainTextEdit::NoWrap);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar1");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    label_ = new QLabel(this);
    label_->setObjectName("Label1");
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    cancel_->setAutoDefault(false);
    layout->addWidget(display_, 1);
    layout->addWidget(bar_);
    layout->addWidget(label_);
    layout->addWidget(cancel_, 0, Qt::AlignCenter);
    resize(460, 300);

    // Created without a Qt parent because the unique_ptr owns it; a parent would delete it a
    // second time.
    ftp_ = peer_.client(nullptr);
    ftp_->Password = LW_FTP_ANONYMOUS_PASSWORD;
    ftp_->StallSeconds = peer_.stallSeconds;
    connect(ftp_.get(), &TFtpClient::RequestDone, this, &TUPDftpDlg::FTPRequestDone);
    connect(ftp_.get(), &TFtpClient::Display, this, &TUPDftpDlg::FTPDisplay);
    // Direct, because the handler answers through the abort reference, which is only valid while
    // the signal is being emitted.
    connect(ftp_.get(), &TFtpClient::Progress, this, &TUPDftpDlg::FTPProgress, Qt::DirectConnection);
    connect(cancel_, &QPushButton::clicked, this, &TUPDftpDlg::CancelBtnClick);
}

TUPDftpDlg::~TUPDftpDlg()
{
    // Stopped while the widgets and members its handlers use still exist.
    ftp_->Abort();
    platform::BurnString(ftp_->Password);
}

void TUPDftpDlg::SetConnection(const platform::TStringList& conn, bool download)
{
    TFtpClient& f = *ftp_;
    f.HostName = Value(conn, "HostName");
    const std::string port = Value(conn, "HostPort");
    f.Port = port.empty() ? "21" : port;
    f.HostDirName = Value(conn, "HostDir");
    f.UserName = Value(conn, "UserName");
    f.Password = Value(conn, "Password");
    f.Passive = Value(conn, "Passive");
    // A listing leaves expectedSize at 0, which makes FTPProgress skip the label and the bar.
    if (download) {
        f.HostFileName = Value(conn, "HostFileName");
        f.LocalFileName = Value(conn, "LocalFileName");
        expectedSize = ListedSize(Value(conn, "FileSize"));
    }
}

void TUPDftpDlg::FTPRequestDone(int request, int error)
{
    // The dialog stays open so the error can be read. The new caption also tells CancelBtnClick
    // that nothing is left to cancel, so the next click closes without the wait.
    if (error != 0) {
        lastError_ = "Error = " + std::to_string(error) + " (" + ftp_->ErrorMessage() + ")";
        display_->appendPlainText(platform::PathText(lastError_));
        cancel_->setText("Close");
        return;
    }
    if (request == TFtpClient::ReceiveRequest) {
        if (cancelled_) {
            const std::string& file = ftp_->LocalFileName;
            // received_ is the last count before the cancel. With 3000 of 5001 bytes the file is
            // partial and goes; with an unknown size of 0 the comparison is false and the file
            // stays.
            if (received_ < expectedSize && platform::FileExists(file)) {
                display_->appendPlainText(platform::PathText("Deleting " + file + "..."));
                ::unlink(file.c_str());
            }
            core::SoundBeep(0x10);
            return;
        }
        done(1);
    } else if (request == TFtpClient::DirRequest || request == 12) {
        if (cancelled_) {
            ::unlink(FtpDirFile().c_str());
            core::SoundBeep(0x10);
            return;
        }
        done(1);
    }
}

void TUPDftpDlg::FTPDisplay(const QString& line)
{
    if (!cancelled_)
        display_->appendPlainText(line);
}

void TUPDftpDlg::FTPProgress(qint64 count, bool& abort)
{
    if (cancelled_)
        abort = true;
    if (abort || expectedSize <= 0)
        return;
    char size[64];
    // Printed without decimals; std::to_string would turn the double into "5001.000000".
    std::snprintf(size, sizeof size, "%.0f", expectedSize);
    label_->setText(platform::PathText(std::to_string(count) + " of " + size + " bytes "));
    // 2500 of 5001 bytes gives 49.99 and shows as 49. The clamp holds the bar at 100 when the
    // server sends more than the listing said.
    bar_->setValue(int(std::clamp(double(count) / expectedSize * 100, 0.0, 100.0)));
    received_ = double(count);
}

void TUPDftpDlg::CancelBtnClick()
{
    ftp_->Abort();
    if (cancel_->text() == "Cancel") {
        display_->appendPlainText("");
        display_->appendPlainText("User cancelled operation...");
        core::SoundBeep(0x10);
        // Set before the pause, so that a signal handled during it already finds the transfer
        // cancelled.
        cancelled_ = true;
        platform::PauseRunningEvents(peer_.cancelPauseMs);
    }
    done(2);
}

void TUPDftpDlg::reject()
{
    // A second Escape during the pause is ignored, since the first cancel is still on its way to
    // done(2).
    if (!cancelled_)
        CancelBtnClick();
}

std::string UpdateListingRow(const std::string& line)
{
    // The numbers fit a Unix long listing with its fields counted from 0: the size is field 4 and
    // the name field 8.
    const std::string name = platform::NthField(8, line, " ", "");
    const std::string size = platform::NthField(4, line, " ", "");
    if (name.size() < 2 || name.compare(0, 2, "LW") != 0 || !OwnBaseName(name))
        return {};
    // The last dot decides, and case counts: "LW1.tar.zip" passes, "LW1.ZIP" does not.
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    if (ext != ".run" && ext != ".zip")
        return {};
    // "LW10.zip" with size 5001 becomes the name, three blanks, the separator, four blanks and the
    // size, 20 characters in all.
    return PadRight(name, 11) + " " + PadLeft(size, 8);
}

void ParseUpdateListing(const std::string& file, platform::TStringList& target)
{
    // Cleared first, so every early return leaves an empty list.
    target.Clear();
    // Bounded before it is loaded: the client stops at the same size.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return;
    platform::TStringList lines;
    if (st.st_size > kMaxListingBytes || !lines.LoadFromFile(file)) {
        ::unlink(file.c_str());
        return;
    }
    ::unlink(file.c_str());
    for (int i = 0; i < lines.Count(); ++i)
        if (const std::string row = UpdateListingRow(lines[i]); !row.empty())
            target.Add(row);
}

bool FetchUpdateList(QWidget* wizard, const platform::TStringList& conn, platform::TStringList& target,
                     const TFtpPeer& peer)
{
    target.Clear();
    const std::string listing = FtpDirFile();
    bool ok = false;
    {
        // The inner block ends the dialog, and with it the client, before the listing file is
        // deleted below.
        TUPDftpDlg dlg(wizard, peer);
        dlg.SetConnection(conn, false);
        dlg.Display()->clear();
        dlg.Display()->appendPlainText("Connecting...");
        dlg.Ftp().LocalFileName = listing;
        dlg.Ftp().MaxBytes = kMaxListingBytes;
        core::CenterOver(&dlg, wizard);
        // A request that cannot start is reported through the normal handler, so exec() shows the
        // error and waits for "Close".
        if (!dlg.Ftp().DirAsync())
            dlg.FTPRequestDone(TFtpClient::DirRequest, 1);
        if (dlg.exec() == 1 && platform::FileExists(listing)) {
            ParseUpdateListing(listing, target);
            // A listing without any update still counts as arrived; target is then empty.
            ok = true;
        }
    }
    ::unlink(listing.c_str());
    return ok;
}

bool DownloadUpdate(QWidget* wizard, const platform::TStringList& conn, std::string* error, const TFtpPeer& peer)
{
    TUPDftpDlg dlg(wizard, peer);
    dlg.SetConnection(conn, true);
    dlg.Display()->clear();
    dlg.Display()->appendPlainText("Connecting...");
    core::CenterOver(&dlg, wizard);
    if (!dlg.Ftp().ReceiveAsync())
        dlg.FTPRequestDone(TFtpClient::ReceiveRequest, 1);
    // Both are needed: the dialog's 1 says the request ended without error, the file check that
    // something was stored.
    const bool ok = dlg.exec() == 1 && platform::FileExists(dlg.Ftp().LocalFileName);
    if (!ok && error)
        *error = dlg.LastError();
    return ok;
}

} // namespace workspace
