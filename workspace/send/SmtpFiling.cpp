// Where a sent or failed item ends: its Fcc copy, back in "Mail Queue", or
// in "PROBLEM Queue" under a banner that says why. A queue's copy goes only
// once the copy that replaces it stands.
#include "workspace/send/SmtpDlg.h"

#include "core/EntryNames.h"
#include "core/FileMan.h"
#include "platform/ByteText.h"
#include "platform/MessageBox.h"
#include "transport/MsgPrep.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/send/SendQueues.h"

namespace workspace {

// Works on the copy in the PROBLEM Queue, where the item stands while it is being sent. The order
// is read, file, remove; a failure at one step leaves the entry there and says so in a box. An
// empty name is turned away first, since it would address the folder and not an entry.
void TSmtpForm::Delivered()
{
    const std::string name = CurrentQueueName();
    if (name.empty())
        return;
    const std::string key = SendKey(core::kDbProblemsQueue, name);
    TStringList lines;
    std::string failure;
    try {
        const int code = core::ReadDbStrings(lines, key, SendDb());
        // A database failure can come as a nonzero code or as a DbFileError; both end in failure,
        // so one test afterwards covers them.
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
    // headers points at lines, so the "Word-Wrap: " line is taken off a separate copy.
    TStringList copy = lines;
    if (copy.Count() > 0 && platform::BeginsWith(copy[0], "Word-Wrap: "))
        copy.Delete(0);
    // The filed copy first: the queue's copy goes only once it stands.
    if (!fcc.empty() && copy.Count() > 0 && !StoreFcc(fcc, copy)) {
        TStringList note;
        note.Add(transport::kDeliveredNotFiled);
        note.Add("Its copy for the mailbox \"" + transport::FirstLineTrimmed(fcc) + "\" could not be written.");
        // The item was delivered but not filed, so it is kept under a banner that tells this
        // instead of being removed below.
        MarkProblem(name, note);
        return;
    }
    try {
        const int code = core::WriteDbStrings(key, nullptr, SendDb());
        if (code != 0)
            failure = "database error " + std::to_string(code);
    } catch (const platform::DbFileError& e) {
        failure = e.what();
    }
    if (!failure.empty())
        WriteFailedBox("The message was delivered, but it could not be removed from the PROBLEM Queue (" + failure +
                       "): do not send it again.");
}

// Files the message under a free name in the mailbox, making the mailbox first if it is missing.
// False makes the caller keep its copy, so true is returned only after the write has been read
// back and found equal.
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
            // lines dies with this call, so the shared manager must not go on pointing at it.
            if (shared && shared->Lines() == &lines)
                shared->SetLines(nullptr);
            // Never onto a name the mailbox holds already.
            name = core::FreeEntryNameIn(box, name, SendDb());
            if (name.empty())
                failure = "no free entry name";
        }
        if (failure.empty()) {
            const std::string key = box + core::KeySeparator + name;
            int code = core::WriteDbStrings(key, &lines, SendDb());
            // A write that reports success is read back before the queue's copy may go.
            TStringList check;
            if (code == 0)
                code = core::ReadDbStrings(check, key, SendDb());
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
    // An open window on this mailbox would otherwise go on showing the old list.
    if (TMailboxWin* w = FindMailboxWindow(mailbox))
        w->Grid()->ReloadMailGrid();
    return true;
}

// Copies the item from the PROBLEM Queue to "Mail Queue" under the same name and then removes the
// source. A stop between the two writes leaves it in both queues, not in neither.
void TSmtpForm::ReturnToQueue()
{
    const std::string name = CurrentQueueName();
    if (name.empty())
        return; // the empty name is the whole folder
    TStringList lines;
    core::ReadDbStrings(lines, SendKey(core::kDbProblemsQueue, name), SendDb());
    if (lines.Count() > 0 && core::WriteDbStrings(SendKey(core::kDbMailQueue, name), &lines, SendDb()) != 0)
        return; // keep the in-flight copy rather than lose it
    core::WriteDbStrings(SendKey(core::kDbProblemsQueue, name), nullptr, SendDb());
}

// Puts the banner built from errors on top of the stored message. errors is empty on return,
// whether or not the write worked, so the caller can fill it again for the next item.
bool TSmtpForm::MarkProblem(const std::string& name, TStringList& errors)
{
    if (name.empty()) {
        errors.Clear();
        return true;
    }
    const std::string key = SendKey(core::kDbProblemsQueue, name);
    std::string failure;
    try {
        TStringList lines;
        int code = core::ReadDbStrings(lines, key, SendDb());
        // A copy that cannot be read is never written over with a bare banner.
        if (code == 0) {
            // lines[0] is read next, so there has to be one.
            if (lines.IsEmpty())
                lines.Add("");
            if (platform::BeginsWith(lines[0], "Word-Wrap: "))
                lines.Delete(0);
            const TStringList banner = transport::ProblemBanner(errors);
            // Inserting at 0 from the last line to the first keeps the order: banner A, B over x
            // gives B x, then A B x.
            for (int i = banner.Count() - 1; i >= 0; --i)
                lines.Insert(0, banner[i]);
            code = core::WriteDbStrings(key, &lines, SendDb());
        }
        if (code != 0)
            failure = "database error " + std::to_string(code);
    } catch (const platform::DbFileError& e) {
        failure = e.what();
    }
    TStringList reasons;
    // Done only after the banner is built from errors; the swap empties the caller's list and
    // keeps the reasons for the box below.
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

} // namespace workspace
