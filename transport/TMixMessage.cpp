/*
 * Turns one message into Mixmaster packets and files them as entries of a pool database. The
 * constructor takes the steering headers off the message lines, keeps the host and sender lines,
 * and clears the pool folder. EncryptAndPool then runs the mixer, finds the new packet files by
 * comparing folder listings from before and after, and stores each packet with the two kept lines
 * on top. Cancel is read again between steps because it can change while pending events are
 * processed. The free functions at the end name, count and clear the pool's contents.
 */
#include "transport/TMixMessage.h"

#include "core/DbPath.h"
#include "core/Mixmaster.h"
#include "core/TConsoleApp.h"
#include "core/Version.h"
#include "core/Wiper.h"
#include "platform/Events.h"
#include "platform/FileList.h"
#include "platform/ByteText.h"
#include "platform/PrivateFile.h"
#include "platform/ProgramPaths.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>

namespace transport {

namespace {

constexpr int kPoolWipePasses = 2;

// The copies field of a chain value: a decimal number, else 1; 0 counts as 1.
int ParseCopies(const std::string& text)
{
    int n = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts no leading plus sign, so one is skipped by hand: "+3" gives 3, while "3x"
    // leaves text over and gives 1.
    if (begin != end && *begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, n);
    if (text.empty() || ec != std::errc() || ptr != end)
        return 1;
    return n == 0 ? 1 : n;
}

TStringList PoolFiles()
{
    TStringList files;
    // Files only: a folder that happens to match is no packet.
    platform::ListFiles(&files, PoolDirectory() + std::string(core::kMixOutPattern),
                        platform::faAnyFile & ~platform::faDirectory);
    return files;
}

std::string Decimal(uint32_t v) { return std::to_string(v); }

} // namespace

TMixMessage::TMixMessage(TStringList* msgLines, TStringList* transcript, core::TProgress* progress)
    : Transcript(transcript), Progress(progress), MsgLines(msgLines), headers_(msgLines)
{
    // Each kept header is read before it is removed, because headers_ works on the same lines.
    FromLine = headers_.HeaderField("From: ");
    headers_.RemoveHeader("From: ");
    HostLine = headers_.HeaderField("Host: ");
    // The HELO name, the server, blind recipients and the sent folder tell
    // of the sender: none of them rides in an anonymous payload.
    for (std::string_view name : {"Host: ", "Sign-On: ", "Bcc: ", "Fcc: "})
        while (headers_.RemoveHeader(name) >= 0) {}

    const std::string value = headers_.HeaderValue("Chain: ");
    headers_.RemoveHeader("Chain: ");

    // Field numbers start at 0: for "a,b; copies=3" the part after "=" gives 3 copies and the part
    // before ";" gives the chain "a,b".
    Copies = ParseCopies(core::TrimText(platform::NthField(1, value, "=", "")));
    Chain = core::TrimText(platform::NthField(0, value, ";", ""));

    PurgePoolFiles();
}

TMixMessage::~TMixMessage() = default;

void TMixMessage::Show(const std::string& line)
{
    Transcript->Add(line);
    if (TranscriptChanged)
        TranscriptChanged();
}

uint32_t TMixMessage::EncryptAndPool()
{
    if (Cancel)
        return 0;
    // This listing must come before the run: whatever is in the folder afterwards but not in it
    // counts as a packet of this message.
    const TStringList before = PoolFiles();
    Show("Mixmaster encrypting... ");
    platform::ProcessPendingEvents();

    const uint32_t result = static_cast<uint32_t>(RunMixmaster(MsgLines, Chain, Copies));
    if (result == 0) {
        TStringList after = PoolFiles();
        if (Cancel) {
            // A cancel after a good run drops the whole pool file, with entries of earlier
            // messages too, and still returns 0.
            core::WipeFile(core::PoolDbFile(), kPoolWipePasses);
            return result;
        }
        Show("Mixmaster reports : ");
        for (int i = 0; i < MixOutput.Count(); ++i) {
            Show(MixOutput[i]);
            platform::ProcessPendingEvents();
        }
        RemoveListed(after, before);
        const int n = after.Count();
        for (int i = 0; i < n; ++i) {
            // Once cancelled, the remaining packets are no longer stored, but the wipe below still
            // runs for their files.
            if (!Cancel) {
                TStringList lines;
                lines.LoadFromFile(after[i]);
                // An empty packet file has no line 0 to drop and gives no entry.
                if (lines.Count() > 0) {
                    lines.Delete(0);
                    lines.Insert(0, HostLine);
                    lines.Insert(1, FromLine);
                    core::WriteDbStrings(std::string(core::kDbMixPool) + core::KeySeparator + PoolEntryName(i + 1, n),
                                         &lines, core::PoolDbFile());
                }
            }
            core::WipeFile(after[i], kPoolWipePasses);
        }
    } else if (!Cancel) {
        // The low and high halves of the result are shown apart: 0x00010000 reads ( 0 , 1 ). The
        // -2 for missing buffers arrives as 0xFFFFFFFE and reads ( 65534 , 65535 ), so it gets
        // neither text below.
        Show("Error: ( " + Decimal(result & 0xFFFF) + " , " + Decimal(result >> 16) + " ) encrypting message");
        if ((result >> 16) == 1)
            MixOutput.Add("Commandline error");
        else if ((result >> 16) == 2)
            MixOutput.Add("Client error condition");
        Show("Mixmaster reports : ");
        for (int i = 0; i < MixOutput.Count(); ++i)
            Show(MixOutput[i]);
    }
    return result;
}

int TMixMessage::RunMixmaster(TStringList* lines, const std::string& chain, int copies)
{
    core::MixBuffer* message = core::MixBufNew();
    core::MixBuffer* output = core::MixBufNew();
    if (!message || !output) {
        // One buffer may exist without the other, so each is tested before it is freed.
        if (message)
            core::MixBufFree(message);
        if (output)
            core::MixBufFree(output);
        return -2;
    }
    // The library clears sensitive buffers before it lets them go.
    message->sensitive = 1;
    output->sensitive = 1;
    for (int i = 0; i < lines->Count(); ++i) {
        core::MixBufAppendS(message, (*lines)[i].c_str());
        core::BufAppendNewline(message);
    }
    // The address of Cancel is passed, not its value, so that a cancel set during the run can be
    // noticed.
    const uint32_t result = core::RunMixExe(message, chain, copies, output, Progress, &Cancel);
    if (result == 0)
        core::MixSend();
    MixOutput.Clear();
    const TStringList out(core::BufText(output));
    for (int i = 0; i < out.Count(); ++i)
        MixOutput.Add(" " + out[i]);
    core::MixBufFree(message);
    core::MixBufFree(output);
    return static_cast<int>(result);
}

// One-digit numbers get a second blank so that the names line up: "  9 of 12" above " 10 of 12".
std::string PoolEntryName(int i, int n)
{
    return std::string(core::kMixmasterChain) + (i < 10 ? "  " : " ") + std::to_string(i) + " of " + std::to_string(n);
}

std::string PoolDirectory()
{
    // Without a Mix directory "mix" runs beside the program, so its pool is there too.
    std::string dir = core::GetMixDir();
    if (dir.empty())
        dir = platform::Program().programDir;
    return dir + "pool/";
}

int MixPoolCount()
{
    const std::string& file = core::PoolDbFile();
    if (!platform::PathTaken(file))
        return 0;
    TStringList names;
    core::ReadDbStrings(names, core::kDbMixPool, file);
    if (names.Count() == 0)
        core::WipeFile(file, kPoolWipePasses);
    return names.Count();
}

void PurgePoolFiles(const TStringList* list)
{
    // A null list means the whole pool, but an empty list deletes nothing. The result of unlink is
    // ignored, so a file already gone is passed over.
    const TStringList files = list ? *list : PoolFiles();
    for (int i = 0; i < files.Count(); ++i)
        ::unlink(files[i].c_str());
}

void RemoveListed(TStringList& list, const TStringList& other)
{
    // File paths: compared exactly, since Linux names differ by case.
    std::set<std::string> drop;
    for (int i = 0; i < other.Count(); ++i)
        drop.insert(other[i]);
    // Going from the end keeps the indexes still to be visited valid after a delete. Repeated
    // lines all go: a, b, a without a leaves b.
    for (int i = list.Count() - 1; i >= 0; --i)
        if (drop.count(list[i]))
            list.Delete(i);
}

} // namespace transport
