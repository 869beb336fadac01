#include "workspace/send/SmtpDlg.h"

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FileMan.h"
#include "core/GuiUtil.h"
#include "core/HostMessages.h"
#include "core/TConsoleApp.h"
#include "core/Version.h"
#include "core/Wiper.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "platform/SocketErrors.h"
#include "transport/MsgPrep.h"
#include "transport/TMimeMan.h"
#include "transport/TMixMessage.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainMessages.h"
#include "workspace/text/PrintDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace workspace {

namespace {

const std::string& Db() { return core::MainDbFile(); }

std::string Key(std::string_view folder, const std::string& name)
{
    return std::string(folder) + core::KeySeparator + name;
}

std::function<QDateTime()>& LogClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

std::function<void(TSmtpForm&)>& StepHook()
{
    static std::function<void(TSmtpForm&)> hook;
    return hook;
}

TSmtpForm*& OpenWindow()
{
    static TSmtpForm* window = nullptr;
    return window;
}

int FolderCount(std::string_view folder)
{
    TStringList names;
    core::ReadDbStrings(names, folder, Db());
    return names.Count();
}

std::string Unsent(int n, const char* where)
{
    return std::to_string(n) + " unsent message" + (n >= 2 ? "s" : "") + " in " + where + "!";
}

constexpr const char* kChainPrefix = "Mixmaster Chain";
// How many of Mixmaster's own lines a failed chain's banner carries.
constexpr int kMixReasonLines = 12;

// Socket faults carry Winsock numbers (10000 and up); below are SMTP
// replies and the client's own refusals.
bool IsSocketError(int error) { return error >= 10000; }

// Large sessions leave their freed heap with the process unless it is
// handed back.
void ReturnFreedHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The transcript, whose text rectangle the window sets.
class TTranscriptEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    void SetMargins(const QMargins& margins) { setViewportMargins(margins); }
};

} // namespace

void SetSmtpLogClock(std::function<QDateTime()> clock) { LogClock() = std::move(clock); }
void SetSmtpStepHook(std::function<void(TSmtpForm&)> hook) { StepHook() = std::move(hook); }
TSmtpForm* SendWindow() { return OpenWindow(); }

QPlainTextEdit* SendWindowDisplay() { return OpenWindow() ? OpenWindow()->Display : nullptr; }

TSmtpForm::TSmtpForm(QWidget* owner) : QDialog(owner), smtp_(internet::CreateSmtpClient(this))
{
    setObjectName("SmtpForm");
    setWindowTitle("SMTP Progress");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(480, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    auto* inner = new QVBoxLayout(Panel2);
    inner->setContentsMargins(10, 10, 10, 10);
    Display = new TTranscriptEdit(Panel2);
    Display->setObjectName("Display");
    Display->setReadOnly(true);
    Display->setLineWrapMode(QPlainTextEdit::NoWrap);
    Display->setContextMenuPolicy(Qt::CustomContextMenu);
    inner->addWidget(Display);
    layout->addWidget(Panel2, 1);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(45);
    layout->addWidget(Panel1);
    CancelBtn = new QPushButton("Cancel", Panel1);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setDefault(true);
    CancelBtn->setAutoDefault(true);
    ProgressBar = new QProgressBar(Panel1);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setVisible(false);
    progress_ = std::make_unique<core::TProgressBarAdapter>(ProgressBar);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    QAction* copy = PopupMenu1->addAction("&Copy...");
    copy->setObjectName("PopCopyItem");
    copy->setShortcut(QKeySequence("Ctrl+C"));
    QAction* print = PopupMenu1->addAction("&Print...");
    print->setObjectName("PopPrintItem");
    connect(copy, &QAction::triggered, this, [this] { Display->copy(); });
    connect(print, &QAction::triggered, this, [this] {
        if (platform::ShowMessageBox("Send this transcript to the printer?", "Confirm",
                                     platform::MB_OKCANCEL | platform::MB_ICONQUESTION, this) == platform::IDOK) {
            std::string text;
            platform::FromWidgetText(Display->toPlainText(), text);
            PrintLines(TStringList(text), Display->font(), "Lanternwick SMTP Transcript", this);
        }
    });
    connect(Display, &QWidget::customContextMenuRequested, this, [this, copy](const QPoint& at) {
        copy->setEnabled(Display->textCursor().hasSelection());
        PopupMenu1->popup(Display->mapToGlobal(at));
    });
    connect(CancelBtn, &QPushButton::clicked, this, &TSmtpForm::CancelBtnClick);

    NextTimer.setSingleShot(true);
    NextTimer.setInterval(200);
    connect(&NextTimer, &QTimer::timeout, this, [this] { Guarded([this] { ProcessNext(); }); });

    connect(smtp_.get(), &internet::TSmtpClient::RequestDone, this,
            [this](int kind, int error) { Guarded([this, kind, error] { SmtpRequestDone(kind, error); }); });
    connect(smtp_.get(), &internet::TSmtpClient::Display, this, [this](const QByteArray& text) { SmtpDisplay(text); });
    connect(smtp_.get(), &internet::TSmtpClient::SessionClosed, this,
            [this](int error) { Guarded([this, error] { SmtpSessionClosed(error); }); });

    core::ReadDbStrings(QueueNames, core::kDbMailQueue, Db());
    QueueNames.Sort();
    OpenWindow() = this;
    if (QWidget* main = static_cast<QWidget*>(MainForm())) {
        const QRect m = main->frameGeometry();
        move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2);
    }
    Display->setFocus();
}

