// libFuzzer target over what the program makes of a received message: the
// header filter of the incoming window, the entry name and its caption, and
// the reply and follow-up built from a clipboard text and a template. The
// input is the message, then "\0\0" and the template, the quote and the
// mailbox name.
#include "FuzzSupport.h"
#include "core/THeaderManager.h"
#include "workspace/compose/ClipReply.h"
#include "workspace/mail/MsgInWin.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

namespace {

using fuzzsupport::Require;
using platform::TStringList;

std::vector<std::string> Parts(std::string_view input)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = input.find(std::string_view("\0\0", 2), start);
        parts.emplace_back(input.substr(start, end == input.npos ? input.npos : end - start));
        if (end == input.npos || parts.size() == 4)
            break;
        start = end + 2;
    }
    parts.resize(4);
    return parts;
}

void NoLineBreaks(const TStringList& lines)
{
    for (int i = 0; i < lines.Count(); ++i)
        Require(lines[i].find_first_of("\r\n") == std::string::npos);
}

void CheckCaption(const std::string& mailbox, const std::string& name)
{
    const std::string caption = workspace::IncomingCaption(mailbox, name);
    Require(caption.find('\xAD') == std::string::npos || mailbox.find('\xAD') != std::string::npos);
    Require(caption.size() <= mailbox.size() + name.size() + 16);
}

void WriteSeeds(const std::string& dir)
{
    const std::string message =
        "Received: from mx by host; Sun, 3 Jan 2027 10:00:00 +0000\r\nDate: Sun, 3 Jan 2027 10:00:00 +0000\r\n"
        "From: Alice <alice@example.invalid>\r\nTo: bob@example.invalid\r\nCc: carol@example.invalid\r\n"
        "Subject: Re: remailer stats\r\nMessage-ID: <1@example.invalid>\r\nNewsgroups: alt.privacy.anon-server\r\n"
        "References: <0@example.invalid>\r\nX-Other: kept only when all are shown\r\n\r\nbody line\r\n\r\n> quoted\r\n";
    const std::string templ = "To: \r\nSubject: \r\nNewsgroups: \r\nReferences: \r\nComments: sent anonymously\r\n\r\n"
                              "-- \r\nsignature\r\n";
    std::ofstream(dir + "/reply", std::ios::binary)
        << message << std::string("\0\0", 2) << templ << std::string("\0\0", 2) << "> " << std::string("\0\0", 2)
        << "inbox";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::PrepareSeeds(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = Parts(std::string_view(reinterpret_cast<const char*>(data), size));
    const TStringList message(parts[0]), templ(parts[1]);

    for (bool all : {false, true}) {
        const TStringList shown = workspace::FilterHeaderLines(message, all);
        std::set<std::string> given;
        for (int i = 0; i < message.Count(); ++i)
            given.insert(message[i]);
        // Nothing is made up: every line shown is a line of the message.
        for (int i = 0; i < shown.Count(); ++i)
            Require(shown[i].empty() || given.count(shown[i]) == 1);
        Require(shown.Count() <= message.Count() + 1);
    }

    TStringList copy = message;
    core::THeaderManager headers(&copy);
    const std::string name = headers.ReceivedEntryName(&copy);
    Require(!name.empty() && name.find_first_of(std::string("\xFF\r\n\0", 4)) == std::string::npos);
    CheckCaption(parts[3], name);
    CheckCaption(parts[3], parts[0]);

    // The quote is the user's setting, one line.
    std::string quote = parts[2];
    std::erase_if(quote, [](char c) { return c == '\r' || c == '\n'; });
    const TStringList reply = workspace::ReplyLines(message, templ, quote);
    const TStringList followup = workspace::FollowupLines(message, templ, quote);
    NoLineBreaks(reply);
    NoLineBreaks(followup);
    Require(reply.Count() >= 2 && followup.Count() >= 3);
    return 0;
}
