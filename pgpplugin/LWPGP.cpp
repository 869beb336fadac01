// The plug-in's exports. Each text export returns the new whole text, ""
// when a job failed or there was nothing to do, or null when the user
// cancelled or the message was refused; the text lives until the next call
// of the same export.
#include "pgpplugin/LWPGP.h"

#include "core/Mixmaster.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "pgpplugin/Pgp.h"
#include "pgpplugin/PgpClearSign.h"
#include "pgpplugin/PgpDlg.h"
#include "pgpplugin/PgpRecips.h"
#include "platform/Cp1252.h"
#include "platform/Secrets.h"
#include "platform/Names.h"
#include "platform/ByteText.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/MessageBoxGui.h"
#include "platform/ProgramPaths.h"

#include "outside/mixmaster/include/headerblock.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

// Offers three PGP jobs on a mail text (encrypt, sign, both at once) as exports that a host calls
// with a plain C string. Each runs through Guarded, which refuses a nested call, turns an
// exception into a message box and keeps the answer in that export's own Result. The job functions
// ask the user first, then trim and split the message, and give a TPgpForm with the located
// keyrings to the job; the pass phrase is burnt once the job returns. PgpInit comes first, as it
// sets the modules and the window that owns the boxes.
#define LWPGP_EXPORT __attribute__((visibility("default")))