TSmtpForm::~TSmtpForm()
{
    if (OpenWindow() == this)
        OpenWindow() = nullptr;
    if (platform::FileExists(core::PoolDbFile()))
        core::WipeFile(core::PoolDbFile(), 2);
}

template <class F>
void TSmtpForm::Guarded(F step)
{
    try {
        step();
    } catch (const std::exception& e) {
        AbortOnException(e.what());
    } catch (...) {
        AbortOnException("Unknown error");
    }
}

void TSmtpForm::AddLine(const std::string& text) { Display->appendPlainText(platform::ToWidgetText(text)); }

void TSmtpForm::ShowNewLines(const TStringList& lines, int& shown)
{
    for (; shown < lines.Count(); ++shown)
        AddLine(lines[shown]);
}

std::string TSmtpForm::LastLine() const
{
    std::string out;
    platform::FromWidgetText(Display->document()->lastBlock().text(), out);
    return out;
}

bool TSmtpForm::TranscriptHas(const char* text) const
{
    return Display->toPlainText().contains(QString::fromLatin1(text));
}

void TSmtpForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    CancelBtn->setGeometry(width() - 141, 10, 75, 25);
    ProgressBar->setGeometry(10, 12, std::max(10, width() - 172), 20);
    SetTranscriptMargins();
}

void TSmtpForm::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    SetTranscriptMargins();
}

void TSmtpForm::SetTranscriptMargins()
{
    // The text rectangle: left 3, top 0, right at the client width - 8,
    // bottom at the window's client height (below the transcript's own).
    const QRect client = Display->contentsRect();
    const QRect text(3, 0, client.width() - 8 - 3, height());
    const QMargins m(text.left(), text.top(), client.width() - (text.left() + text.width()),
                     std::max(0, client.height() - (text.top() + text.height())));
    if (m == margins_)
        return;
    margins_ = m;
    Display->document()->setDocumentMargin(0);
    static_cast<TTranscriptEdit*>(Display)->SetMargins(m);
}

void TSmtpForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Stopped = false;
    NextTimer.start();
}

void TSmtpForm::ProcessNext()
{
    if (Stopped)
        return;
    if (StepHook())
        StepHook()(*this);
    if (!TakeNextMessage()) {
        AbortOnError(0);
        FinishSession();
        return;
    }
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
        ShowNewLines(lines, shown);
        ProgressBar->setVisible(false);
        if (!ok) {
            NextStep();
            return;
        }
    }
    if (Stopped)
        return;
    if (transport::HasHeaderValue(MsgLines, "Chain: ")) {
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
    host_ = settings.host;
    signOn_ = settings.signOn;
    fromName_ = settings.fromName;
    recipients_ = settings.recipients;
    AddLine("Connecting...");
    smtp_->Connect(settings.host, internet::SmtpPort());
}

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

