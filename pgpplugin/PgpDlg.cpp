/*
 * Runs one PGP job at a time behind a modal wait dialog. The job functions copy message,
 * recipients, signer and pass phrase into the form's library buffers, then RunPgpForm shows the
 * form. Showing it starts a timer whose StartJob writes a merged public keyring when the job has
 * public-key recipients, calls the library through CallLibrary and ends the dialog. The result
 * replaces the text in msg, so the job functions read it back from there, and only when the code
 * is 0. A clear signature is first compared with the text that went in.
 */
#include "pgpplugin/PgpDlg.h"

#include "core/GuiUtil.h"
#include "core/Passphrase.h"
#include "core/Version.h"
#include "core/Wiper.h"
#include "pgpplugin/Pgp.h"
#include "platform/Events.h"
#include "platform/Secrets.h"
#include "platform/MessageBox.h"

#include "outside/mixmaster/include/headerblock.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace pgpplugin {

namespace {

// Every line gets an LF, the last one too, which lets ReadLines give back the same list: "a" and
// "" become "a\n\n" and read back as two lines.
void FillLines(core::MixBuffer* b, const platform::TStringList& lines)
{
    core::MixBufClear(b);
    for (int i = 0; i < lines.Count(); ++i) {
        core::MixBufAppend(b, lines[i].data(), static_cast<int32_t>(lines[i].size()));
        core::MixBufAppendC(b, '\n');
    }
}

// Adds no line end, since a signer or pass phrase has to reach the library exactly as it is.
void FillText(core::MixBuffer* b, const std::string& text)
{
    core::MixBufClear(b);
    core::MixBufAppend(b, text.data(), static_cast<int32_t>(text.size()));
}

// The buffer split at LF, without an empty item after the last line end.
void ReadLines(const core::MixBuffer* b, platform::TStringList& lines)
{
    lines.Clear();
    const std::string text = core::BufText(b);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string::npos)
            lf = text.size();
        lines.Add(std::string_view(text).substr(pos, lf - pos));
        pos = lf + 1;
    }
}

// Frees the name for DumpKeys, which creates its file with O_EXCL and would fail on a leftover.
// lstat does not follow a link, so wiping cannot overwrite the file a link points to.
void RemoveLeftover(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode))
        core::WipeFile(path, 1);
    ::unlink(path.c_str()); // a link or anything else is only removed
}

// The number of lines of the header block, the line that ends it included
// (headerblock.h); 0 without one.
int HeaderBlockLines(const platform::TStringList& lines)
{
    for (int i = 0; i < lines.Count(); ++i)
        if (mixlib::IsHeaderBlockEnd(lines[i]))
            return i + 1;
    return 0;
}

// Removes the line that ends the header block when the next line equals
// mark; its index, or -1. The removed line was empty, or blanks only.
int JoinBlockBefore(platform::TStringList& lines, std::string_view mark, std::string& removed)
{
    const int end = HeaderBlockLines(lines);
    if (end == 0 || end >= lines.Count() || lines[end] != mark)
        return -1;
    removed = lines[end - 1];
    lines.Delete(end - 1);
    return end - 1;
}

std::string WithoutTrailingBlanks(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return std::string(line);
}

// The library's clear-signed output against the lines it was given: the
// header block comes back unchanged, then one signed message whose text is
// every line after the header block, and nothing after it. RFC 4880 §7:
// dash-escaped lines, trailing blanks and tabs not signed (§7.1).
bool SignsWholeBody(const platform::TStringList& given, const platform::TStringList& result)
{
    // Example: given "Subject: a", "", "- x ", "y" has head 2. The result must repeat those two
    // lines, then hold the signed message with "- - x" and "y". Unescaped and trimmed, the text is
    // "- x" and "y", which equals the given lines once their trailing blanks are cut too.
    const int head = HeaderBlockLines(given);
    if (result.Count() <= head)
        return false;
    for (int i = 0; i < head; ++i)
        if (result[i] != given[i])
            return false;
    int i = head;
    if (result[i++] != "-----BEGIN PGP SIGNED MESSAGE-----")
        return false;
    while (i < result.Count() && !result[i].empty())
        ++i; // the armour headers ("Hash: ...")
    ++i;
    std::vector<std::string> text;
    for (; i < result.Count() && result[i] != "-----BEGIN PGP SIGNATURE-----"; ++i)
        text.push_back(
            WithoutTrailingBlanks(std::string_view(result[i]).substr(result[i].rfind("- ", 0) == 0 ? 2 : 0)));
    while (i < result.Count() && result[i] != "-----END PGP SIGNATURE-----")
        ++i;
    // Running out of lines before the END line means the signature block is incomplete, which
    // counts as failure.
    if (i >= result.Count())
        return false;
    for (++i; i < result.Count(); ++i)
        if (!result[i].empty())
            return false;
    // Comparing the counts first catches added or dropped lines and keeps the index into given
    // within range in the loop below.
    if (static_cast<int>(text.size()) != given.Count() - head)
        return false;
    for (size_t k = 0; k < text.size(); ++k)
        if (text[k] != WithoutTrailingBlanks(given[head + static_cast<int>(k)]))
            return false;
    return true;
}

