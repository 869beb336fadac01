// The main window's message interface: the dispatch, its handlers, the two
// operations without numbers, and the POP3 log store.
#include "workspace/main/MainMessages.h"

#include "workspace/mail/MBoxWin.h"
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainPeers.h"
#include "workspace/main/MainMDIUi.h"
#include "workspace/main/Placement.h"
#include "workspace/send/SmtpDlg.h"
#include "workspace/text/TextWin.h"

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FileMan.h"
#include "core/Mixmaster.h"
#include "core/Settings.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/Dates.h"
#include "platform/FilePrompt.h"
#include "platform/LockedFile.h"
#include "platform/Names.h"
#include "platform/ProgramPaths.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

#include <charconv>
#include <cstring>

namespace workspace {

namespace {

// Receives numbered messages for the main window and turns them into button states, database reads
// and writes, and stored mail and logs. Perform packs a number and two integers into a TMessage,
// runs Dispatch at once and returns the Result the handler left; AccessPopAccounts and
// SecureDataFileNow take a TMessage but are not reached through Dispatch. Incoming text arrives as
// a pointer in LParam and is copied by TextOf. Text handed back is a pointer into a member of the
// form, so the caller must use it before a later request replaces that member.
std::string Key(std::string_view a, std::string_view b) { return core::JoinKey({std::string(a), std::string(b)}); }

std::string TextOf(intptr_t param)
{
    const char* text = ParamText(param);
    // A null text becomes an empty string, so the handlers need only one test for both.
    return text ? std::string(text) : std::string();
}

const std::string& Db() { return core::MainDbFile(); }

// A name taken from outside text must not split the key.
std::string StorableName(std::string name)
{
    // Each such character is replaced one for one, so the length stays the same: a name with a
    // carriage return and a line feed in it gets two underscores there.
    for (char& c : name)
        if (c == '\xFF' || c == '\0' || c == '\r' || c == '\n')
            c = '_';
    return name;
}

// Cursor identifiers of the class library.
Qt::CursorShape CursorShapeOf(intptr_t id)
{
    switch (id) {
    case -1: return Qt::BlankCursor;
    case -2: return Qt::ArrowCursor;
    case -3: return Qt::CrossCursor;
    case -4: return Qt::IBeamCursor;
    case -5:
    case -22: return Qt::SizeAllCursor;
    case -6: return Qt::SizeBDiagCursor;
    case -7: return Qt::SizeVerCursor;
    case -8: return Qt::SizeFDiagCursor;
    case -9: return Qt::SizeHorCursor;
    case -10: return Qt::UpArrowCursor;
    case -11: return Qt::WaitCursor;
    case -12: return Qt::DragMoveCursor;
    case -13:
    case -18: return Qt::ForbiddenCursor;
    case -14: return Qt::SplitHCursor;
    case -15: return Qt::SplitVCursor;
    case -16: return Qt::DragCopyCursor;
    case -17: return Qt::WaitCursor;
    case -19: return Qt::BusyCursor;
    case -20: return Qt::WhatsThisCursor;
    case -21: return Qt::PointingHandCursor;
    // Any number not listed, positive ones included, gives the arrow. UMSetCursor deals with 0
    // itself and does not ask here.
    default: return Qt::ArrowCursor;
    }
}

} // namespace

double DaysNow() { return platform::DaysFromDateTime(QDateTime::currentDateTime()); }

// to_chars ignores the locale, so the decimal sign is always a point. Fifteen significant digits
// leave ten decimals for a five-digit day count, finer than a hundredth of a millisecond. A
// failure gives "0", which UMStatsDue takes as no earlier time.
std::string FormatDays(double days)
{
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, days, std::chars_format::general, 15);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

// Tries the form FormatDays writes first, then the system locale. Empty or unreadable text gives
// 0.
double ReadDays(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return 0;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up. For "45000,5" from_chars stops at the comma with 45000,
    // and without the second test the fraction would be lost instead of going to the locale
    // reader.
    if (error == std::errc() && end == text.data() + text.size())
        return value;
    // Values an earlier run wrote in the user's locale.
    bool ok = false;
    value = QLocale::system().toDouble(QString::fromLatin1(text.data(), qsizetype(text.size())), &ok);
    return ok ? value : 0;
}

// Hides everything after a login command but keeps the command itself: in "C: PASS secret" start
// is 3 and the command takes 5 characters, so the result is "C: PASS ********". The mask has a
// fixed length and does not show how long the hidden text was.
std::string MaskLogSecrets(const std::string& line)
{
    // A plug-in's transcript marks what it sent with "C: ".
    const size_t start = platform::BeginsWithName(line, "c: ") ? 3 : 0;
    const std::string_view rest = std::string_view(line).substr(start);
    for (std::string_view command : {"pass ", "apop ", "auth "}) {
        // A command with nothing after it has nothing to hide, and the line is returned unchanged.
        if (platform::BeginsWithName(rest, command) && rest.size() > command.size())
            return line.substr(0, start + command.size()) + "********";
    }
    return line;
}

// The call is synchronous: the handler has finished when it returns.
intptr_t TMainForm::Perform(int msg, intptr_t wParam, intptr_t lParam)
{
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    Dispatch(message);
    return message.Result;
}

void TMainForm::Dispatch(TMessage& message)
{
    switch (message.Msg) {
    case UM_QUEUECHANGED: UMQueueChanged(message); break;
    case UM_PROBLEMSCHANGED: UMProblemsChanged(message); break;
    case UM_STATSDUE: UMStatsDue(message); break;
    case UM_ENABLEUPDATEONSEND: UMEnableUpdateOnSend(message); break;
    case UM_SETUPDATEONSEND: UMSetUpdateOnSend(message); break;
    case UM_EDITSTATE: UMEditState(message); break;
    case UM_MIXERRLOG: UMMixErrLog(message); break;
    case UM_OPENPROBLEMS: UMOpenProblems(message); break;
    case UM_OPENQUEUE: UMOpenQueue(message); break;
    case UM_MAILBOXMENU: UMMailboxMenu(message); break;
    case UM_INSERTFILENAME: UMInsertFileName(message); break;
    case UM_CARETPOS: UMCaretPos(message); break;
    case UM_STOREINBOX: UMStoreInbox(message); break;
    case UM_OPENINBOX: UMOpenInbox(message); break;
    case UM_POP3LOG: UMPop3Log(message); break;
    case UM_SENDNOW: UMSendNow(message); break;
    case UM_SETCURSOR: UMSetCursor(message); break;
    case UM_DBACCESS: UMDbAccess(message); break;
    case UM_STATUSTEXT: UMStatusText(message); break;
    case UM_NOP: UMNop(message); break;
    default: break; // no other message has an effect here
    }
}

void TMainForm::UMQueueChanged(TMessage&)
{
    ui_->OpenQueueBtn->setEnabled(core::ReadDbList(core::kDbMailQueue, nullptr, Db()));
}

void TMainForm::UMProblemsChanged(TMessage&)
{
    ui_->OpenProbsBtn->setEnabled(core::ReadDbList(core::kDbProblemsQueue, nullptr, Db()));
}

void TMainForm::UMStatsDue(TMessage& message)
{
    // Set first, so each way out that does not find the update due answers 0.
    message.Result = 0;
    if (!ui_->ToolsUpdateOnSendItem->isChecked())
        return;
    // A clock supplied through peers_ takes the place of the system time. Both count in days.
    const double now = peers_->daysClock ? peers_->daysClock() : DaysNow();
    if (message.WParam == 0) {
        const int minutes = platform::IntegerOr(core::GetSetting(core::kSetStatsMinUpdates, ""), 0);
        const double last = ReadDays(core::GetSetting("LastStatsTime", ""));
        // There are 1440 minutes in a day, so a setting of 30 is about 0.0208 days; an update 20
        // minutes ago, about 0.0139 days, is not due yet. With no earlier time stored, the update
        // is due at once.
        message.Result = (last == 0 || minutes / 1440.0 <= now - last) ? 1 : 0;
    } else if (message.WParam == 1) {
        // Written in the C locale, so any later run reads it back.
        core::PutSetting("LastStatsTime", FormatDays(now));
    }
}

void TMainForm::UMEnableUpdateOnSend(TMessage& message)
{
    ui_->ToolsUpdateOnSendItem->setEnabled(message.WParam != 0);
    ui_->UpdateStatsBox->setEnabled(message.WParam != 0);
}

void TMainForm::UMEditState(TMessage& message)
{
    // A non-zero W stands for an active text window. L then decides Cut and Copy, while Paste
    // depends on the clipboard alone. Without a text window all three go off.
    if (message.WParam != 0) {
        ui_->CutBtn->setEnabled(message.LParam != 0);
        ui_->CopyBtn->setEnabled(message.LParam != 0);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ui_->PasteBtn->setEnabled(data && data->hasText());
        UpdateFileMenu(true);
    } else {
        ui_->PasteBtn->setEnabled(false);
        ui_->CopyBtn->setEnabled(false);
        ui_->CutBtn->setEnabled(false);
        UpdateFileMenu(false);
    }
}

// W 0 remembers the log as it stands; W 1 or 2 shows the lines added since. With 10 lines
// remembered and 13 in the file, those at index 10 to 12 are shown. A log that became shorter
// shows nothing and is remembered at its new length.
void TMainForm::UMMixErrLog(TMessage& message)
{
    const std::string file = core::GetMixDir() + "errlog";
    platform::TStringList lines;
    // An unreadable log leaves the remembered lines alone.
    if (!lines.LoadFromFile(file))
        return;
    if (message.WParam == 0) {
        *errLogSnapshot_ = lines;
        return;
    }
    if (message.WParam != 1 && message.WParam != 2)
        return;
    // Returning here keeps the old snapshot, so lines that could not be shown still count as new
    // next time.
    QPlainTextEdit* display = SendWindowDisplay();
    if (!display)
        return; // only meaningful while a send session runs
    const std::string prefix = message.WParam == 1 ? "Mixmaster reports: " : "Mix Error: ";
    for (int i = errLogSnapshot_->Count(); i < lines.Count(); ++i)
        display->appendPlainText(platform::ToWidgetText(prefix + lines[i]));
    *errLogSnapshot_ = lines;
}

void TMainForm::UMOpenProblems(TMessage&) { OpenFromSection(std::string(core::kDbProblemsQueue)); }
void TMainForm::UMOpenQueue(TMessage&) { OpenFromSection(std::string(core::kDbMailQueue)); }

void TMainForm::UMSetUpdateOnSend(TMessage& message)
{
    // The click is carried out only when the wanted state differs from the shown one, so repeating
    // the message changes nothing.
    if ((message.WParam != 0) != ui_->ToolsUpdateOnSendItem->isChecked())
        UpdateOnSendClick();
}

void TMainForm::UMMailboxMenu(TMessage&) { RebuildMailboxMenu(); }

void TMainForm::UMInsertFileName(TMessage&)
{
    TTextWin* window = AsTextWin(ActiveChild());
    if (!window)
        return;
    QPlainTextEdit* editor = window->Editor();
    const std::optional<std::string> path = platform::PromptForFile(
        {.directory = core::ProgramDir(), .filter = "All files (*)", .owner = this});
    if (!path)
        return;
    QTextCursor cursor = editor->textCursor();
    // insertText replaces a selection if there is one. The cursor is a copy, so it is set back on
    // the editor to leave the caret behind the inserted path.
    cursor.insertText(platform::PathText(*path));
    editor->setTextCursor(cursor);
}

void TMainForm::UMCaretPos(TMessage& message)
{
    // L comes before the slash: W 5 and L 12 read "12/5". A negative L blanks the panel.
    if (message.LParam >= 0)
        ui_->CaretPanel->setText(QStringLiteral("%1/%2").arg(message.LParam).arg(message.WParam));
    else
        ui_->CaretPanel->setText(QString(12, QLatin1Char(' ')));
}

void TMainForm::UMStoreInbox(TMessage& message)
{
    // 0 tells the plug-in the message is not stored, so it leaves it on the
    // server instead of deleting it there: an empty text stores nothing.
    message.Result = 0;
    const platform::TStringList lines(TextOf(message.LParam));
    if (lines.IsEmpty())
        return;
    message.Result = 1;
    int code = 0;
    // A database error must not pass through the message interface to the plug-in. It is turned
    // into a non-zero code, which takes back the 1 set above.
    try {
        StoreReceived(lines, &code);
    } catch (const platform::DbFileError&) {
        code = -1;
    }
    if (code != 0)
        message.Result = 0;
}

void TMainForm::UMOpenInbox(TMessage&)
{
    if (QMdiSubWindow* inbox = OpenMailboxWindow("inbox"))
        ShowNewMessages(inbox);
}

void TMainForm::UMPop3Log(TMessage& message) { StorePop3Log(TextOf(message.LParam)); }

// W 0 reads and W 1 writes; other values do nothing. The returned pointer refers to
// keptPopAccounts_ and holds only until the next read replaces that text.
void TMainForm::AccessPopAccounts(TMessage& message)
{
    if (message.WParam == 0) {
        platform::TStringList accounts;
        core::ReadDbStrings(accounts, core::kDbPopAccounts, Db());
        keptPopAccounts_ = accounts.Text();
        message.Result = reinterpret_cast<intptr_t>(keptPopAccounts_.c_str());
    } else if (message.WParam == 1) {
        const platform::TStringList accounts(TextOf(message.LParam));
        core::WriteDbStrings(core::kDbPopAccounts, &accounts, Db());
    }
}

void TMainForm::UMSendNow(TMessage& message)
{
    // With an empty queue nothing happens at all: the window in L stays open and the timer is not
    // started.
    if (!core::ReadDbList(core::kDbMailQueue, nullptr, Db()))
        return;
    // L has to be 0 or a pointer to a live QWidget, as the cast cannot check it.
    if (QWidget* window = reinterpret_cast<QWidget*>(message.LParam))
        window->close();
    // Nothing is sent within this call; the work waits for the timer to fire.
    ui_->SendTimer->start();
}

void TMainForm::UMSetCursor(TMessage& message)
{
    if (message.WParam == 0)
        unsetCursor();
    else
        setCursor(CursorShapeOf(message.WParam));
}

// The first line of the text is the key and the rest is the record. W 1 reads the entry under that
// key and ignores the other lines; W 2 writes them.
void TMainForm::UMDbAccess(TMessage& message)
{
    platform::TStringList lines(TextOf(message.LParam));
    if (!lines.IsEmpty()) {
        const std::string key = lines[0];
        lines.Delete(0);
        if (message.WParam == 1) {
            platform::TStringList stored;
            core::ReadDbStrings(stored, key, Db());
            keptDbText_ = stored.Text();
            // The pointer stays good until the next database message, which either replaces or
            // clears the kept text.
            message.Result = reinterpret_cast<intptr_t>(keptDbText_.c_str());
        } else if (message.WParam == 2) {
            // 1 written, 0 not: the plug-in must know its record was kept.
            int code = -1;
            // The code starts at -1, so an exception that skips the assignment is reported as not
            // written.
            try {
                code = core::WriteDbStrings(key, &lines, Db());
            } catch (const platform::DbFileError&) {
            }
            message.Result = code == 0 ? 1 : 0;
        }
    }
    // Any message other than a read drops the kept text, so a pointer from an earlier read must
    // not be used after it.
    if (message.WParam != 1)
        keptDbText_.clear();
}

void TMainForm::UMStatusText(TMessage& message)
{
    // A non-zero W has no text to show: the panel is emptied.
    SetStatusText(message.WParam == 0 ? TextOf(message.LParam) : std::string());
}

void TMainForm::UMNop(TMessage&) {}

void TMainForm::SecureDataFileNow(TMessage& message)
{
    // The mode is tested before passphrase_ is dereferenced; outside secure mode the call does
    // nothing.
    if (message.WParam == 1 && InSecureMode())
        SecureDataFile(*passphrase_);
}

void TMainForm::StorePop3Log(const std::string& text)
{
    platform::TStringList log(text);
    if (log.IsEmpty())
        return; // no last line to name it by
    // Masking comes before the name is formed, because the last line becomes part of the entry
    // name and would otherwise carry a secret into the key.
    for (int i = 0; i < log.Count(); ++i)
        log.SetString(i, MaskLogSecrets(log[i]));
    platform::TStringList names;
    core::ReadDbStrings(names, core::kDbPop3Log, Db());
    // Entries are dropped from the front until 15 are left, so the log written below brings the
    // folder to 16 at most. The name leaves the local list as well, which is what ends the loop.
    while (names.Count() > 15) {
        core::WriteDbStrings(Key(core::kDbPop3Log, names[0]), nullptr, Db());
        names.Delete(0);
    }
    const std::string name = DateStamp(peers_->pop3.logClock ? peers_->pop3.logClock() : QDateTime::currentDateTime()) +
        " " + StorableName(log[log.Count() - 1]);
    core::WriteDbStrings(Key(core::kDbPop3Log, name), &log, Db());
}

// Stores a message in the inbox and returns the name it was filed under. The header manager gets a
// copy to work on, so the lines written are exactly the ones passed in. The caller may pass a null
// code if it does not need the result.
std::string TMainForm::StoreReceived(const platform::TStringList& lines, int* code)
{
    platform::TStringList copy = lines;
    core::THeaderManager* shared = core::SharedHeaderManager();
    core::THeaderManager local;
    // Uses the shared header manager where there is one and a temporary one otherwise. The name
    // comes from the message itself, so it is cleaned before it becomes part of a key.
    std::string name = StorableName((shared ? shared : &local)->ReceivedEntryName(&copy));
    // The shared manager must not keep pointing at this function's copy.
    if (shared != nullptr && shared->Lines() == &copy)
        shared->SetLines(nullptr);
    const std::string inbox = core::JoinKey({std::string(core::kDbMailboxes), "inbox"});
    // Two messages alike in the same second keep both: the later one moves on.
    std::string stored;
    // The name actually used comes back in stored, which can differ from name when that one was
    // taken. If no free name was found, stored is empty and the method returns an empty string.
    const int result = core::WriteDbStringsUnderFreeName(inbox, name, lines, Db(), stored);
    if (code)
        *code = result;
    // An unreadable inbox still names the message as it would have been named.
    return stored.empty() && result != core::DbNameTaken ? name : stored;
}

} // namespace workspace