bool TSmtpForm::TakeNextMessage()
{
    if (transport::MixPoolCount() == 0 && QueueNames.IsEmpty())
        return false;
    if (transport::MixPoolCount() != 0) {
        if (OriginName.empty())
            OriginName = CurrentName;
        TStringList names;
        core::ReadDbStrings(names, core::kDbMixPool, core::PoolDbFile());
        if (names.IsEmpty())
            return false;
        CurrentName = names[0];
        MsgLines.Clear();
        core::ReadDbStrings(MsgLines, Key(core::kDbMixPool, CurrentName), core::PoolDbFile());
        core::WriteDbStrings(Key(core::kDbMixPool, CurrentName), nullptr, core::PoolDbFile());
        transport::MixPoolCount();
    } else {
        OriginName.clear();
        CurrentName = QueueNames[0];
        QueueNames.Delete(0);
        MsgLines.Clear();
        core::ReadDbStrings(MsgLines, Key(core::kDbMailQueue, CurrentName), Db());
        // The in-flight copy must stand before the queued one goes.
        TStringList check;
        const int code = core::WriteDbStrings(Key(core::kDbProblemsQueue, CurrentName), &MsgLines, Db());
        core::ReadDbStrings(check, Key(core::kDbProblemsQueue, CurrentName), Db());
        if (code != 0 || !(check == MsgLines)) {
            AddLine("ERROR: could not move the message to the PROBLEM Queue (database error " + std::to_string(code) +
                    "); it stays in the Mail Queue.");
            CurrentName.clear();
            QueueNames.Clear();
            return false;
        }
        core::WriteDbStrings(Key(core::kDbMailQueue, CurrentName), nullptr, Db());
    }
    transport::NormaliseNewsHeaders(MsgLines);
    transport::WrapMessage(MsgLines, -1);
    CancelBtn->setEnabled(true);
    ErrorLines.Clear();
    settled_ = false;
    return true;
}

std::string TSmtpForm::StatusLine()
{
    if (platform::BeginsWith(CurrentName, kChainPrefix))
        return CurrentName;
    ++SentCount;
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

void TSmtpForm::SmtpRequestDone(int kind, int error)
{
    if (error != 0) {
        if (kind == internet::SmtpQuit && dataAccepted_) {
            // Delivered already: a failed goodbye changes nothing.
            smtp_->Abort();
            return;
        }
        AbortOnError(error);
        return;
    }
    switch (kind) {
    case internet::SmtpConnect: smtp_->Helo(signOn_); break;
    case internet::SmtpHelo: smtp_->MailFrom(fromName_); break;
    case internet::SmtpMailFrom: smtp_->RcptTo(recipients_); break;
    case internet::SmtpRcptTo:
        ProgressBar->setVisible(true);
        smtp_->Data(HeaderLines, this);
        break;
    case internet::SmtpData:
        dataAccepted_ = true;
        smtp_->Quit();
        break;
    case internet::SmtpRset: smtp_->Quit(); break;
    case internet::SmtpQuit: ProgressBar->setVisible(false); break;
    default: break;
    }
}

void TSmtpForm::ProcessHeader(TStringList& header) { header = HeaderLines; }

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
        TransferCount += double(text.size()) + 2;
    }
    line = std::move(text);
    return true;
}

void TSmtpForm::SmtpDisplay(const QByteArray& text)
{
    if (platform::BeginsWith(LastLine(), "Connecting...") && LastLine().find(" Connected to ") == std::string::npos) {
        QTextCursor c(Display->document()->lastBlock());
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(platform::ToWidgetText(" Connected to " + host_));
    }
    if (text.startsWith('<'))
        AddLine(std::string(text.constData() + 1, size_t(std::min<qsizetype>(text.size() - 1, 255))));
}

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