struct ErrorTexts {
    const char* badPass;
    const char* noKey;
    const char* other;
};

ErrorTexts ErrorsOf(int mode)
{
    switch (mode) {
    case TPgpForm::kSign: return {"PGP signing error: -2", "Specified signing key not found!", "PGP signing error: "};
    case TPgpForm::kConventional:
        return {"Bad signature passphrase!", "Specified key not found!", "PGP encrypt error: "};
    default: return {"Bad signature passphrase!", "Specified public key not found!", "PGP encrypt error: "};
    }
}

// Silent on success. Codes without a text of their own are appended to the general one: the 1 that
// StartJob sets when the buffers or the merged keyring could not be made shows as "PGP encrypt
// error: 1" when encrypting.
void ReportResult(TPgpForm& form, int mode, int result)
{
    if (result == 0)
        return;
    const ErrorTexts e = ErrorsOf(mode);
    if (result == TPgpForm::kNotWholeBody)
        ShowPgpError(form,
                     "PGP signing error: the signature would not hold the whole message body, so nothing was "
                     "signed.",
                     "PGP Error");
    else if (result == -2)
        ShowPgpError(form, e.badPass, "PGP Error");
    else if (result == -1)
        ShowPgpError(form, e.noKey, "PGP Error");
    else
        ShowPgpError(form, e.other + std::to_string(result), "PGP Error");
}

// Sets only what is visible. The blinking text lives in the private jobText_, which this function
// cannot reach, so each job function sets it right after this call.
void Announce(TPgpForm& form, const char* caption, const char* text)
{
    form.setWindowTitle(caption);
    platform::Pause(100);
    form.JobLabel->setText(QString::fromLatin1(text));
    platform::ProcessPendingEvents();
}

std::string RecipientLines(const std::vector<TKeyLine>& keys)
{
    std::string out;
    for (const TKeyLine& k : keys)
        out += "0x" + k.fullKeyId + "\n";
    return out;
}

// Inserting at 0 in reverse order puts "::" first, then "Encrypted: PGP", then the empty line that
// closes the block.
void AddRemailerBlock(platform::TStringList& body)
{
    body.Insert(0, "");
    body.Insert(0, "Encrypted: PGP");
    body.Insert(0, "::");
}

} // namespace

std::string MergedKeyringPath()
{
    std::string dir = core::GetMixDir();
    if (dir.empty())
        dir = core::ProgramDir();
    return dir + "pubring.pkr.tmp";
}

TPgpForm::TPgpForm(QWidget* owner, std::string pub, std::string sec, std::string rem)
    : QDialog(owner), publicRing(std::move(pub)), secretRing(std::move(sec)), remailerRing(std::move(rem))
{
    setObjectName("PgpForm");
    setWindowTitle("PGP");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(210, 82);
    JobLabel = new QLabel("  wait...", this);
    JobLabel->setObjectName("Label1");
    JobLabel->setAlignment(Qt::AlignCenter);
    JobLabel->setGeometry(0, 20, 210, 30);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->hide();
    startTimer_ = new QTimer(this);
    startTimer_->setInterval(500);
    // Fires once per showing; a repeating timer could start the job again while the first run
    // processes events.
    startTimer_->setSingleShot(true);
    connect(startTimer_, &QTimer::timeout, this, &TPgpForm::StartJob);
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(500);
    connect(blinkTimer_, &QTimer::timeout, this, &TPgpForm::BlinkJobText);

    // Each buffer is marked sensitive as soon as it exists, before any message text or pass phrase
    // goes in. One that could not be made stays null and is caught by BuffersMade.
    for (core::MixBuffer** b : {&msg, &pass, &recips, &signer, &legacyPass_}) {
        *b = core::MixBufNew();
        if (*b != nullptr)
            (*b)->sensitive = 1;
    }
}

