// The send session's steps: each item taken from the pool or the queue,
// prepared, and handed to the SMTP client or to Mixmaster, and the summary
// when none is left.
#include "workspace/send/SmtpDlg.h"

#include "core/GuiUtil.h"
#include "core/TConsoleApp.h"
#include "core/Wiper.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/Events.h"
#include "platform/PrivateFile.h"
#include "platform/SocketErrors.h"
#include "transport/MsgPrep.h"
#include "transport/TMimeMan.h"
#include "transport/TMixMessage.h"
#include "workspace/face/MainFace.h"
#include "workspace/send/SendQueues.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>

#include <cmath>

namespace workspace {

namespace {

// The folder's own key holds the names of its entries, so counting them loads no message.
int FolderCount(std::string_view folder)
{
    TStringList names;
    core::ReadDbStrings(names, folder, SendDb());
    return names.Count();
}

std::string Unsent(int n, const char* where)
{
    return std::to_string(n) + " unsent message" + (n >= 2 ? "s" : "") + " in " + where + "!";
}

// An item whose name begins with this is shown by StatusLine under its own name and not counted,
// and SettleItem holds back Delivered for it until the pool is empty.
constexpr const char* kChainPrefix = "Mixmaster Chain";
// How many of Mixmaster's own lines a failed chain's banner carries.
constexpr int kMixReasonLines = 12;

// Socket faults carry Winsock numbers (10000 and up); below are SMTP
// replies and the client's own refusals.
bool IsSocketError(int error) { return error >= 10000; }

} // namespace

// Handles one item per call and returns. An SMTP item goes on through the client's callbacks, the
// others through NextStep. Stopped is tested again after each long step, because a cancel can
// arrive while the MIME encoder or Mixmaster runs, and going on would open a connection for an
// item already settled.
void TSmtpForm::ProcessNext()
{
    if (Stopped)
        return;
    if (peer_.beforeStep)
        peer_.beforeStep(*this);
    // With nothing to take, AbortOnError(0) wipes the pool file and stops the jobs without adding
    // an error text, and FinishSession then writes the summary.
    if (!TakeNextMessage()) {
        AbortOnError(0);
        FinishSession();
        return;
    }
    // StatusLine raises SentCount, so it is called once per item and its text kept.
    const std::string status = StatusLine();
    if (!LastLine().empty())
        AddLine("");
    AddLine(status);
    transport::CutAtCutmark(MsgLines, transport::CutmarkSetting());
    if (transport::HasHeaderValue(MsgLines, "Attachment: ")) {
        TStringList lines;
        int shown = 0;
        const bool ok = transport::MimeEncodeMessage(&MsgLines, &lines, progress_.get(), {},
                                                     [&] { ShowNewLines(lines, shown); });
        // The callback shows lines as the encoder adds them; this last call shows whatever came
        // after its final report.
        ShowNewLines(lines, shown);
        ProgressBar->setVisible(false);
        if (!ok) {
            // A failed encoding skips this item only. If a cancel caused it, the timer that
            // NextStep starts does no harm: the next ProcessNext returns at once on Stopped.
            NextStep();
            return;
        }
    }
    if (Stopped)
        return;
    if (transport::HasHeaderValue(MsgLines, "Chain: ")) {
        // A failed chain ends the whole session, unlike a failed encoding or preparation. On
        // success nothing is settled yet: the packets now in the pool are taken as the next items,
        // ahead of the queue.
        if (SendMixMessage() != 0) {
            if (Stopped)
                return;
            AbortOnError(0);
            FinishSession();
        } else {
            NextStep();
        }
        return;
    }
    if (Stopped)
        return;
    transport::TSmtpSettings settings;
    // Per-item state is reset before connecting. A dataAccepted_ left over from the last item
    // would make SettleItem count this one as delivered.
    ProgressBar->setValue(0);
    TransferCount = 0;
    dataAccepted_ = false;
    const bool ok = transport::PrepareMessage(MsgLines, HeaderLines, BodyLines, settings, ErrorLines);
    BodyLength = double(BodyLines.Text().size());
    if (!ok) {
        for (int i = 0; i < ErrorLines.Count(); ++i)
            AddLine(ErrorLines[i]);
        NextStep();
        return;
    }
    // The settings object dies when this method returns, while SmtpRequestDone needs these values
    // for the later requests, so they are kept in members.
    host_ = settings.host;
    signOn_ = settings.signOn;
    fromName_ = settings.fromName;
    recipients_ = settings.recipients;
    AddLine("Connecting...");
    smtp_->Connect(settings.host, outside::SmtpPort());
}

// The next item starts through the timer and not by a direct call, so the stack unwinds between
// items and CancelSend can still stop what is pending.
void TSmtpForm::NextStep()
{
    ReleaseItem();
    NextTimer.start();
}

void TSmtpForm::ReleaseItem()
{
    // Assigned, not cleared: a large item's memory goes with it.
    MsgLines = TStringList();
    HeaderLines = TStringList();
    BodyLines = TStringList();
}

// Pool packets go before queue messages, so a chain is sent completely before the next message
// begins. Returns false when nothing can be taken, which ends the session.
bool TSmtpForm::TakeNextMessage()
{
    if (transport::MixPoolCount() == 0 && QueueNames.IsEmpty())
        return false;
    if (transport::MixPoolCount() != 0) {
        // CurrentName is about to become the packet's name. The queue name it came from is saved
        // at the first packet only, since for later packets CurrentName already names a packet.
        if (OriginName.empty())
            OriginName = CurrentName;
        TStringList names;
        core::ReadDbStrings(names, core::kDbMixPool, core::PoolDbFile());
        if (names.IsEmpty())
            return false;
        CurrentName = names[0];
        MsgLines.Clear();
        core::ReadDbStrings(MsgLines, SendKey(core::kDbMixPool, CurrentName), core::PoolDbFile());
        core::WriteDbStrings(SendKey(core::kDbMixPool, CurrentName), nullptr, core::PoolDbFile());
        transport::MixPoolCount();
    } else {
        OriginName.clear();
        CurrentName = QueueNames[0];
        QueueNames.Delete(0);
        MsgLines.Clear();
        core::ReadDbStrings(MsgLines, SendKey(core::kDbMailQueue, CurrentName), SendDb());
        // The in-flight copy must stand before the queued one goes.
        TStringList check;
        const int code = core::WriteDbStrings(SendKey(core::kDbProblemsQueue, CurrentName), &MsgLines, SendDb());
        core::ReadDbStrings(check, SendKey(core::kDbProblemsQueue, CurrentName), SendDb());
        // The copy is read back and compared, not just trusted to the return code. A crash between
        // this write and the deletion below leaves the message in both queues, never in neither.
        // On failure the name list is emptied, so the remaining messages stay untouched in the
        // Mail Queue.
        if (code != 0 || !(check == MsgLines)) {
            AddLine("ERROR: could not move the message to the PROBLEM Queue (database error " + std::to_string(code) +
                    "); it stays in the Mail Queue.");
            CurrentName.clear();
            QueueNames.Clear();
            return false;
        }
        core::WriteDbStrings(SendKey(core::kDbMailQueue, CurrentName), nullptr, SendDb());
    }
    transport::NormaliseNewsHeaders(MsgLines);
    transport::WrapMessage(MsgLines, -1);
    CancelBtn->setEnabled(true);
    ErrorLines.Clear();
    // Reset only for an item really taken. After a false return an item already settled stays so,
    // and the AbortItem that follows does not file it again.
    settled_ = false;
    return true;
}

std::string TSmtpForm::StatusLine()
{
    if (platform::BeginsWith(CurrentName, kChainPrefix))
        return CurrentName;
    ++SentCount;
    // The current name has already left QueueNames, so the total is stable: with three messages
    // the first gives 1 of 2 + 1 = 3, the second 2 of 1 + 2 = 3.
    return "Sending Message " + std::to_string(SentCount) + " of " + std::to_string(QueueNames.Count() + SentCount);
}

int TSmtpForm::SendMixMessage()
{
    platform::ProcessPendingEvents();
    ProgressBar->setValue(0);
    ProgressBar->setVisible(true);
    AddLine("Encountered mixmaster message");
    TStringList lines;
    int shown = 0;
    transport::TMixMessage job(&MsgLines, &lines, progress_.get());
    job.TranscriptChanged = [&] { ShowNewLines(lines, shown); };
    // The pointer lets CancelSend and StopJobs reach a job that lives on this stack frame, so it
    // goes back to null as soon as the call returns.
    MixJob = &job;
    const uint32_t code = job.EncryptAndPool();
    const int result = int(code);
    MixJob = nullptr;
    ShowNewLines(lines, shown);
    if (Stopped)
        return result;
    if (result != 0) {
        // The banner says why, as the transcript does.
        ErrorLines.Add("Mixmaster Error: ( " + std::to_string(code & 0xFFFF) + " , " + std::to_string(code >> 16) +
                       " ) encrypting message");
        // Blank lines are skipped and do not count towards the limit.
        for (int i = 0, n = 0; i < job.MixOutput.Count() && n < kMixReasonLines; ++i) {
            const std::string reason = core::TrimText(job.MixOutput[i]);
            if (!reason.empty()) {
                ErrorLines.Add(reason);
                ++n;
            }
        }
    }
    platform::ProcessPendingEvents();
    if (result != 0)
        ProgressBar->setVisible(false);
    else
        ProgressBar->setValue(100);
    return result;
}

// Each finished request starts the next: connect, HELO, MAIL FROM, RCPT TO, DATA, QUIT. An error
// at any of them aborts the session, except a failed QUIT after the data was accepted. The item
// itself is settled later, in SmtpSessionClosed.
void TSmtpForm::SmtpRequestDone(int kind, int error)
{
    if (error != 0) {
        if (kind == outside::SmtpQuit && dataAccepted_) {
            // Delivered already: a failed goodbye changes nothing.
            smtp_->Abort();
            return;
        }
        AbortOnError(error);
        return;
    }
    switch (kind) {
    case outside::SmtpConnect: smtp_->Helo(signOn_); break;
    case outside::SmtpHelo: smtp_->MailFrom(fromName_); break;
    case outside::SmtpMailFrom: smtp_->RcptTo(recipients_); break;
    case outside::SmtpRcptTo:
        ProgressBar->setVisible(true);
        smtp_->Data(HeaderLines, this);
        break;
    case outside::SmtpData:
        // Set before Quit, because the error branch above reads it to tell a failed goodbye from a
        // failed delivery.
        dataAccepted_ = true;
        smtp_->Quit();
        break;
    case outside::SmtpRset: smtp_->Quit(); break;
    case outside::SmtpQuit: ProgressBar->setVisible(false); break;
    default: break;
    }
}

void TSmtpForm::ProcessHeader(TStringList& header) { header = HeaderLines; }

// Gives body line n, counted from 1; false means there is no more. A line longer than max is
// broken after its last space or hyphen within max, or at max - 1 if it has none. With max 10,
// "hello big world" gives "hello big " now and "world" on the next call.
bool TSmtpForm::GetData(int n, std::string& line, int max)
{
    // The client pulls lines in batches and lets the event loop run between
    // them: the window repaints and Cancel is served there, not per line.
    ProgressBar->setValue(BodyLength > 0 ? int(std::lround(TransferCount / BodyLength * 100)) : 0);
    if (Stopped || n > BodyLines.Count())
        return false;
    std::string text = BodyLines[n - 1];
    if (int(text.size()) > max) {
        int p = 0;
        for (int i = max; i >= 1; --i)
            if (text[size_t(i - 1)] == ' ' || text[size_t(i - 1)] == '-') {
                p = i;
                break;
            }
        if (p == 0)
            p = max - 1;
        // The whole rest goes on as the next line; nothing is cut off.
        BodyLines.Insert(n, text.substr(size_t(p)));
        text.resize(size_t(p));
        TransferCount += double(text.size());
    } else {
        // The 2 stands for the line end. A broken-off part above adds none, as the original text
        // had no line end there.
        TransferCount += double(text.size()) + 2;
    }
    line = std::move(text);
    return true;
}

void TSmtpForm::SmtpDisplay(const QByteArray& text)
{
    // The second test keeps the host from being appended again, since the line still begins with
    // "Connecting..." after the first time.
    if (platform::BeginsWith(LastLine(), "Connecting...") && LastLine().find(" Connected to ") == std::string::npos) {
        QTextCursor c(Display->document()->lastBlock());
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(platform::ToWidgetText(" Connected to " + host_));
    }
    if (text.startsWith('<'))
        AddLine(std::string(text.constData() + 1, size_t(std::min<qsizetype>(text.size() - 1, 255))));
}

// ErrorLines, which goes with the filed message, gets both texts for a socket fault, while the
// window gets one: 550 shows the SMTP line, 10061 the Winsock line.
void TSmtpForm::AddErrorLines(int error)
{
    const std::string message = smtp_->ErrorMessage();
    const std::string smtp = "SMTP Error: " + (message.empty() ? std::string("Not an SMTP error") : message);
    ErrorLines.Add(smtp);
    if (!IsSocketError(error)) {
        // A refusal is the server's reply, shown as it came.
        AddLine(smtp);
        return;
    }
    const std::string winsock = "Winsock Error: " + std::to_string(error) + " " + platform::WinsockErrorText(error);
    ErrorLines.Add(winsock);
    AddLine(winsock);
}

void TSmtpForm::NoteUncertain()
{
    ErrorLines.Add(transport::kMayBeDelivered);
    AddLine(transport::kMayBeDelivered);
}

// Decides once per item where it ends up; settled_ makes a second call, from a cancel and then the
// closing connection, do nothing. The order of the tests matters: acceptance outranks a cancel,
// and an unanswered final dot outranks both an error and a cancel, so such a message is not queued
// for a second delivery.
void TSmtpForm::SettleItem(bool cancelled)
{
    if (settled_)
        return;
    settled_ = true;
    // For a chain, only the last packet counts as delivery: with three packets the pool holds 2,
    // then 1, then 0, and Delivered runs at 0.
    if (dataAccepted_) {
        // The server took it, before any cancel: it is sent.
        if (!platform::BeginsWith(CurrentName, kChainPrefix) || transport::MixPoolCount() == 0)
            Delivered();
    } else if (smtp_->FinalDotWritten()) {
        // RFC 5321 §6.1: without the reply the server may hold it.
        if (cancelled)
            ErrorLines.Add("Send cancelled by user after the final \".\".");
        NoteUncertain();
        MarkProblem(CurrentQueueName(), ErrorLines);
    } else if (ErrorFlagged && !cancelled) {
        if (!ErrorLines.IsEmpty())
            MarkProblem(CurrentQueueName(), ErrorLines);
    } else {
        ReturnToQueue();
    }
}

void TSmtpForm::SmtpSessionClosed(int error)
{
    AddLine("Connection closed!\r\n");
    if (error != 0)
        AddErrorLines(error);
    // Settling reads dataAccepted_, so it must come before the reset below.
    SettleItem(false);
    dataAccepted_ = false;
    ReleaseItem();
    if (!Stopped && (!QueueNames.IsEmpty() || transport::MixPoolCount() != 0))
        NextTimer.start();
    else
        FinishSession();
}

void TSmtpForm::StopJobs()
{
    if (transport::MimeJob())
        transport::MimeJob()->Cancel = true;
    if (MixJob)
        MixJob->Cancel = true;
    ProgressBar->setVisible(false);
    CancelBtn->setText("Curses!");
    // Both flags are set before Abort, so a close it brings about starts no further item.
    Stopped = true;
    ErrorFlagged = true;
    smtp_->Abort();
}

// The final dot is checked while the connection still stands, and the item is settled before
// StopJobs, so the closing connection finds nothing left to settle. Wiping the pool drops a
// chain's unsent packets; the message they came from is filed instead.
void TSmtpForm::AbortItem(const std::string& name)
{
    if (!settled_ && !dataAccepted_ && smtp_->FinalDotWritten())
        NoteUncertain();
    AddLine("Aborting...");
    if (platform::FileExists(core::PoolDbFile()))
        core::WipeFile(core::PoolDbFile(), 2);
    if (!settled_) {
        settled_ = true;
        MarkProblem(name, ErrorLines);
    }
    StopJobs();
}

// Does nothing once Stopped is set, so a chain of follow-up errors files the item once. Zero means
// stop without an error text.
void TSmtpForm::AbortOnError(int error)
{
    if (Stopped)
        return;
    if (error != 0)
        AddErrorLines(error);
    AbortItem(CurrentQueueName());
}

void TSmtpForm::AbortOnException(const char* what)
{
    const std::string line = std::string("Exception: ") + (what ? what : "");
    ErrorLines.Add(line);
    AddLine(line);
    // While a chain's packet is out, the message that waits is the chain's.
    AbortItem(CurrentQueueName());
    FinishSession();
}

void TSmtpForm::CancelSend()
{
    if (platform::FileExists(core::PoolDbFile()))
        core::WipeFile(core::PoolDbFile(), 2);
    if (!LastLine().empty())
        AddLine("");
    AddLine("Send cancelled by user!");
    // Set first, so that neither the timer nor a closing connection begins another item.
    Stopped = true;
    NextTimer.stop();
    if (transport::MimeJob())
        transport::MimeJob()->Cancel = true;
    if (MixJob)
        MixJob->Cancel = true;
    smtp_->Abort();
    // After the summary a further click only stops and relabels; the last item is not settled
    // again.
    if (!finished_) {
        SettleItem(true);
        FinishSession();
    }
    ProgressBar->setVisible(false);
    // Comes last because FinishSession may have set "Curses!".
    CancelBtn->setText("Close");
}

void TSmtpForm::FinishSession()
{
    if (finished_)
        return; // one summary per session
    finished_ = true;
    CancelBtn->setEnabled(true);
    int unsent = 0, uncertain = 0, unfiled = 0;
    TStringList problems;
    // The figures come from the stored queues, not from this session's count, so entries left by
    // earlier sessions are included. The current item must be settled by now, or its in-flight
    // copy would count as unsent.
    core::ReadDbStrings(problems, core::kDbProblemsQueue, SendDb());
    for (int i = 0; i < problems.Count(); ++i) {
        TStringList entry;
        core::ReadDbStrings(entry, SendKey(core::kDbProblemsQueue, problems[i]), SendDb());
        switch (transport::ProblemKindOf(entry)) {
        case transport::TProblemKind::MayBeDelivered: ++uncertain; break;
        case transport::TProblemKind::DeliveredNotFiled: ++unfiled; break;
        default: ++unsent; break;
        }
    }
    const int queued = FolderCount(core::kDbMailQueue);
    if (problems.Count() >= 1)
        QApplication::beep();
    if (unsent >= 1)
        AddLine("ERROR: " + Unsent(unsent, "PROBLEM Queue"));
    if (uncertain >= 1)
        AddLine("ERROR: " + std::to_string(uncertain) + " message" + (uncertain >= 2 ? "s" : "") +
                " in PROBLEM Queue may already have been delivered!");
    if (unfiled >= 1)
        AddLine("ERROR: " + std::to_string(unfiled) + " delivered message" + (unfiled >= 2 ? "s" : "") +
                " in PROBLEM Queue could not be filed!");
    if (queued >= 1)
        AddLine(Unsent(queued, "Mail Queue"));
    if (problems.Count() == 0 && queued == 0)
        AddLine("All mail sent");
    CancelBtn->setText(smtp_->ErrorMessage().empty() ? "Close" : "Curses!");
    AddLine("Session finished");
    SendToMain(UM_PROBLEMSCHANGED);
    SendToMain(UM_QUEUECHANGED);
}

} // namespace workspace