void TSmtpForm::SmtpSessionClosed(int error)
{
    AddLine("Connection closed!\r\n");
    if (error != 0)
        AddErrorLines(error);
    if (!settled_) {
        settled_ = true;
        if (dataAccepted_) {
            if (!platform::BeginsWith(CurrentName, kChainPrefix) || transport::MixPoolCount() == 0)
                Delivered();
        } else if (smtp_->FinalDotWritten()) {
            // RFC 5321 §6.1: without the reply the server may hold it.
            NoteUncertain();
            MarkProblem(CurrentQueueName(), ErrorLines);
        } else if (ErrorFlagged) {
            if (!ErrorLines.IsEmpty())
                MarkProblem(CurrentQueueName(), ErrorLines);
        } else {
            ReturnToQueue();
        }
    }
    dataAccepted_ = false;
    ReleaseItem();
    if (!Stopped && (!QueueNames.IsEmpty() || transport::MixPoolCount() != 0))
        NextTimer.start();
    else
        FinishSession();
}

void TSmtpForm::Delivered()
{
    const std::string name = CurrentQueueName();
    if (name.empty())
        return;
    const std::string key = Key(core::kDbProblemsQueue, name);
    TStringList lines;
    std::string failure;
    try {
        const int code = core::ReadDbStrings(lines, key, Db());
        if (code != 0)
            failure = "database error " + std::to_string(code);
    } catch (const platform::DbFileError& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        WriteFailedBox("The message was delivered, but its copy in the PROBLEM Queue could not be read (" + failure +
                       "): it was neither filed nor removed there.");
        return;
    }
    core::THeaderManager headers(&lines);
    const std::string fcc = headers.HeaderValue("Fcc: ");
    TStringList copy = lines;
    if (copy.Count() > 0 && platform::BeginsWith(copy[0], "Word-Wrap: "))
        copy.Delete(0);
    // The filed copy first: the queue's copy goes only once it stands.
    if (!fcc.empty() && copy.Count() > 0 && !StoreFcc(fcc, copy)) {
        TStringList note;
        note.Add(transport::kDeliveredNotFiled);
        note.Add("Its copy for the mailbox \"" + transport::FirstLineTrimmed(fcc) + "\" could not be written.");
        MarkProblem(name, note);
        return;
    }
    try {
        const int code = core::WriteDbStrings(key, nullptr, Db());
        if (code != 0)
            failure = "database error " + std::to_string(code);
    } catch (const platform::DbFileError& e) {
        failure = e.what();
    }
    if (!failure.empty())
        WriteFailedBox("The message was delivered, but it could not be removed from the PROBLEM Queue (" + failure +
                       "): do not send it again.");
}

bool TSmtpForm::StoreFcc(const std::string& mailbox, TStringList lines)
{
    if (!transport::AcceptableFcc(mailbox) || !core::IsStorableName(mailbox)) {
        AddLine("Fcc: \"" + transport::FirstLineTrimmed(mailbox) + "\" is not a valid mailbox name; not filed.");
        WriteFailedBox("The sent message was not filed: \"" + transport::FirstLineTrimmed(mailbox) +
                       "\" is not a valid mailbox name.");
        return false;
    }
    std::string failure;
    try {
        const std::string box = core::JoinKey({std::string(core::kDbMailboxes), mailbox});
        std::string name;
        if (!MailboxExists(mailbox) && CreateMailbox(mailbox).empty())
            failure = "the mailbox could not be created";
        if (failure.empty()) {
            core::THeaderManager* shared = core::SharedHeaderManager();
            core::THeaderManager local;
            name = (shared ? shared : &local)->SentEntryName(&lines);
            if (shared && shared->Lines() == &lines)
                shared->SetLines(nullptr);
            // Never onto a name the mailbox holds already.
            name = core::FreeEntryNameIn(box, name, Db());
            if (name.empty())
                failure = "no free entry name";
        }
        if (failure.empty()) {
            const std::string key = box + core::KeySeparator + name;
            int code = core::WriteDbStrings(key, &lines, Db());
            // A write that reports success is read back before the queue's copy may go.
            TStringList check;
            if (code == 0)
                code = core::ReadDbStrings(check, key, Db());
            if (code != 0)
                failure = "database error " + std::to_string(code);
            else if (!(check == lines))
                failure = "the stored copy does not read back";
        }
    } catch (const platform::DbFileError& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        const std::string what = "The sent message could not be filed in the mailbox \"" +
            transport::FirstLineTrimmed(mailbox) + "\" (" + failure + ").";
        AddLine(what);
        WriteFailedBox(what + "\n\nIt stays in the PROBLEM Queue.");
        return false;
    }
    if (TMailboxWin* w = FindMailboxWindow(mailbox))
        w->Grid()->ReloadMailGrid();
    return true;
}