TPgpForm::~TPgpForm()
{
    for (core::MixBuffer* b : {msg, pass, recips, signer, legacyPass_})
        if (b != nullptr)
            core::MixBufFree(b);
}

void TPgpForm::BlinkJobText()
{
    JobLabel->setText(JobLabel->text().isEmpty() ? QString::fromLatin1(jobText_.c_str()) : QString());
}

// The old form is written even when it is empty, so the second buffer never keeps the bytes of an
// earlier phrase. Length 0 there tells WithPassPhrase that there is nothing else to try.
void TPgpForm::SetPassPhrase(std::string& passPhrase)
{
    if (!BuffersMade())
        return;
    FillText(pass, passPhrase);
    std::string legacy = core::LegacyPassphrase(passPhrase);
    if (legacyPass_ != nullptr)
        FillText(legacyPass_, legacy);
    platform::BurnString(legacy);
}

int TPgpForm::WithPassPhrase(const std::function<int(core::MixBuffer*)>& call)
{
    const int r = call(pass);
    // A key protected under the old Windows-1252 bytes of the pass phrase.
    if (r != -2 || legacyPass_ == nullptr || legacyPass_->length == 0)
        return r;
    return call(legacyPass_);
}

// Takes its copy of the lines before the call, because the library puts its output into the same
// msg buffer.
int TPgpForm::ClearSignChecked(core::MixBuffer* phrase)
{
    platform::TStringList given;
    ReadLines(msg, given);
    const int r = core::MixPgpMailEnc(1, msg, core::BufText(signer).c_str(), phrase, nullptr, secretRing.c_str());
    if (r != 0)
        return r;
    platform::TStringList result;
    ReadLines(msg, result);
    if (SignsWholeBody(given, result))
        return 0;
    // Puts the unsigned text back, so msg does not keep a signature that covers only part of the
    // body.
    FillLines(msg, given);
    return kNotWholeBody;
}

// legacyPass_ is left out on purpose: without it a job still runs, just without the second try.
bool TPgpForm::BuffersMade() const { return msg && pass && recips && signer; }

void TPgpForm::closeEvent(QCloseEvent* event) { event->ignore(); }

void TPgpForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    core::CenterOver(this, parentWidget());
    // The job waits for the timer so that exec() is already running its event loop and the dialog
    // can be painted before the blocking library call.
    startTimer_->start();
}

int TPgpForm::CallLibrary(const std::string& merged)
{
    const char* secring = secretRing.c_str();
    auto clearSigned = [this](core::MixBuffer* phrase) { return ClearSignChecked(phrase); };
    switch (mode_) {
    case kSign: return WithPassPhrase(clearSigned);
    case kEncrypt: return core::MixPgpEncrypt(18, msg, recips, nullptr, nullptr, merged.c_str(), nullptr);
    case kConventional: return core::MixPgpEncrypt(20, msg, recips, nullptr, nullptr, nullptr, nullptr);
    case kSignEncrypt:
        if (!clearSign)
            return WithPassPhrase([&](core::MixBuffer* phrase) {
                return core::MixPgpEncrypt(27, msg, recips, signer, phrase, merged.c_str(), secring);
            });
        {
            // Clear signing with encryption takes two calls: the signed text replaces msg, then
            // that text is encrypted without a signer. Any signing error, kNotWholeBody included,
            // returns before the encryption.
            const int r = WithPassPhrase(clearSigned);
            if (r != 0)
                return r;
            if (dropHeaderLine_ || hashesJoined_ >= 0) {
                platform::TStringList lines;
                ReadLines(msg, lines);
                // The empty header block put first is not part of the text.
                if (dropHeaderLine_ && lines.Count() > 0 && lines[0].empty())
                    lines.Delete(0);
                // The index was taken before signing, but still fits: SignsWholeBody has checked
                // that the header block came back line for line, and the removed line stood inside
                // or at the end of it. An index equal to the count appends.
                if (hashesJoined_ >= 0 && hashesJoined_ <= lines.Count())
                    lines.Insert(hashesJoined_, hashesLine_);
                FillLines(msg, lines);
            }
            return core::MixPgpEncrypt(26, msg, recips, nullptr, nullptr, merged.c_str(), nullptr);
        }
    }
    return 0;
}