namespace pgpplugin {

namespace {

// Stays null until PgpInit stores the host's window; boxes, prompts and the job form all take it
// as their owner.
QWidget* ownerForm = nullptr;
// True while an export runs. Events are pumped during a job, and through them the host could call
// in again.
bool busy = false;

const char* const kNoEmptyLine = "Your message does not appear to have an empty\nline between headers and body!";

void Box(const char* text, const char* caption) { platform::ShowMessageBox(text, caption, platform::MB_OK, ownerForm); }

// Headers up to and including the line that ends the header block (the
// library's rule, headerblock.h); false without one.
bool SplitMessage(const platform::TStringList& lines, platform::TStringList& headers, platform::TStringList& body)
{
    headers.Clear();
    body.Clear();
    int split = -1;
    for (int i = 0; i < lines.Count() && split < 0; ++i)
        if (mixlib::IsHeaderBlockEnd(lines[i]))
            split = i;
    if (split < 0)
        return false;
    for (int i = 0; i < lines.Count(); ++i)
        (i <= split ? headers : body).Add(lines[i]);
    return true;
}

// SplitMessage leaves the separating line in the head, so head and body simply put together make a
// whole message again.
std::string Joined(const platform::TStringList& a, const platform::TStringList* b = nullptr)
{
    std::string out = a.Text();
    if (b != nullptr)
        out += b->Text();
    return out;
}

// One row of the signing prompt: a key with three user IDs gives three rows with the same
// fullKeyId. UserIdsOf and UnusableOf keep the order, so one index fits all the lists.
struct SigningKey {
    std::string userId;
    std::string fullKeyId;
    std::string unusable; // why it cannot sign, from the public key's signatures
};

std::vector<SigningKey> SigningUserIds()
{
    const std::string secring = FindSecretKeyring();
    const std::string pubring = FindPublicKeyring();
    std::vector<SigningKey> out;
    const TPgpDb db(pubring, secring);
    const auto now = static_cast<int64_t>(std::time(nullptr));
    for (TPgpKey* k = db.FirstKey(); k != nullptr; k = db.NextKey(k))
        if (k->HasSecretKey())
            for (const std::string& uid : k->SecretKey()->CollectUserIds()) {
                // Revocations reach the public ring; the secret one may lack them.
                const auto& publicIds = k->CollectUserIds();
                const auto at = std::find(publicIds.begin(), publicIds.end(), uid);
                // -1 when the public key lacks this user ID; Unusable then leaves out the user ID
                // check and judges the key alone.
                const int index = at == publicIds.end() ? -1 : static_cast<int>(at - publicIds.begin());
                out.push_back({uid, k->FullKeyId(), k->Unusable(index, false, now)});
            }
    return out;
}

std::vector<std::string> UserIdsOf(const std::vector<SigningKey>& keys)
{
    std::vector<std::string> out;
    for (const SigningKey& k : keys)
        out.push_back(k.userId);
    return out;
}

std::vector<std::string> UnusableOf(const std::vector<SigningKey>& keys)
{
    std::vector<std::string> out;
    for (const SigningKey& k : keys)
        out.push_back(k.unusable);
    return out;
}

// The key picked in the prompt signs, not whatever matches From; From only
// when nothing was picked.
std::string SignerText(const std::vector<SigningKey>& keys, int index, const std::string& from)
{
    // An index outside the list, such as the -1 of PreselectedIndex, falls through to the address.
    // The full key ID tells apart keys that carry the same user ID.
    if (index >= 0 && index < static_cast<int>(keys.size()))
        return "0x" + keys[static_cast<size_t>(index)].fullKeyId;
    return SignerOf(from);
}

// The From value is message text (Windows-1252), a user ID UTF-8: each
// user ID is compared in the message's form. Unusable keys are not preselected.
int PreselectedIndex(const std::vector<SigningKey>& keys, const std::string& from)
{
    const std::string wanted = platform::FoldName(from);
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string uid;
        // A user ID that cannot be put into the message's form is passed over, and the first match
        // wins.
        if (keys[i].unusable.empty() && platform::FromWidgetText(UserIdText(keys[i].userId), uid) &&
            platform::FoldName(uid) == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

// The job form with the keyrings located in the order secret, remailer, public.
std::unique_ptr<TPgpForm> NewJobForm()
{
    // Separate statements fix the order of the lookups; as arguments of one call they could run in
    // any order.
    std::string secret = FindSecretKeyring();
    std::string remailer = FindRemailerKeyring();
    std::string pub = FindPublicKeyring();
    return std::make_unique<TPgpForm>(ownerForm, std::move(pub), std::move(secret), std::move(remailer));
}

// Every exported text lives in its own slot until that export runs again.
struct Result {
    std::string text;
    bool null = true;
    // The flag keeps a cancelled job (null) apart from an empty answer, which c_str() alone would
    // not show.
    const char* Get() const { return null ? nullptr : text.c_str(); }
    void Set(std::optional<std::string> t)
    {
        // The old answer is burnt before it is replaced, so a pointer from an earlier Get ends
        // here.
        platform::BurnString(text);
        null = !t.has_value();
        text = t ? std::move(*t) : std::string();
    }
};

// Runs one job for an export. A nested call or a null input returns null without touching the
// slot, so the earlier answer stays readable. The input is copied before the job starts and the
// slot is set only after it, so the host may pass back the text it got from the same export.
template <typename Body>
const char* Guarded(Result& slot, const char* in, Body body)
{
    if (busy || in == nullptr)
        return nullptr;
    busy = true;
    try {
        slot.Set(body(std::string(in)));
    } catch (const std::exception& e) {
        slot.Set(std::nullopt);
        Box(e.what(), "LW PGP Error");
    } catch (...) {
        slot.Set(std::nullopt);
        Box("Unexpected error in the PGP plug-in.", "LW PGP Error");
    }
    // Reached after a caught exception too; left set, the flag would make every later call return
    // null.
    busy = false;
    return slot.Get();
}

std::optional<std::string> EncryptMessage(const std::string& text)
{
    platform::TStringList lines(text);
    platform::TStringList to;
    core::THeaderManager headers(&lines);
    headers.SplitHeaderList("To: ", to, &lines);
    TChosen chosen;
    if (!ChooseRecipients(to, true, chosen, ownerForm))
        return std::nullopt;
    std::string pass;
    // A conventional job needs a pass phrase instead of recipient keys, so it is asked for only
    // then.
    if (chosen.conventional && !core::AskEncryptPassphrase(pass, ownerForm))
        return std::nullopt;
    TrimMessageTail(lines);
    platform::TStringList head, body;
    if (!SplitMessage(lines, head, body)) {
        Box(kNoEmptyLine, "LW PGP Encrypt Error");
        platform::BurnString(pass);
        return std::nullopt;
    }
    if (body.IsEmpty()) {
        Box("Nothing to encrypt!", "LW PGP Encrypt Error");
        platform::BurnString(pass);
        return std::string();
    }
    auto job = NewJobForm();
    TPgpForm& form = *job;
    // Only the body goes to the job, which changes it in place; the head is put back in front as
    // it was.
    const int r = chosen.conventional ? PgpConventionalJob(form, body, pass) : PgpEncryptJob(form, body, chosen.keys);
    platform::BurnString(pass);
    return r == 0 ? Joined(head, &body) : std::string();
}

// Both callers turn Refused into null and Empty into "".
enum class TSigningSplit { Ok, Refused, Empty };

// Cuts a message to be signed into head and body. A message without its
// empty line is refused, one without a body has nothing to sign; either way
// a box says so and the pass phrase is burnt.
TSigningSplit SplitForSigning(platform::TStringList& lines, platform::TStringList& head, platform::TStringList& body,
                              const char* refusedCaption, const char* emptyCaption, std::string& pass)
{
    TrimMessageTail(lines);
    if (!SplitMessage(lines, head, body)) {
        Box(kNoEmptyLine, refusedCaption);
        platform::BurnString(pass);
        return TSigningSplit::Refused;
    }
    if (body.IsEmpty()) {
        Box("Nothing to sign!", emptyCaption);
        platform::BurnString(pass);
        return TSigningSplit::Empty;
    }
    return TSigningSplit::Ok;
}

std::optional<std::string> SignMessage(const std::string& text)
{
    const std::vector<SigningKey> keys = SigningUserIds();
    if (keys.empty()) {
        Box("No keys found!", "LW PGP Error");
        return std::nullopt;
    }
    platform::TStringList lines(text);
    core::THeaderManager headers(&lines);
    int index = PreselectedIndex(keys, headers.HeaderValue("From: ", &lines));
    int state = 2;
    std::string pass;
    if (!AskClearSignPassphrase(UserIdsOf(keys), index, pass, ownerForm, state, UnusableOf(keys)))
        return std::nullopt;
    const std::string signer = SignerText(keys, index, headers.HeaderValue("From: ", &lines));
    platform::TStringList head, body;
    switch (SplitForSigning(lines, head, body, "PGP Sign Error", "PGP Sign Error", pass)) {
    case TSigningSplit::Refused: return std::nullopt;
    case TSigningSplit::Empty: return std::string();
    case TSigningSplit::Ok: break;
    }
    platform::TStringList to;
    headers.SplitHeaderList("To: ", to, &lines);
    auto job = NewJobForm();
    TPgpForm& form = *job;
    form.remailer = RecipientIsRemailer(form, to);
    // The job gets the whole of lines, not just the body, and its result is read back from there.
    // Here head and body serve only the check that there is something to sign.
    const int r = PgpSignJob(form, lines, signer, pass);
    platform::BurnString(pass);
    return r == 0 ? Joined(lines) : std::string();
}

std::optional<std::string> EncryptSignMessage(const std::string& text)
{
    platform::TStringList lines(text);
    platform::TStringList to;
    core::THeaderManager headers(&lines);
    headers.SplitHeaderList("To: ", to, &lines);
    TChosen chosen;
    if (!ChooseRecipients(to, false, chosen, ownerForm))
        return std::nullopt;
    const std::vector<SigningKey> keys = SigningUserIds();
    if (keys.empty()) {
        Box("No keys found!", "LW PGP Error");
        return std::nullopt;
    }
    platform::ProcessPendingEvents();
    platform::Pause(200);
    int index = PreselectedIndex(keys, headers.HeaderValue("From: ", &lines));
    // An unset choice reads as "", which atoi turns into 0.
    int state = std::atoi(core::GetSetting("ClearSignMessage", "").c_str());
    std::string pass;
    if (!AskClearSignPassphrase(UserIdsOf(keys), index, pass, ownerForm, state, UnusableOf(keys)))
        return std::nullopt;
    const std::string signer = SignerText(keys, index, headers.HeaderValue("From: ", &lines));
    platform::TStringList head, body;
    switch (SplitForSigning(lines, head, body, "LW PGP Encrypt Error", "PGP Error", pass)) {
    case TSigningSplit::Refused: return std::nullopt;
    case TSigningSplit::Empty: return std::string();
    case TSigningSplit::Ok: break;
    }
    auto job = NewJobForm();
    TPgpForm& form = *job;
    // One chosen key from the remailer ring marks the whole job. The empty check keeps an absent
    // ring from matching a key without a path.
    for (const TKeyLine& k : chosen.keys)
        if (!form.remailerRing.empty() && k.path == form.remailerRing)
            form.remailer = true;
    const int r = PgpSignEncryptJob(form, body, signer, state != 0, chosen.keys, pass);
    platform::BurnString(pass);
    if (r != 0)
        return std::string();
    // Stored only after success, so a cancelled or failed job leaves the earlier choice alone.
    core::PutSetting("ClearSignMessage", state != 0 ? "1" : "0");
    return Joined(head, &body);
}

Result encryptResult, signResult, encryptSignResult;

} // namespace

std::string SignerOf(std::string_view from)
{
    // For "X <abc>" start is 3 and the ">" is at 6, which gives "abc". Without "<" the text is
    // taken from its beginning, and without ">" to its end.
    size_t start = from.find('<');
    start = start == std::string_view::npos ? 0 : start + 1;
    const size_t end = from.find('>', start);
    return std::string(from.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

void TrimMessageTail(platform::TStringList& lines)
{
    // The search wants a line break in front of the mark, so a mark on the very first line does
    // not count by itself.
    if (lines.Text().find("\r\n" + core::GetSetting("Cutmarks", "~~") + "\r\n") != std::string::npos) {
        // Works upwards from the end and stops at the first mark it meets, which goes too. The
        // lines a, ~~, b, ~~, c become a, ~~, b.
        while (lines.Count() > 0) {
            const std::string last = lines[lines.Count() - 1];
            lines.Delete(lines.Count() - 1);
            if (platform::TrimRightText(last) == core::GetSetting("Cutmarks", "~~"))
                break;
        }
    }
    // Only truly empty lines go; a line of spaces ends the trimming.
    while (lines.Count() > 0 && lines[lines.Count() - 1].empty())
        lines.Delete(lines.Count() - 1);
}

} // namespace pgpplugin

using namespace pgpplugin;

LWPGP_EXPORT void PgpInit(void* mixModule, void* cryptoModule, void* owner, void* appWindow)
{
    (void)appWindow; // the host's application window needs nothing here
    try {
        platform::InitProgramPaths();
        core::InitVersion();
        core::SetMixModule(mixModule);
        core::SetCryptoModule(cryptoModule);
        // The cast checks nothing, so the host has to pass a QWidget pointer or null.
        ownerForm = static_cast<QWidget*>(owner);
        platform::SetDefaultBoxOwner(ownerForm);
        platform::InstallWidgetMessageBoxes();
    } catch (...) {
        // Nothing may reach the host; without the state the exports fail.
    }
}

LWPGP_EXPORT const char* PgpEncryptMessage(const char* text) { return Guarded(encryptResult, text, EncryptMessage); }

LWPGP_EXPORT const char* PgpEncryptSignMessage(const char* text)
{
    return Guarded(encryptSignResult, text, EncryptSignMessage);
}

LWPGP_EXPORT const char* PgpSignMessage(const char* text) { return Guarded(signResult, text, SignMessage); }

LWPGP_EXPORT const char* GetPgpLibName() { return "LWPGP PlugIn"; }

LWPGP_EXPORT const char* GetPgpLibVersion() { return ".9b0"; }
