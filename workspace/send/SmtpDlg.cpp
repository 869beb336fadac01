/*
 * Builds the send window and drives its session from timer ticks and client signals, up to the
 * stored log. Showing the window starts NextTimer, whose tick runs ProcessNext; the client's
 * RequestDone and SessionClosed signals bring later results back, and exceptions from these steps
 * end in AbortOnException. The text on CancelBtn is the running state: while it reads "Cancel",
 * closing the window, Esc and the button cancel the session, and otherwise they lead to done().
 * done() stores the transcript once, and the destructor wipes the pool file.
 */
#include "workspace/send/SmtpDlg.h"

#include "core/GuiUtil.h"
#include "core/Wiper.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "workspace/face/MainFace.h"
#include "workspace/send/SendQueues.h"
#include "workspace/text/PrintDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace workspace {

namespace {

TSmtpForm*& OpenWindow()
{
    static TSmtpForm* window = nullptr;
    return window;
}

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

TSmtpForm* SendWindow() { return OpenWindow(); }

QPlainTextEdit* SendWindowDisplay() { return OpenWindow() ? OpenWindow()->Display : nullptr; }

// peer_ is declared before smtp_, so it is initialised first and its factory can be called here;
// swapping the two members would call one not yet set.
TSmtpForm::TSmtpForm(QWidget* owner, TSmtpPeer peer) : QDialog(owner), peer_(std::move(peer)), smtp_(peer_.client(this))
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

    // Fires once per start, so a further tick needs a new start().
    NextTimer.setSingleShot(true);
    NextTimer.setInterval(200);
    connect(&NextTimer, &QTimer::timeout, this, [this] { Guarded([this] { ProcessNext(); }); });

    connect(smtp_.get(), &outside::TSmtpClient::RequestDone, this,
            [this](int kind, int error) { Guarded([this, kind, error] { SmtpRequestDone(kind, error); }); });
    connect(smtp_.get(), &outside::TSmtpClient::Display, this, [this](const QByteArray& text) { SmtpDisplay(text); });
    connect(smtp_.get(), &outside::TSmtpClient::SessionClosed, this,
            [this](int error) { Guarded([this, error] { SmtpSessionClosed(error); }); });

    core::ReadDbStrings(QueueNames, core::kDbMailQueue, SendDb());
    QueueNames.Sort();
    OpenWindow() = this;
    if (QWidget* main = MainWidget()) {
        const QRect m = main->frameGeometry();
        move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2);
    }
    Display->setFocus();
}

TSmtpForm::~TSmtpForm()
{
    // Clears the slot only if it still holds this window, not one opened later.
    if (OpenWindow() == this)
        OpenWindow() = nullptr;
    if (platform::FileExists(core::PoolDbFile()))
        core::WipeFile(core::PoolDbFile(), 2);
}

// Qt does not support exceptions thrown through its signal and event handling, so they are caught
// here, before they leave the slot.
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

// shown belongs to the caller and keeps its place in lines, so a repeated call adds only what has
// come since.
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
    // At a width of 480 the button starts at 339 and the bar spans 10 to 318, which leaves 21
    // pixels between them.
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
    // With a client width of 460 the text is 449 wide, and the margins come to 3 on the left and
    // 460 - 452 = 8 on the right.
    const QRect text(3, 0, client.width() - 8 - 3, height());
    const QMargins m(text.left(), text.top(), client.width() - (text.left() + text.width()),
                     std::max(0, client.height() - (text.top() + text.height())));
    // Setting margins lays the view out again and this also runs from paintEvent, so unchanged
    // margins must stop here or a paint could bring on the next.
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

void TSmtpForm::WriteFailedBox(const std::string& text)
{
    platform::ShowMessageBox(text, "Send Problem", platform::MB_OK | platform::MB_ICONERROR, this);
}

void TSmtpForm::SaveTranscript()
{
    TStringList names;
    core::ReadDbStrings(names, core::kDbSmtpLog, SendDb());
    // Makes room before the new log is added: 16 stored logs become 15, then 16 again. An entry is
    // removed by writing null under its key, first listed name first.
    while (names.Count() >= 16) {
        core::WriteDbStrings(SendKey(core::kDbSmtpLog, names[0]), nullptr, SendDb());
        names.Delete(0);
    }
    std::string name = DateStamp(peer_.logClock ? peer_.logClock() : QDateTime::currentDateTime());
    // The first match names the outcome, so a transcript with both "All mail sent" and
    // "Aborting..." is stored as sent; with no match the date stands alone.
    if (TranscriptHas("All mail sent"))
        name += " All mail sent";
    else if (TranscriptHas("Aborting..."))
        name += " Error: send aborted";
    else if (TranscriptHas("Send cancelled by user!"))
        name += " Send cancelled by user";
    std::string text;
    platform::FromWidgetText(Display->toPlainText(), text);
    const TStringList lines(text);
    core::WriteDbStrings(SendKey(core::kDbSmtpLog, name), &lines, SendDb());
}

// Has two jobs, told apart by the button's caption, so a new caption changes what this, reject()
// and closeEvent() do. Under "Cancel" the session is cancelled and this method leaves the window
// open; under another caption a press closes it, with 2 if Stopped is set and 1 otherwise.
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
    // The event is refused in both cases: the window closes through done(), which stores the log.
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
    // Turns away a second call while the first is still saving or notifying, which would store the
    // log twice.
    if (closing_)
        return;
    closing_ = true;
    SaveTranscript();
    SendToMain(UM_PROBLEMSCHANGED);
    SendToMain(UM_QUEUECHANGED);
    QDialog::done(result);
}

bool SendQueuedMail(const TSmtpPeer& peer)
{
    int result = 0;
    {
        // The inner block ends the form's life before the heap is handed back; trimmed earlier,
        // the transcript and lists would still be in use.
        TSmtpForm form(MainWidget(), peer);
        result = form.exec();
    }
    ReturnFreedHeap();
    // True says that the session ran and closed, even after a stop: 1 and 2 both count.
    return result == 1 || result == 2;
}

} // namespace workspace