// Works on the GUI thread, so the label blinks only when events are processed. The order matters
// for keyed jobs: free the name, write the merged ring, call the library, then destroy the ring
// whatever the result was.
void TPgpForm::StartJob()
{
    startTimer_->stop();
    const std::string merged = MergedKeyringPath();
    blinkTimer_->start();
    JobLabel->setText(QString::fromLatin1(jobText_.c_str()));
    platform::ProcessPendingEvents();
    const bool keyed = mode_ == kEncrypt || mode_ == kSignEncrypt;
    if (!BuffersMade()) {
        result_ = 1; // no library: nothing may pass for done
    } else if (keyed) {
        RemoveLeftover(merged);
        bool dumped = false;
        {
            // Public and remailer rings go in as one list with no secret files, so the dump holds
            // public key blocks only. The inner scope releases the key database before the library
            // starts, which gets just the file's path.
            TPgpDb db(FindPublicKeyring() + "\n" + FindRemailerKeyring(), "");
            dumped = db.DumpKeys(merged);
        }
        result_ = dumped ? CallLibrary(merged) : 1;
        // When WipeFile returns 0 the file is at least unlinked, so the merged ring does not stay
        // behind under its name.
        if (core::WipeFile(merged, 10) == 0)
            ::unlink(merged.c_str());
    } else if (mode_ == kSign || mode_ == kConventional) {
        result_ = CallLibrary(merged);
    }
    blinkTimer_->stop();
    platform::Pause(200);
    hide();
    platform::ProcessPendingEvents();
    platform::Pause(200);
    // With reject() empty and close events ignored, this is how the dialog ends. The 1 says
    // nothing about success; that is in result_.
    done(1);
}

// Clears result_ first, so a form used for several jobs does not report an earlier code.
int RunPgpForm(TPgpForm& form, int mode)
{
    form.mode_ = mode;
    form.result_ = 0;
    form.exec();
    return form.result_;
}

void ShowPgpError(TPgpForm& form, const std::string& text, const char* caption)
{
    platform::ShowMessageBox(text, caption, platform::MB_OK, &form);
}

// Looks at every user ID of every key, with both sides turned into UTF-8 before comparing. Empty
// addresses are skipped, because an empty string is found in any user ID and would make every
// recipient a remailer.
bool RecipientIsRemailer(const TPgpForm& form, const platform::TStringList& addresses)
{
    if (form.remailerRing.empty())
        return false;
    const TPgpDb db(form.remailerRing, "");
    for (TPgpKey* k = db.FirstKey(); k != nullptr; k = db.NextKey(k))
        for (const std::string& uid : k->CollectUserIds())
            for (int i = 0; i < addresses.Count(); ++i)
                if (!addresses[i].empty() && UserIdUtf8(uid).find(MessageTextUtf8(addresses[i])) != std::string::npos)
                    return true;
    return false;
}

int PgpSignJob(TPgpForm& form, platform::TStringList& lines, const std::string& signerText, std::string& passPhrase)
{
    Announce(form, "Pgp Sign", "...signing message...");
    form.jobText_ = "...signing message...";
    // A remailer block right after the headers joins them, so it stays
    // outside the signature; its empty line comes back only where it was.
    int colons = -1, hashes = -1;
    std::string colonsLine, hashesLine;
    // The order of the two calls counts. Once the line before "::" is gone, the header block
    // reaches to the end of the remailer block, so the second call looks for "##" right after
    // that. Without a "::" block it looks right after the headers.
    if (form.remailer) {
        colons = JoinBlockBefore(lines, "::", colonsLine);
        hashes = JoinBlockBefore(lines, "##", hashesLine);
    }
    if (form.BuffersMade()) {
        FillLines(form.msg, lines);
        FillText(form.signer, signerText);
        form.SetPassPhrase(passPhrase);
    }
    // Burnt outside the condition, so the caller's copy is gone even when no buffers could be
    // made.
    platform::BurnString(passPhrase);
    const int result = RunPgpForm(form, TPgpForm::kSign);
    ReportResult(form, TPgpForm::kSign, result);
    if (result == 0)
        ReadLines(form.msg, lines);
    // Put back in reverse order, since the "##" index was counted after the "::" line had been
    // removed. With 1 and 4 removed, inserting at 4 and then at 1 restores both places. This also
    // runs after an error, which gives the caller its original lines back.
    if (hashes >= 0)
        lines.Insert(hashes, hashesLine);
    if (colons >= 0)
        lines.Insert(colons, colonsLine);
    return result;
}

