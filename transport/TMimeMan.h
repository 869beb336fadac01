// Attachments: a queued message's "Attachment: " files become base64 parts
// of a multipart/mixed message, built in place over the message lines.
#pragma once

#include "core/LocalClock.h"
#include "platform/StringList.h"

#include <functional>
#include <string>
#include <string_view>

namespace core {
class TProgress;
}

namespace transport {

using platform::TStringList;

class TMimeMan {
public:
    // The pointers stay the caller's; progress may be null.
    TMimeMan(TStringList* msgLines, TStringList* transcript, core::TProgress* progress);

    void BuildMultipart();
    int CollectAttachments();
    int MimeHeaderEnd();
    void AddFilePart(const std::string& path);
    // The Content-Disposition lines of an attachment named name.
    void AddDisposition(const std::string& name);
    void Base64EncodeFile(const std::string& path);

    TStringList* MsgLines;
    TStringList* Transcript;
    core::TProgress* Progress;
    TStringList Files;
    std::string Boundary;
    int Status = 0;      // 0 well, -1 a file missing, -2 cancelled
    bool Cancel = false; // set by the send session
    core::LocalClock Clock;
    // Called after every line added to the transcript, so that it shows now.
    std::function<void()> TranscriptChanged;

private:
    void Show(const std::string& line);
};

// The content type for a file name, by its extension.
std::string ContentTypeOf(std::string_view name);
// "= Multipart Boundary " and the minute as "mmddyyhhnn".
std::string MimeBoundary(const core::LocalTime& t);

// Runs one job in the MimeJob slot; true when it ended well.
bool MimeEncodeMessage(TStringList* msgLines, TStringList* transcript, core::TProgress* progress,
                       const core::LocalClock& clock = {}, std::function<void()> transcriptChanged = {});
// The running attachment job, or null.
TMimeMan*& MimeJob();

} // namespace transport
