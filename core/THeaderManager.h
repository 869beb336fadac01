// Reads, finds, removes and builds the header lines of one message held as a
// list of 8-bit text lines, and builds the names under which sent and
// received messages are stored.
#pragma once

#include "core/EntryNames.h"
#include "core/LocalClock.h"
#include "platform/ByteText.h"
#include "platform/StringList.h"

#include <string>
#include <string_view>

namespace core {

using platform::TStringList;

// What remailers put where the sender's address would stand when the real
// one travels in an "Author-Address: " header.
inline constexpr std::string_view kAuthorAddressPlaceholder = "nobody@anonymous.invalid";

// The trim of 8-bit text lives in platform/ByteText.h.
using platform::TrimText;

class THeaderManager {
public:
    // The lines are not owned; they may be null until some are given. The
    // clock names the entries; empty: the local time.
    explicit THeaderManager(TStringList* lines = nullptr, LocalClock clock = {});

    // Every operation that takes lines makes a non-null list current, and it
    // stays current afterwards.
    void SetLines(TStringList* lines) { lines_ = lines; }
    TStringList* Lines() const { return lines_; }

    int FindHeader(std::string_view name, TStringList* lines = nullptr);
    bool HasHeader(std::string_view name, TStringList* lines = nullptr);
    // The header line and its continuation lines joined with CR LF.
    std::string HeaderField(std::string_view name, TStringList* lines = nullptr);
    // The field without its name, at most 1,024 characters.
    std::string HeaderValue(std::string_view name, TStringList* lines = nullptr);
    // Removes one occurrence and its continuations; its index or -1.
    int RemoveHeader(std::string_view name, TStringList* lines = nullptr);
    int HeaderBlockEnd();
    // Takes the first header field off the top, continuations joined with LF.
    std::string PopHeader();
    int CollectAttachmentLines(TStringList& out, TStringList* lines = nullptr);

    std::string ExtractAddress(std::string_view text, TStringList* lines = nullptr);
    std::string AddressDomain(std::string_view text, TStringList* lines = nullptr);
    int AddAddresses(TStringList& out, std::string_view text, TStringList* lines = nullptr);
    // The addresses of To, Cc and Bcc.
    int CollectRecipients(TStringList& out, TStringList* lines = nullptr);
    int SplitHeaderList(std::string_view name, TStringList& out, TStringList* lines = nullptr);
    std::string FirstDestination(TStringList* lines = nullptr);

    std::string SentEntryName(TStringList* lines);
    std::string ReceivedEntryName(TStringList* lines);

    // The reply's header text for one template header name.
    std::string ReplyHeaderLine(std::string_view templateName);
    std::string ReferencesChain(bool chainFlag);
    std::string FollowupGroups();

private:
    void Use(TStringList* lines);
    int LineCount() const;
    const std::string& Line(int i) const;
    int FindIn(std::string_view name) const;
    std::string FieldAt(int index) const;
    // The value without the cap, for collecting recipients.
    std::string WholeValue(std::string_view name) const;
    std::string EntryName(std::string_view address, bool sent);

    TStringList* lines_ = nullptr;
    LocalClock clock_;
};

// The one instance the main window makes at start. Callers hand it their
// lines on every call, since a list given earlier may be gone.
THeaderManager* SharedHeaderManager();
// A clock (when given) names the entries in place of the local time.
void CreateSharedHeaderManager(LocalClock clock = {});
void FreeSharedHeaderManager();

} // namespace core
