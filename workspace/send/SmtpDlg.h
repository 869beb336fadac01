// The send session: every pool packet and every "Mail Queue" message goes
// to its server, one at a time, with a transcript and a stored log.
#pragma once

#include "core/THeaderManager.h"
#include "outside/internet/SmtpClient.h"
#include "platform/StringList.h"

#include <QDateTime>
#include <QDialog>
#include <QMargins>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace core {
class TProgressBarAdapter;
}
namespace transport {
class TMixMessage;
}

namespace workspace {

using platform::TStringList;

class TSmtpForm;

// The send session's peer: the real one unless a test hands its own.
struct TSmtpPeer {
    outside::TSmtpClientFactory client = [](QObject* parent) { return outside::NewSmtpClient(parent); };
    // Names the stored transcript; empty: now.
    std::function<QDateTime()> logClock;
    // Runs first in each step; empty: nothing.
    std::function<void(TSmtpForm&)> beforeStep;
};

// The send session over "Mail Queue" and the pool.
bool SendQueuedMail(const TSmtpPeer& peer = {});
// The open send window's transcript, or null.
QPlainTextEdit* SendWindowDisplay();

class TSmtpForm : public QDialog, public outside::TSmtpLineSource {
    Q_OBJECT

public:
    explicit TSmtpForm(QWidget* owner, TSmtpPeer peer = {});
    ~TSmtpForm() override;

    QWidget* Panel1 = nullptr;
    QPushButton* CancelBtn = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QWidget* Panel2 = nullptr;
    QPlainTextEdit* Display = nullptr;
    QTimer NextTimer;
    QMenu* PopupMenu1 = nullptr;

    TStringList QueueNames;
    TStringList MsgLines;
    TStringList HeaderLines;
    TStringList BodyLines;
    TStringList ErrorLines;
    std::string CurrentName;
    std::string OriginName;
    int SentCount = 0;
    double BodyLength = 0;
    double TransferCount = 0;
    bool Stopped = false;
    bool ErrorFlagged = false;
    transport::TMixMessage* MixJob = nullptr;

    std::string CurrentQueueName() const { return OriginName.empty() ? CurrentName : OriginName; }
    outside::TSmtpClient& Smtp() { return *smtp_; }

    void ProcessNext();
    void NextStep();
    bool TakeNextMessage();
    std::string StatusLine();
    int SendMixMessage();
    // False (after a box naming what was not written) when the copy does not stand.
    bool StoreFcc(const std::string& mailbox, TStringList lines);
    void ReturnToQueue();
    // False (after a box naming what was not written) when the banner does not stand.
    bool MarkProblem(const std::string& name, TStringList& errors);
    // The delivered item: its Fcc copy is filed, then its queue copy goes.
    void Delivered();
    // Sets the transcript's text area: 3 pixels in from the left, 8 from the right.
    void SetTranscriptMargins();
    void AbortOnError(int error);
    void AbortOnException(const char* what);
    void CancelSend();
    void FinishSession();
    void SaveTranscript();
    void CancelBtnClick();

    // TSmtpLineSource
    void ProcessHeader(TStringList& header) override;
    bool GetData(int n, std::string& line, int max) override;

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void AddLine(const std::string& text);
    std::string LastLine() const;
    bool TranscriptHas(const char* text) const;
    void SmtpRequestDone(int kind, int error);
    void SmtpDisplay(const QByteArray& text);
    void SmtpSessionClosed(int error);
    void AddErrorLines(int error);
    void NoteUncertain();
    // The current item's fate, once: filed as sent, kept as maybe delivered,
    // marked as a problem, or back in the queue.
    void SettleItem(bool cancelled);
    // Stops the session on a fault; an item not yet settled is marked as a
    // problem under name.
    void AbortItem(const std::string& name);
    void ShowNewLines(const TStringList& lines, int& shown);
    void WriteFailedBox(const std::string& text);
    void ReleaseItem();
    void StopJobs();
    // Runs a step; what it throws stops the session instead.
    template <class F>
    void Guarded(F step);

    TSmtpPeer peer_;
    std::unique_ptr<outside::TSmtpClient> smtp_;
    std::unique_ptr<core::TProgressBarAdapter> progress_;
    std::string host_;
    std::string signOn_;
    std::string fromName_;
    TStringList recipients_;
    bool dataAccepted_ = false;
    bool settled_ = false; // the current item's fate is written
    QMargins margins_;
    bool finished_ = false;
    bool closing_ = false;
};

// The open send window, or null.
TSmtpForm* SendWindow();

} // namespace workspace