void TSmtpForm::ReturnToQueue()
{
    const std::string name = CurrentQueueName();
    if (name.empty())
        return; // the empty name is the whole folder
    TStringList lines;
    core::ReadDbStrings(lines, Key(core::kDbProblemsQueue, name), Db());
    if (lines.Count() > 0 && core::WriteDbStrings(Key(core::kDbMailQueue, name), &lines, Db()) != 0)
        return; // keep the in-flight copy rather than lose it
    core::WriteDbStrings(Key(core::kDbProblemsQueue, name), nullptr, Db());
}

bool TSmtpForm::MarkProblem(const std::string& name, TStringList& errors)
{
    if (name.empty()) {
        errors.Clear();
        return true;
    }
    const std::string key = Key(core::kDbProblemsQueue, name);
    std::string failure;
    try {
        TStringList lines;
        int code = core::ReadDbStrings(lines, key, Db());
        // A copy that cannot be read is never written over with a bare banner.
        if (code == 0) {
            if (lines.IsEmpty())
                lines.Add("");
            if (platform::BeginsWith(lines[0], "Word-Wrap: "))
                lines.Delete(0);
            const TStringList banner = transport::ProblemBanner(errors);
            for (int i = banner.Count() - 1; i >= 0; --i)
                lines.Insert(0, banner[i]);
            code = core::WriteDbStrings(key, &lines, Db());
        }
        if (code != 0)
            failure = "database error " + std::to_string(code);
    } catch (const platform::DbFileError& e) {
        failure = e.what();
    }
    TStringList reasons;
    std::swap(reasons, errors);
    if (failure.empty())
        return true;
    const std::string what = "The error note of the message in the PROBLEM Queue could not be written (" + failure +
        ").";
    AddLine(what);
    std::string text = what + "\n\nThe message stays there without it. The note was:";
    for (int i = 0; i < reasons.Count(); ++i)
        text += "\n" + reasons[i];
    WriteFailedBox(text);
    return false;
}

void TSmtpForm::WriteFailedBox(const std::string& text)
{
    platform::ShowMessageBox(text, "Send Problem", platform::MB_OK | platform::MB_ICONERROR, this);
}

void TSmtpForm::StopJobs()
{
    if (transport::MimeJob())
        transport::MimeJob()->Cancel = true;
    if (MixJob)
        MixJob->Cancel = true;
    ProgressBar->setVisible(false);
    CancelBtn->setText("Curses!");
    Stopped = true;
    ErrorFlagged = true;
    smtp_->Abort();
}

void TSmtpForm::AbortOnError(int error)
{
    if (Stopped)
        return;
    if (error != 0)
        AddErrorLines(error);
    const bool uncertain = !settled_ && !dataAccepted_ && smtp_->FinalDotWritten();
    if (uncertain)
        NoteUncertain();
    AddLine("Aborting...");
    if (platform::FileExists(core::PoolDbFile()))
        core::WipeFile(core::PoolDbFile(), 2);
    if (!settled_) {
        settled_ = true;
        MarkProblem(CurrentQueueName(), ErrorLines);
    }
    StopJobs();
}

