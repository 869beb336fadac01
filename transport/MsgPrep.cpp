/*
 * Edits queued messages as line lists and keeps no state between calls. PrepareMessage is the
 * centre: it splits the message, reads the settings through a THeaderManager over the header,
 * removes the steering lines and only then has the rest encoded and labelled. ProblemBanner and
 * ProblemKindOf are a pair, tied by the "#  " prefix and the wording of the two banner constants.
 */
#include "transport/MsgPrep.h"

#include "core/Settings.h"
#include "core/THeaderManager.h"
#include "transport/MimeLabels.h"
#include "platform/ByteText.h"

#include <cctype>
#include <cstdlib>

namespace transport {

namespace {

// Removes every header of the name, continuations included.
void RemoveAll(core::THeaderManager& headers, TStringList& lines, std::string_view name)
{
    while (headers.RemoveHeader(name, &lines) >= 0) {}
}

// The header at its place, replaced by the text split into lines.
void ReplaceHeader(core::THeaderManager& headers, TStringList& lines, std::string_view name, const std::string& text)
{
    const int at = headers.RemoveHeader(name, &lines);
    if (at < 0)
        return;
    const TStringList parts(text);
    // Inserting from last to first at one index leaves the parts in their order. A header that was
    // absent is not created.
    for (int i = parts.Count() - 1; i >= 0; --i)
        lines.Insert(at, parts[i]);
}

} // namespace

void WrapLine(std::string text, TStringList& out, int column)
{
    int width = column;
    if (width >= 1 && width <= 15)
        width = 16;
    if (width <= 0) {
        out.Add(text);
        return;
    }
    size_t start = 0;
    const size_t w = size_t(width);
    while (text.size() - start > w) {
        size_t piece = 0;
        // Looks backwards for the last blank or hyphen within the width; it stays at the end of
        // its piece, so the pieces joined give the text again. Without one the cut falls at w - 1:
        // 40 unbroken characters at width 16 give 15, 15 and 10.
        for (size_t p = w; p >= 1; --p) {
            const char c = text[start + p - 1];
            if (c == ' ' || c == '-') {
                piece = p;
                break;
            }
        }
        if (piece == 0)
            piece = w - 1;
        out.Add(std::string_view(text).substr(start, piece));
        start += piece;
    }
    out.Add(std::string_view(text).substr(start));
}

void WrapMessage(TStringList& lines, int column)
{
    if (column == -1) {
        column = 0;
        if (lines.Count() > 0 && platform::BeginsWith(lines[0], "Word-Wrap: ")) {
            // The prefix is 11 characters long. "72" is taken as 72, while "72x" leaves strtol
            // short of the end and counts as 0, no wrapping; the line is removed either way.
            const std::string digits = lines[0].substr(11, 16);
            char* end = nullptr;
            const long n = std::strtol(digits.c_str(), &end, 10);
            const bool number = !digits.empty() && end && *end == '\0' &&
                (std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-' || digits[0] == '+');
            column = number ? int(n) : 0;
            lines.Delete(0);
        }
    }
    TStringList out;
    bool inHeader = true;
    for (int i = 0; i < lines.Count(); ++i) {
        // Trimming comes first, so a line of blanks also ends the header, while a wrapped piece
        // may still end in a blank.
        std::string line = platform::TrimRightText(lines[i]);
        if (inHeader) {
            if (line.empty())
                inHeader = false;
            out.Add(line);
        } else {
            WrapLine(std::move(line), out, column);
        }
    }
    // Values holding line breaks become lines of their own.
    lines.SetText(out.Text());
}

void NormaliseNewsHeaders(TStringList& lines)
{
    core::THeaderManager headers(&lines);
    const std::string groups = headers.FollowupGroups();
    const std::string refs = headers.ReferencesChain(true);
    if (!groups.empty())
        ReplaceHeader(headers, lines, "Newsgroups: ", "Newsgroups: " + groups);
    if (!refs.empty())
        ReplaceHeader(headers, lines, "References: ", "References: " + refs);
}

std::string CutmarkSetting() { return core::GetSetting("Cutmarks", "~~"); }

bool CutAtCutmark(TStringList& lines, std::string_view mark)
{
    bool found = false;
    const std::string needle = "\r\n" + std::string(mark) + "\r\n";
    if (lines.Text().find(needle) != std::string::npos) {
        for (int i = lines.Count() - 1; i >= 1; --i) {
            if (lines[i] == mark) {
                while (lines.Count() > i)
                    lines.Delete(lines.Count() - 1);
                found = true;
                break;
            }
        }
    }
    while (lines.Count() > 0 && lines[lines.Count() - 1].empty())
        lines.Delete(lines.Count() - 1);
    lines.Add("");
    return found;
}

void SplitMessage(const TStringList& lines, TStringList& header, TStringList& body)
{
    // The outputs are cleared before lines is read, so neither may be the same list as lines.
    // Without an empty line everything is header and the body is one empty line.
    header.Clear();
    body.Clear();
    int i = 0;
    for (; i < lines.Count() && !lines[i].empty(); ++i)
        header.Add(lines[i]);
    for (++i; i < lines.Count(); ++i)
        body.Add(lines[i]);
    while (body.Count() > 0 && core::TrimText(body[body.Count() - 1]).empty())
        body.Delete(body.Count() - 1);
    body.Add("");
}

bool PrepareMessage(const TStringList& lines, TStringList& header, TStringList& body, TSmtpSettings& settings,
                    TStringList& errors)
{
    SplitMessage(lines, header, body);
    core::THeaderManager headers(&header);
    // Only the first line of these reaches the connect and HELO.
    const std::string signOn = FirstLineTrimmed(headers.HeaderValue("Sign-On: "));
    settings.host = FirstLineTrimmed(headers.HeaderValue("Host: "));
    settings.fromName = headers.ExtractAddress(headers.HeaderValue("From: "));
    settings.signOn = signOn.empty() ? FirstLineTrimmed(headers.AddressDomain(settings.fromName)) : signOn;
    settings.hdrFrom = headers.HeaderValue("From: ");
    settings.hdrSubject = headers.HeaderValue("Subject: ");
    settings.hdrTo = headers.HeaderValue("To: ");
    // Recipients and attachments have to be collected before the loop below takes the Bcc and
    // Attachment lines away.
    headers.CollectAttachmentLines(settings.emailFiles);
    headers.CollectRecipients(settings.recipients);

    // No steering line travels, however often it was written.
    for (std::string_view name : {"Attachment: ", "Sign-On: ", "Host: ", "Bcc: ", "Fcc: "})
        RemoveAll(headers, header, name);
    EncodeHeaderWords(header);
    LabelEightBitBody(header, body);

    if (settings.recipients.IsEmpty())
        errors.Add("PROBLEM: No recipients!");
    if (settings.fromName.empty())
        errors.Add("PROBLEM: No sender address!");
    if (settings.host.empty())
        errors.Add("PROBLEM: No SMTP host specified!");
    // Empty entries at the end do not count as errors, but entries the caller left in the list do
    // and make the result false.
    while (errors.Count() > 0 && errors[errors.Count() - 1].empty())
        errors.Delete(errors.Count() - 1);
    return errors.IsEmpty();
}

bool HasHeaderValue(TStringList& lines, std::string_view name)
{
    core::THeaderManager headers(&lines);
    return !headers.HeaderValue(name).empty();
}

std::string FirstLineTrimmed(std::string_view value)
{
    const size_t end = value.find_first_of("\r\n");
    std::string line = core::TrimText(value.substr(0, end));
    std::string clean;
    // The cast keeps bytes above 0x7F, which as signed chars would be negative and fall below the
    // blank.
    for (char c : line)
        if (static_cast<unsigned char>(c) >= ' ' && c != '\x7F')
            clean += c;
    return clean;
}

bool AcceptableFcc(std::string_view value)
{
    // The length is given because the set ends in a NUL, where a plain literal would be cut short.
    return value.find_first_of(std::string_view("\xFF\r\n\0", 4)) == std::string_view::npos;
}

// ProblemKindOf searches for this exact text, so a new wording would no longer match banners
// already written.
const char* const kMayBeDelivered =
    "No reply after the final \".\": the message may already have been delivered. Check before you send it again.";
const char* const kDeliveredNotFiled = "Delivered, but not filed: do not send it again.";

TProblemKind ProblemKindOf(const TStringList& entry)
{
    // The pieces of a banner line put back together read as the line did.
    std::string text;
    // Drops the three characters of "#  "; the minimum covers a line that is only "#".
    for (int i = 0; i < entry.Count() && platform::BeginsWith(entry[i], "#"); ++i)
        text += entry[i].substr(std::min<size_t>(entry[i].size(), 3));
    if (text.find(kMayBeDelivered) != std::string::npos)
        return TProblemKind::MayBeDelivered;
    if (text.find(kDeliveredNotFiled) != std::string::npos)
        return TProblemKind::DeliveredNotFiled;
    return TProblemKind::Unsent;
}

TStringList ProblemBanner(const TStringList& errors)
{
    TStringList banner;
    banner.Add(std::string(54, '#'));
    banner.Add("#");
    for (int i = 0; i < errors.Count(); ++i) {
        TStringList pieces;
        // 50 characters and the prefix of 3 stay inside the 54 of the top rule.
        WrapLine(errors[i], pieces, 50);
        for (int k = 0; k < pieces.Count(); ++k)
            banner.Add("#  " + pieces[k]);
        banner.Add("#  ");
    }
    banner.Add("#");
    return banner;
}

} // namespace transport
