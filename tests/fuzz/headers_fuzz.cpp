// libFuzzer target over the header manager: arbitrary lines through every
// operation, with the entry-name layout and the caps checked on each input.
// The first input line names a header to look for; the rest is the message.
#include "FuzzSupport.h"
#include "core/THeaderManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using core::THeaderManager;
using platform::TStringList;

namespace {

using fuzzsupport::Require;

// A fixed clock makes the date in each entry name known, so it can be compared as text.
core::LocalTime Pinned() { return {.year = 2026, .month = 1, .day = 2, .hour = 3, .minute = 4, .second = 5}; }

void CheckEntryName(const std::string& name, bool sent)
{
    // The length comes first because indexes 22 to 24 are read directly below: 20 characters of
    // date, 2 of arrow, a mark, a letter and a separator fill 0 to 24.
    Require(name.size() > 28);
    Require(name.compare(0, 20, "2026-01-02 03:04:05 ") == 0);
    Require(name.compare(20, 2, sent ? "->" : "<-") == 0);
    Require(name[22] == (sent ? core::kEntrySentMark : core::kEntryReceivedMark));
    Require(name[23] == (sent ? 'S' : 'N'));
    Require(name[24] == core::kEntryFieldSep);
    int separators = 0;
    for (char c : name) {
        Require(c != '\xFF' && c != '\0' && c != '\r' && c != '\n');
        separators += c == core::kEntryFieldSep;
    }
    // The count covers the whole name, index 24 included, so a separator let through from a
    // header's text would break it.
    Require(separators == 3);
}

void Exercise(THeaderManager& hm, TStringList& lines, std::string_view name, std::string_view text)
{
    TStringList out;
    for (std::string_view h : {name, std::string_view("To: "), std::string_view("Subject: "),
                               std::string_view("References: "), std::string_view("Newsgroups: ")}) {
        int i = hm.FindHeader(h, &lines);
        Require(i >= -1 && i < lines.Count());
        Require(hm.HasHeader(h) == (i >= 0));
        Require(hm.HeaderValue(h).size() <= 1024);
        hm.HeaderField(h);
        hm.SplitHeaderList(h, out);
    }
    // The end may equal the count, when no line follows the headers.
    Require(hm.HeaderBlockEnd() <= lines.Count());
    hm.CollectAttachmentLines(out);
    hm.ExtractAddress(text);
    Require(hm.AddressDomain(text).size() <= 1024);
    hm.AddAddresses(out, text);
    hm.CollectRecipients(out);
    Require(hm.FirstDestination().size() <= 255);
    CheckEntryName(hm.SentEntryName(&lines), true);
    CheckEntryName(hm.ReceivedEntryName(&lines), false);
    for (std::string_view t : {"References:", "Newsgroups:", "To:", "Subject:", " Subject: ", "Other:"})
        hm.ReplyHeaderLine(t);
    hm.ReplyHeaderLine(name);
    hm.ReferencesChain(false);
    hm.ReferencesChain(true);
    hm.FollowupGroups();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lf = input.find('\n');
    // "To: \nhi" gives the name "To: " and the text "hi". Without a line feed the first 12 bytes
    // are the name and the whole input is also the text.
    const std::string_view name = lf == std::string_view::npos ? input.substr(0, 12) : input.substr(0, lf);
    const std::string_view text = lf == std::string_view::npos ? input : input.substr(lf + 1);

    TStringList lines(text);
    THeaderManager hm(nullptr, Pinned);
    Exercise(hm, lines, name, text);

    // The removing operations, each bounded by the lines it may take.
    TStringList copy = lines;
    // With 3 lines at most 4 removals are tried, so a call that keeps reporting success cannot
    // loop forever.
    for (int guard = copy.Count() + 1; guard > 0 && hm.RemoveHeader(name, &copy) >= 0; --guard)
        Require(copy.Count() < lines.Count());
    TStringList popped = lines;
    hm.SetLines(&popped);
    for (int guard = popped.Count() + 1; guard > 0 && !popped.IsEmpty(); --guard) {
        const int before = popped.Count();
        // An empty result with the count unchanged means nothing was taken, which ends the loop;
        // an empty result that did take a line goes on.
        if (hm.PopHeader().empty() && popped.Count() == before)
            break;
        Require(popped.Count() < before);
    }
    // hm was declared before popped and outlives it, so it must let go of that list; the second
    // pass then starts without lines set, as the first did.
    hm.SetLines(nullptr);
    Exercise(hm, lines, name, text);
    return 0;
}
