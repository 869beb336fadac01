/*
 * Takes the message in a compose window through header checks, folding, PGP work and wrapping into
 * the outgoing queue, and on to sending. QueueThisMessage runs the steps in a fixed order; a step
 * that changes the text works on a copy of the editor's lines, writes it back with PutLines and
 * can stop the road by returning false. SendThisMessage puts the problem queue and statistics
 * questions before that and posts UM_SENDNOW after it. Boxes and pending events can close the
 * window midway, so callers hold it in a QPointer and test it again.
 */
#include "workspace/compose/SendRoad.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/HostMessages.h"
#include "core/MixmastDlg.h"
#include "core/PGPpassEx.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Events.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"
#include "platform/MessageBox.h"
#include "transport/MsgPrep.h"
#include "workspace/compose/DelGrpsDlg.h"
#include "workspace/remailers/HttpDlg.h"
#include "workspace/face/MainFace.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/compose/QueueDlg.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>

#include <cstdlib>

namespace workspace {

namespace {

using namespace core;

// The whole value must be a decimal number: "68" gives 68, while "", "68x" and a lone blank give
// the fallback.
int SettingNumber(std::string_view name, int fallback)
{
    const std::string v = core::GetSetting(name, "");
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    return (v.empty() || *end != '\0') ? fallback : int(n);
}

void PutLines(TMessageWin& w, const TStringList& lines)
{
    // Replacing the lines may change the modified flag, so the old value is put back; a caller
    // that really altered the message sets the flag itself afterwards.
    const bool modified = w.Modified();
    w.Editor()->SetLines(lines);
    w.SetModified(modified);
}

void CaretToStart(TMessageWin& w)
{
    QTextCursor c = w.Editor()->textCursor();
    c.movePosition(QTextCursor::Start);
    w.Editor()->setTextCursor(c);
}

bool HasChain(TMessageWin& w)
{
    TStringList lines = w.Editor()->Lines();
    THeaderManager* shared = SharedHeaderManager();
    THeaderManager local;
    const bool chain = (shared ? shared : &local)->HasHeader("Chain: ", &lines);
    // The shared manager may still point at the local list, which dies on return, so that pointer
    // is taken back first.
    if (shared && shared->Lines() == &lines)
        shared->SetLines(nullptr);
    return chain;
}

std::string ChainValue(TMessageWin& w)
{
    TStringList lines = w.Editor()->Lines();
    THeaderManager local(&lines);
    return local.HeaderValue("Chain: ");
}

} // namespace

bool ClearSeparatorLine(TStringList& lines)
{
    for (int i = 0; i < lines.Count(); ++i) {
        if (lines[i].empty())
            return false;
        if (TrimText(lines[i]).empty()) {
            lines.SetString(i, "");
            return true;
        }
    }
    return false;
}

int LongHeaderLine(const TStringList& lines)
{
    // Exactly 80 characters pass, 81 do not. Without an empty line the whole text counts as the
    // header block.
    for (int i = 0; i < lines.Count() && !lines[i].empty(); ++i)
        if (lines[i].size() > 80)
            return i;
    return -1;
}

std::string FoldGroups(const std::string& groups)
{
    std::string out;
    for (size_t i = 0; i < groups.size(); ++i) {
        out += groups[i];
        // In "a.b,c.d" three characters follow the comma, so the break goes in; a trailing comma
        // gets none, which avoids an empty continuation line.
        if (groups[i] == ',' && groups.size() - i - 1 >= 2)
            out += "\r\n ";
    }
    return out;
}

bool TrimAtCutmarks(TStringList& lines, std::string_view mark)
{
    const std::string needle = "\r\n" + std::string(mark) + "\r\n";
    if (lines.Text().find(needle) == std::string::npos)
        return false;
    // The mark line itself goes too, while an earlier mark stays: "Hi", mark, "sig" leaves "Hi".
    while (lines.Count() > 0) {
        const std::string last = lines[lines.Count() - 1];
        lines.Delete(lines.Count() - 1);
        if (platform::TrimRightText(last) == mark)
            break;
    }
    return true;
}

int HeaderProblem(THeaderManager& headers)
{
    auto address = [&](std::string_view name) {
        const std::string v = headers.HeaderValue(name);
        const size_t at = v.find('@');
        // The '@' needs a character before it: "a@b" passes, "@b" and "a" do not. What follows the
        // '@' is not looked at.
        return !v.empty() && at != std::string::npos && at >= 1;
    };
    // Fcc comes first, so a message with both problems reports 2.
    if (!transport::AcceptableFcc(headers.HeaderValue("Fcc: ")))
        return 2;
    if (headers.HeaderValue("Host: ").empty() || !address("From: ") || !address("To: "))
        return 1;
    return 0;
}

bool CheckHeaderLengths(TMessageWin& w)
{
    const TStringList lines = w.Editor()->Lines();
    const int at = LongHeaderLine(lines);
    if (at < 0)
        return true;
    // A list index is used as a block number here, so Lines() has to give one line for each block
    // of the document.
    QTextCursor c(w.Editor()->document()->findBlockByNumber(at));
    w.Editor()->setTextCursor(c);
    w.Editor()->ensureCursorVisible();
    // Lets the moved caret be painted before the box blocks the window.
    platform::ProcessPendingEvents();
    platform::ShowMessageBox("  You have a header that's too long. Mixmaster allows only 80  \n"
                             "  characters. You can probably break the header and continue it  \n"
                             "  on the next line. I'll placed the cursor at the beginning of the\n"
                             "  problem header. When breaking the header, make sure each  \n"
                             "  continued line is indented with a space or a tab. \n"
                             "\n\n",
                             "Header Length Problem", platform::MB_OK, MainWidget());
    return false;
}

bool FoldNewsgroupsHeader(TMessageWin& w)
{
    TStringList lines = w.Editor()->Lines();
    THeaderManager headers(&lines);
    if (!headers.HasHeader("Chain: "))
        return true;
    std::string groups = headers.FollowupGroups();
    // "Newsgroups: " takes 12 characters, so 68 characters of groups still fit and 69 are folded.
    if (12 + groups.size() <= 80)
        return true;
    if (!FixNewsgroups(groups, &w))
        return false;
    const int at = headers.RemoveHeader("Newsgroups: ");
    if (at < 0)
        return true;
    const TStringList folded("Newsgroups: " + FoldGroups(groups));
    // Going from the last piece to the first at one index leaves the pieces in reading order.
    for (int i = folded.Count() - 1; i >= 0; --i)
        lines.Insert(at, folded[i]);
    PutLines(w, lines);
    w.SetModified(true);
    return true;
}

// Encrypting wins when both buttons are down. The editor is not touched before a non-empty result
// exists, so a failed job leaves text and buttons as they were.
bool DoPgpJob(TMessageWin& w)
{
    const bool enc = w.PGPencBtn()->isChecked(), sig = w.PGPsigBtn()->isChecked();
    if (!enc && !sig)
        return false;
    const std::string text = w.Editor()->Lines().Text();
    const std::optional<std::string> result = enc ? CallPgpEncryptMessage(text) : CallPgpSignMessage(text);
    const TStringList lines(result ? *result : std::string());
    if (lines.IsEmpty())
        return false;
    // Pending events may destroy the window and leave w dangling, so self is asked before w is
    // used again.
    QPointer<TMessageWin> self(&w);
    w.Editor()->clear();
    platform::ProcessPendingEvents();
    if (!self)
        return false;
    w.setUpdatesEnabled(false);
    PutLines(w, lines);
    w.SetModified(true);
    CaretToStart(w);
    // With the buttons released, a later QueueThisMessage does not run PGP over the result a
    // second time.
    w.PGPencBtn()->setChecked(false);
    w.PGPsigBtn()->setChecked(false);
    platform::Pause(200);
    w.setUpdatesEnabled(true);
    return true;
}

// The quiet form: it shows no box and does not look at the Chain header.
bool HeadersValid(TMessageWin& w) { return HeaderProblem(w.Headers()) == 0; }

bool ValidateHeaders(TMessageWin& w)
{
    THeaderManager& headers = w.Headers();
    const int problem = HeaderProblem(headers);
    if (problem == 0) {
        if (HasChain(w) && !platform::RegKeyExists(kMixRegistryKey)) {
            platform::ShowMessageBox("Message contains a 'Chain:' header, but\n"
                                     "Mixmaster is not installed!\n\n"
                                     "Please remove the 'Chain:' header.",
                                     "Message Error", platform::MB_OK, MainWidget());
            return false;
        }
        return true;
    }
    if (problem == 2)
        platform::ShowMessageBox("\"" + headers.HeaderValue("Fcc: ") + "\"is not a valid mailbox name!\n\n" +
                                     "Please choose another.",
                                 "Message Error", platform::MB_OK, MainWidget());
    else
        platform::ShowMessageBox("Valid entries are required for 'Host', 'From'\nand 'To' headers.", "Message Error",
                                 platform::MB_OK, MainWidget());
    return false;
}

// False also when the button is up, so a caller that must tell this from a failure tests the
// button first, as QueueThisMessage does.
bool RunConventionalStep(TMessageWin& w)
{
    if (!w.PGPencBtn()->isChecked())
        return false;
    const bool ok = ConventionalEncrypt(w);
    if (ok)
        w.PGPencBtn()->setChecked(false);
    return ok;
}

bool ConventionalEncrypt(TMessageWin& w)
{
    std::string phrase;
    if (!AskEncryptPassphrase(phrase, MainWidget()))
        return false;
    // Every return from here on burns the passphrase. burn is declared after phrase, so it is
    // destroyed while the string still exists.
    struct Burn {
        std::string& s;
        ~Burn() { platform::BurnString(s); }
    } burn{phrase};
    QPointer<TMessageWin> self(&w);
    w.setUpdatesEnabled(false);
    TStringList copy = w.Editor()->Lines();
    int sep = -1;
    for (int i = 0; i < copy.Count(); ++i)
        if (platform::TrimRightText(copy[i]).empty()) {
            sep = i;
            break;
        }
    if (sep < 0) {
        w.setUpdatesEnabled(true);
        platform::ShowMessageBox("Your message does not appear to have an empty\nline between headers and body!",
                                 "LW PGP Encrypt Error", platform::MB_OK, MainWidget());
        return false;
    }
    TrimAtCutmarks(copy, transport::CutmarkSetting());
    while (copy.Count() > 0 && TrimText(copy[copy.Count() - 1]).empty())
        copy.Delete(copy.Count() - 1);
    const int column = w.FinalFormatted ? 0 : SendWrapWidth(w);
    TStringList body;
    // The line below the separator is wrapped into body and deleted, so the next one moves up to
    // the same index. In the end copy holds just the headers and the separator.
    while (copy.Count() > sep + 1) {
        transport::WrapLine(copy[sep + 1], body, column);
        copy.Delete(sep + 1);
    }
    if (copy.Count() <= sep)
        copy.Add("");
    bool result = true;
    if (body.IsEmpty()) {
        w.setUpdatesEnabled(true);
        platform::ShowMessageBox("Nothing to encrypt!", "PGP Sign Error", platform::MB_OK, &w);
    } else if (MixEncryptText(body, phrase) == 1) {
        w.Editor()->clear();
        platform::ProcessPendingEvents();
        if (!self)
            return false;
        platform::Pause(200);
        copy.AddStrings(body);
        PutLines(w, copy);
        w.SetModified(true);
        CaretToStart(w);
    } else {
        result = false;
    }
    if (self) {
        w.setUpdatesEnabled(true);
        platform::ProcessPendingEvents();
        platform::Pause(200);
    }
    return result;
}

// The column to wrap at, 0 for none. Text with a PGP block gets 0, because new line breaks would
// spoil it. The window setting goes before the fixed count.
int SendWrapWidth(TMessageWin& w)
{
    if (w.Editor()->Lines().Text().find("-----BEGIN PGP") != std::string::npos)
        return 0;
    if (GetSetting("SendWrapWin", "") == "1") {
        // The client width: inside the frame, less a shown vertical scroll
        // bar; the text margins lie within it.
        const TTextEditor* e = w.Editor();
        const QScrollBar* bar = e->verticalScrollBar();
        const int client = e->contentsRect().width() - (bar && bar->isVisible() ? bar->width() : 0);
        const int x = QFontMetrics(e->font()).horizontalAdvance('X');
        // A client width of 560 with an 8 pixel X gives 70 columns; the test keeps a zero width
        // out of the division.
        return x > 0 ? client / x : 0;
    }
    if (GetSetting("SendWrapChars", "") == "1")
        return SettingNumber("SendWrapCharsCount", 68);
    return 0;
}

// True stops the send. Yes opens the problem queue and stops, Cancel just stops, and No lets the
// send go on. A list that cannot be read does not hold it up.
bool CheckProblemQueue(TMessageWin& w)
{
    TStringList names;
    if (!ReadDbList(kDbProblemsQueue, &names, MainDbFile()))
        return false;
    const int n = names.Count();
    const std::string text = std::string("There ") + (n == 1 ? "is" : "are") + " " + std::to_string(n) + " message" +
        (n == 1 ? " " : "s ") + "in the PROBLEM Queue.\n\nTake a look, now?";
    const int answer = platform::ShowMessageBox(text, "Previous Problems",
                                                platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION, &w);
    if (answer == platform::IDYES) {
        SendToMain(UM_OPENPROBLEMS);
        return true;
    }
    return answer != platform::IDNO;
}

void UpdatePopupItems(TMessageWin& w)
{
    QAction* pgp = w.PopupMenu()->findChild<QAction*>("PopDoPgpItem");
    QAction* format = w.PopupMenu()->findChild<QAction*>("PopFinalFormatItem");
    // Without the plugin just the encrypt button counts, since RunConventionalStep does not sign.
    if (pgp)
        pgp->setEnabled(PgpPluginLoaded() ? (w.PGPencBtn()->isChecked() || w.PGPsigBtn()->isChecked())
                                          : w.PGPencBtn()->isChecked());
    if (format) {
        const int wordWrap = SettingNumber("WordWrap", 1), win = SettingNumber("SendWrapWin", 1),
                  never = SettingNumber("SendWrapNot", 0);
        // WordWrap 1 with SendWrapWin 1 turns the item off, as does WordWrap 0 with SendWrapNot 1;
        // WordWrap 1 with SendWrapWin 0 leaves it on.
        format->setEnabled(!((wordWrap != 0 && win != 0) || (wordWrap == 0 && never != 0)));
    }
}

void PopDoPgpItemClick(TMessageWin& w)
{
    if (PgpPluginLoaded())
        DoPgpJob(w);
    else
        RunConventionalStep(w);
}

void PopFinalFormatItemClick(TMessageWin& w)
{
    if (platform::ShowMessageBox("Format Message?", "Confirm", platform::MB_OKCANCEL | platform::MB_ICONQUESTION, &w) !=
        platform::IDOK)
        return;
    w.setUpdatesEnabled(false);
    w.Editor()->SetWrapping(false);
    TStringList lines = w.Editor()->Lines();
    transport::WrapMessage(lines, SendWrapWidth(w));
    PutLines(w, lines);
    w.SetModified(true);
    CaretToStart(w);
    // QueueThisMessage and ConventionalEncrypt now pass column 0, so the finished lines are not
    // wrapped again.
    w.FinalFormatted = 1;
    w.setUpdatesEnabled(true);
}

bool QueueThisMessage(QMdiSubWindow* compose, bool close)
{
    QPointer<TMessageWin> w(AsComposeWindow(compose));
    if (!w)
        return false;
    TStringList lines = w->Editor()->Lines();
    // This has to come first: LongHeaderLine stops at an empty line and would otherwise read on
    // into the body.
    if (ClearSeparatorLine(lines)) {
        PutLines(*w, lines);
        w->SetModified(true);
    }
    if (HasChain(*w) && (!CheckHeaderLengths(*w) || !FoldNewsgroupsHeader(*w)))
        return false;
    // A plugin job that fails ends the queueing, so the message is not stored unprotected.
    if (PgpPluginLoaded() && (w->PGPencBtn()->isChecked() || w->PGPsigBtn()->isChecked()) && !DoPgpJob(*w))
        return false;
    if (!w || !ValidateHeaders(*w))
        return false;
    // The passphrase is asked for after the header check, so a message with refused headers does
    // not cost the user that step.
    if (!PgpPluginLoaded() && w->PGPencBtn()->isChecked() && !RunConventionalStep(*w))
        return false;
    platform::ProcessPendingEvents();
    platform::Pause(200);
    if (!w)
        return false;
    const int column = w->FinalFormatted ? 0 : SendWrapWidth(*w);
    if (!QueueMessage(w->Editor(), column, close))
        return false;
    SendToMain(UM_QUEUECHANGED);
    // The entry is stored by now, so a window that has gone still counts as success.
    if (!w)
        return true;
    w->SetModified(false);
    if (close) {
        platform::Pause(200);
        if (w)
            w->close();
    }
    return true;
}

bool SendThisMessage(QMdiSubWindow* compose)
{
    QPointer<TMessageWin> w(AsComposeWindow(compose));
    if (!w || CheckProblemQueue(*w))
        return false;
    // On a positive answer, a chain with '*' runs the HTTP tool at once and its failure ends the
    // send; another message just has UM_ENABLEUPDATEONSEND sent. Both then report with wParam 1.
    if (SendToMain(UM_STATSDUE, 0) > 0) {
        if (ChainValue(*w).find('*') != std::string::npos) {
            if (!RunHttpDocumentTool(MainWidget(), false))
                return false;
            platform::ProcessPendingEvents();
            platform::Pause(500);
        } else {
            SendToMain(UM_ENABLEUPDATEONSEND, 0);
        }
        SendToMain(UM_STATSDUE, 1);
    }
    // The window must stay open, because UM_SENDNOW carries it.
    if (!w || !QueueThisMessage(w, false) || !w)
        return false;
    // PostToMain casts the number back to QWidget*, so the pointer is made one first. The dispatch
    // waits for the event loop, so SentFlag is set before it runs.
    PostToMain(UM_SENDNOW, 0, reinterpret_cast<intptr_t>(static_cast<QWidget*>(w.data())));
    w->SentFlag = 1;
    return true;
}

} // namespace workspace
