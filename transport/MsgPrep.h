// Reshaping a queued message before it goes to the server: wrapping, the
// news headers, the cut mark, header and body apart, and the settings the
// SMTP client takes from the pseudo-headers. Pure text work over line lists.
#pragma once

#include "platform/StringList.h"

#include <string>
#include <string_view>

namespace transport {

using platform::TStringList;

// Appends the pieces of one line wrapped at column (1-15 count as 16, 0 or
// less does not wrap). The whole text is kept, however long.
void WrapLine(std::string text, TStringList& out, int column);
// Wraps the body in place; the header block only loses trailing blanks.
// column -1 takes the number from a "Word-Wrap: " line 0 and removes it.
void WrapMessage(TStringList& lines, int column);
// Newsgroups from the followup groups, References one id per line.
void NormaliseNewsHeaders(TStringList& lines);
// The "Cutmarks" setting, "~~" when unset.
std::string CutmarkSetting();
// Cuts at the last line equal to mark (never line 0); then exactly one empty
// line ends the message. True when a mark was found.
bool CutAtCutmark(TStringList& lines, std::string_view mark);
void SplitMessage(const TStringList& lines, TStringList& header, TStringList& body);

// What the SMTP client needs for one message.
struct TSmtpSettings {
    std::string host;
    std::string signOn;
    std::string fromName;
    std::string hdrFrom;
    std::string hdrTo;
    std::string hdrSubject;
    TStringList emailFiles;
    TStringList recipients;
};

// Splits lines into header and body, fills settings and takes every
// pseudo-header line off the header. False with PROBLEM lines in errors.
bool PrepareMessage(const TStringList& lines, TStringList& header, TStringList& body, TSmtpSettings& settings,
                    TStringList& errors);
// The header exists with a non-empty value.
bool HasHeaderValue(TStringList& lines, std::string_view name);
// The first line of a header value, trimmed.
std::string FirstLineTrimmed(std::string_view value);
// A "Fcc: " value can name a mailbox: no 0xFF, CR, LF or NUL anywhere.
bool AcceptableFcc(std::string_view value);
// The lines a failed message carries at its top, every one beginning with '#'.
TStringList ProblemBanner(const TStringList& errors);

// The banner line of a message whose final "." went out without a reply:
// the server may hold it (RFC 5321 §6.1).
extern const char* const kMayBeDelivered;
// The banner line of a delivered message whose Fcc copy was not written.
extern const char* const kDeliveredNotFiled;
enum class TProblemKind { Unsent, MayBeDelivered, DeliveredNotFiled };
// What a "Problems Queue" entry's banner says of it.
TProblemKind ProblemKindOf(const TStringList& entry);

} // namespace transport