int PgpEncryptJob(TPgpForm& form, platform::TStringList& body, const std::vector<TKeyLine>& keys)
{
    Announce(form, "Pgp Encrypt", "...encrypting message...");
    form.jobText_ = "...encrypting message...";
    bool remailer = false;
    // An empty ring name is ruled out first, as it would equal the path of a key that has none.
    // One key from the remailer ring is enough to mark the message.
    if (!form.remailerRing.empty())
        for (const TKeyLine& k : keys)
            if (k.path == form.remailerRing)
                remailer = true;
    if (form.BuffersMade()) {
        FillLines(form.msg, body);
        FillText(form.recips, RecipientLines(keys));
    }
    const int result = RunPgpForm(form, TPgpForm::kEncrypt);
    ReportResult(form, TPgpForm::kEncrypt, result);
    if (result == 0) {
        ReadLines(form.msg, body);
        if (remailer)
            AddRemailerBlock(body);
    }
    return result;
}

// Puts the phrase straight into recips instead of using SetPassPhrase, so the old Windows-1252
// form is never tried here.
int PgpConventionalJob(TPgpForm& form, platform::TStringList& body, std::string& passPhrase)
{
    Announce(form, "Pgp Encrypt", "...encrypting message...");
    form.jobText_ = "...encrypting message...";
    if (form.BuffersMade()) {
        FillLines(form.msg, body);
        FillText(form.recips, passPhrase); // this mode takes the pass phrase there
    }
    platform::BurnString(passPhrase);
    const int result = RunPgpForm(form, TPgpForm::kConventional);
    ReportResult(form, TPgpForm::kConventional, result);
    if (result == 0)
        ReadLines(form.msg, body);
    return result;
}

int PgpSignEncryptJob(TPgpForm& form, platform::TStringList& body, const std::string& signerText, bool clear,
                      const std::vector<TKeyLine>& keys, std::string& passPhrase)
{
    Announce(form, "Pgp Sign Encrypt", "...encrypting message...");
    form.jobText_ = "...encrypting message...";
    form.clearSign = clear;
    form.dropHeaderLine_ = false;
    form.hashesJoined_ = -1;
    // Works on a copy: the marker lines are changed here only, and body stays as it was if the job
    // fails.
    platform::TStringList text = body;
    if (clear) {
        // Example: "::", "Anon-To: b", "", "text" with remailer set keeps the first three lines as
        // the unsigned header block. Without remailer, or when the body starts with plain text, an
        // empty line goes in front and the whole body, markers included, is signed.
        const bool block = text.Count() > 0 && (text[0] == "::" || text[0] == "##");
        if (block && form.remailer) {
            // Only right after the "::" block: put back further down, the
            // line would land inside the signed text and break it.
            form.hashesJoined_ = JoinBlockBefore(text, "##", form.hashesLine_);
        } else {
            // The library leaves the first paragraph unsigned as a header
            // block: an empty one first keeps the whole body signed.
            text.Insert(0, "");
            form.dropHeaderLine_ = true;
        }
    }
    if (form.BuffersMade()) {
        FillLines(form.msg, text);
        FillText(form.recips, RecipientLines(keys));
        FillText(form.signer, signerText);
        form.SetPassPhrase(passPhrase);
    }
    platform::BurnString(passPhrase);
    const int result = RunPgpForm(form, TPgpForm::kSignEncrypt);
    ReportResult(form, TPgpForm::kSignEncrypt, result);
    if (result == 0) {
        // The output replaces body entirely; the remailer block goes on after that, so it stays
        // readable outside the encrypted part.
        ReadLines(form.msg, body);
        if (form.remailer)
            AddRemailerBlock(body);
    }
    return result;
}

} // namespace pgpplugin