void TSmtpForm::AbortOnException(const char* what)
{
    const std::string line = std::string("Exception: ") + (what ? what : "");
    ErrorLines.Add(line);
    AddLine(line);
    if (!settled_ && !dataAccepted_ && smtp_->FinalDotWritten())
        NoteUncertain();
    AddLine("Aborting...");
    if (platform::FileExists(core::PoolDbFile()))
        core::WipeFile(core::PoolDbFile(), 2);
    if (!settled_) {
        settled_ = true;
        MarkProblem(CurrentName, ErrorLines);
    }
    StopJobs();
    FinishSession();
}

void TSmtpForm::CancelSend()
{
    if (platform::FileExists(core::PoolDbFile()))
        core::WipeFile(core::PoolDbFile(), 2);
    if (!LastLine().empty())
        AddLine("");
    AddLine("Send cancelled by user!");
    Stopped = true;
    NextTimer.stop();
    if (transport::MimeJob())
        transport::MimeJob()->Cancel = true;
    if (MixJob)
        MixJob->Cancel = true;
    smtp_->Abort();
    if (!finished_) {
        if (!settled_) {
            settled_ = true;
            if (dataAccepted_) {
                // The server took it before the cancel: it is sent.
                if (!platform::BeginsWith(CurrentName, kChainPrefix) || transport::MixPoolCount() == 0)
                    Delivered();
            } else if (smtp_->FinalDotWritten()) {
                ErrorLines.Add("Send cancelled by user after the final \".\".");
                NoteUncertain();
                MarkProblem(CurrentQueueName(), ErrorLines);
            } else {
                ReturnToQueue();
            }
        }
        FinishSession();
    }
    ProgressBar->setVisible(false);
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
    core::ReadDbStrings(problems, core::kDbProblemsQueue, Db());
    for (int i = 0; i < problems.Count(); ++i) {
        TStringList entry;
        core::ReadDbStrings(entry, Key(core::kDbProblemsQueue, problems[i]), Db());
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

void TSmtpForm::SaveTranscript()
{
    TStringList names;
    core::ReadDbStrings(names, core::kDbSmtpLog, Db());
    while (names.Count() >= 16) {
        core::WriteDbStrings(Key(core::kDbSmtpLog, names[0]), nullptr, Db());
        names.Delete(0);
    }
    std::string name = DateStamp(LogClock() ? LogClock()() : QDateTime::currentDateTime());
    if (TranscriptHas("All mail sent"))
        name += " All mail sent";
    else if (TranscriptHas("Aborting..."))
        name += " Error: send aborted";
    else if (TranscriptHas("Send cancelled by user!"))
        name += " Send cancelled by user";
    std::string text;
    platform::FromWidgetText(Display->toPlainText(), text);
    const TStringList lines(text);
    core::WriteDbStrings(Key(core::kDbSmtpLog, name), &lines, Db());
}

void TSmtpForm::CancelBtnClick()
{
    if (CancelBtn->text() == "Cancel") {
        CancelSend();
        SendToMain(UM_PROBLEMSCHANGED);
        SendToMain(UM_QUEUECHANGED);
        Display->setFocus();
        return;
    }
    done(Stopped ? 2 : 1);
}

void TSmtpForm::reject()
{
    // Esc answers as the button does.
    CancelBtnClick();
}

void TSmtpForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (CancelBtn->text() == "Cancel") {
        CancelBtnClick();
        QApplication::beep();
        QueueNames.Clear();
        return;
    }
    done(Stopped ? 2 : 1);
}

void TSmtpForm::done(int result)
{
    if (closing_)
        return;
    closing_ = true;
    SaveTranscript();
    SendToMain(UM_PROBLEMSCHANGED);
    SendToMain(UM_QUEUECHANGED);
    QDialog::done(result);
}

bool SendQueuedMail()
{
    int result = 0;
    {
        TSmtpForm form(static_cast<QWidget*>(MainForm()));
        result = form.exec();
    }
    ReturnFreedHeap();
    return result == 1 || result == 2;
}

} // namespace workspace
