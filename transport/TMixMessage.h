// Chaining: a message with a "Chain: " header becomes Mixmaster packets, and
// each packet an entry of the pool database file that the send session
// delivers like a message.
#pragma once

#include "core/THeaderManager.h"
#include "platform/StringList.h"

#include <cstdint>
#include <functional>
#include <string>

namespace core {
class TProgress;
}

namespace transport {

using platform::TStringList;

class TMixMessage {
public:
    // Takes the steering headers off the message lines and deletes leftover
    // packet files. The three pointers stay the caller's.
    TMixMessage(TStringList* msgLines, TStringList* transcript, core::TProgress* progress);
    ~TMixMessage();
    TMixMessage(const TMixMessage&) = delete;
    TMixMessage& operator=(const TMixMessage&) = delete;

    // 0 when Mixmaster ran (its packets are pool entries now); otherwise the
    // runner's result (exit code << 16 | wait status), or -2 without buffers.
    uint32_t EncryptAndPool();
    // One run of "mix" over the lines; its output lines go to MixOutput.
    int RunMixmaster(TStringList* lines, const std::string& chain, int copies);

    int Copies = 1;
    TStringList* Transcript;
    bool Cancel = false; // set by the send session to stop the job
    std::string FromLine;
    std::string HostLine;
    std::string Chain;
    core::TProgress* Progress;
    TStringList* MsgLines;
    TStringList MixOutput;
    // Called after every line added to the transcript, so that it shows now.
    std::function<void()> TranscriptChanged;

private:
    void Show(const std::string& line);

    core::THeaderManager headers_;
};

// The pool entry name for packet i of n: "Mixmaster Chain  1 of 3".
std::string PoolEntryName(int i, int n);
// The Mix directory's "pool/" folder.
std::string PoolDirectory();
// The number of entries in "MixPool"; wipes the pool database file when there are none.
int MixPoolCount();
// Deletes the listed files, or with none every "out*.txt" in the pool folder.
// Plain deletes: packets the program handled are wiped already.
void PurgePoolFiles(const TStringList* list = nullptr);
// Removes from list every line that also stands in other.
void RemoveListed(TStringList& list, const TStringList& other);

} // namespace transport
