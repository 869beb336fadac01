/*
 * Runs a conventional encryption or decryption job on the GUI thread behind a small modal form. An
 * entry function fills the form's fields and calls exec(); showing the form starts a timer, its
 * first tick runs the job, and done() closes the form with 1 or, after Cancel, 2. RunModal() then
 * folds the job's own result into that number, and the text entries hand lines back only on 1. The
 * file entries decipher the caller's pass phrase buffer just for the run and encipher it again,
 * while the form works on its own copy.
 */
#include "core/MixmastDlg.h"

#include "core/DataBuf.h"
#include "core/GuiUtil.h"
#include "core/MixmasterJobs.h"
#include "platform/Cp1252.h"
#include "platform/Secrets.h"
#include "platform/DurableFile.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstring>

namespace core {

namespace {

// Milliseconds. The start delay is read when a form is constructed, the closing wait when it
// closes, so a change reaches a form already open only through the second.
int g_startDelay = 500;
int g_closeWait = 500;

} // namespace

void SetMixFormDelays(int startMs, int closeMs)
{
    g_startDelay = startMs;
    g_closeWait = closeMs;
}

TMixForm::TMixForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("MixForm");
    setWindowTitle("Mixmaster");
    // A dialog border without border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(210, 82);

    JobLabel = new QLabel("  wait...", this);
    JobLabel->setObjectName("Label1");
    JobLabel->setAlignment(Qt::AlignCenter);
    JobLabel->setGeometry(0, 14, 210, 17);

    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(67, 46, 75, 25);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });

    StartTimer = new QTimer(this);
    StartTimer->setObjectName("Timer1");
    StartTimer->setInterval(g_startDelay);
    connect(StartTimer, &QTimer::timeout, this, &TMixForm::StartJob);
}

TMixForm::~TMixForm()
{
    // The form's copy of the pass phrase goes with it.
    platform::BurnString(PassPhrase);
    Lines.Clear();
}

void TMixForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// The job blocks the event loop, so it is left to a timer tick inside exec(); started here, it
// would run before the form is painted.
void TMixForm::FormShow() { StartTimer->start(); }

void TMixForm::StartJob()
{
    // A QTimer repeats, and the job may pump events: left running, it could start the job a second
    // time.
    StartTimer->stop();
    if (resultSet_)
        return; // closed before the first tick: the job never runs
    JobLabel->setText(platform::ToWidgetText(LabelText));
    running_ = true;
    RunJob();
    // Delivers clicks queued while the job blocked. running_ must still be true here, so that a
    // Cancel is only recorded and done(1) below then closes the form with 2.
    platform::ProcessPendingEvents();
    running_ = false;
    done(1); // keeps a Cancel pressed during the job
}

void TMixForm::RunJob()
{
    switch (Job) {
    case kJobEncryptFile: JobResult = EncryptFileJob(SourcePath, NewExtension, PassPhrase); break;
    case kJobDecryptFile: JobResult = DecryptFileJob(SourcePath, NewExtension, PassPhrase); break;
    case kJobEncryptText: JobResult = EncryptTextJob(Lines, PassPhrase, this); break;
    case kJobDecryptText: JobResult = DecryptTextJob(Lines, PassPhrase); break;
    default: break;
    }
}

void TMixForm::done(int result)
{
    // The first result wins: Cancel during the job stores 2, and the later done(1) leaves it at 2.
    if (!resultSet_) {
        modalResult_ = result;
        resultSet_ = true;
    }
    // The library call blocks; a Cancel pressed while the job pumps messages
    // takes effect once the job has returned, as a modal result would.
    if (running_)
        return;
    StartTimer->stop();
    FormCloseQuery(modalResult_);
    QDialog::done(modalResult_);
}

void TMixForm::FormCloseQuery(int result)
{
    // Looks at the form's result, not at JobResult: a job that fails without Cancel closes with 1
    // and skips this removal.
    if (result == 2)
        RemoveCancelledOutput(Job, SourcePath, NewExtension);
    platform::Pause(g_closeWait);
}

namespace {

QWidget* MainWindow() { return platform::DefaultBoxOwner(); }

void Centre(QWidget& form, QWidget* owner)
{
    if (owner != nullptr) {
        CenterOver(&form, owner);
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        form.move(s.left() + (s.width() - form.width()) / 2, s.top() + (s.height() - form.height()) / 2);
    }
}

void Prepare(TMixForm& form, int job, std::string label)
{
    form.Job = job;
    form.LabelText = std::move(label);
    form.setWindowTitle("Pgp");
    Centre(form, MainWindow());
}

int RunModal(TMixForm& form)
{
    const int result = form.exec();
    // A job that ran to its end closes the form with 1 even when it failed, so JobResult decides
    // too: 1 with JobResult -2 becomes 2.
    return form.JobResult != 0 ? 2 : result;
}

std::string NamePart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunFileJob(int job, TDataBuf& phrase, const std::string& source, const std::string& newExtension, const char* verb,
               int* code = nullptr)
{
    TMixForm form(MainWindow());
    Prepare(form, job, std::string("...") + verb + " " + NamePart(source) + "...");
    form.SourcePath = source;
    form.NewExtension = newExtension;
    const std::string_view key = InMemoryKey();
    phrase.DecipherBuf(key);
    // Never run with the enciphered bytes as the pass phrase: the database
    // would be locked under a phrase nobody knows.
    if (phrase.Coding() == CodingEnciphered)
        return 2;
    // A plain copy for the job; the form's destructor burns it.
    form.PassPhrase = phrase.Bytes();
    const int result = RunModal(form);
    if (code)
        *code = form.JobResult;
    // Enciphered again whatever the job gave.
    phrase.EncipherBuf(key);
    return result;
}

} // namespace

int MixEncryptText(platform::TStringList& lines, const std::string& phrase)
{
    TMixForm form(MainWindow());
    Prepare(form, kJobEncryptText, "...encrypting message...");
    // The job works on a copy, so a cancelled or failed run leaves the caller's lines as they
    // were.
    form.Lines = lines;
    form.PassPhrase = phrase;
    const int result = RunModal(form);
    if (result == 1)
        lines = form.Lines;
    return result;
}

int MixDecryptText(platform::TStringList& lines, const std::string& phrase, int& code)
{
    TMixForm form(MainWindow());
    Prepare(form, kJobDecryptText, "...decrypting message...");
    form.Lines = lines;
    form.PassPhrase = phrase;
    const int result = RunModal(form);
    if (result == 1)
        lines = form.Lines;
    code = form.JobResult;
    return result;
}

int MixEncryptFile(TDataBuf& phrase, const std::string& source, const std::string& newExtension)
{
    return RunFileJob(kJobEncryptFile, phrase, source, newExtension, "encrypting");
}

int MixDecryptFile(TDataBuf& phrase, const std::string& source, const std::string& newExtension, int* code)
{
    return RunFileJob(kJobDecryptFile, phrase, source, newExtension, "decrypting", code);
}

bool MixCheckEncryptedFile(TDataBuf& phrase, const std::string& encrypted, const std::string& plain)
{
    const std::string_view key = InMemoryKey();
    phrase.DecipherBuf(key);
    bool matches = false;
    // A phrase that cannot be deciphered counts as no match.
    if (phrase.Coding() != CodingEnciphered) {
        std::string bytes = phrase.Bytes();
        matches = EncryptedFileMatches(encrypted, plain, bytes);
        platform::BurnString(bytes);
    }
    phrase.EncipherBuf(key);
    platform::NoteDurableStep(platform::DurableStep::Check, encrypted, matches);
    return matches;
}

} // namespace core
