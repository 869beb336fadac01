// Runs a console program with its standard output and standard error captured
// line by line, keeping the user interface alive, and the small process, path
// and text helpers that many units share.
#pragma once

#include "platform/Secrets.h"
#include "platform/StringList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class QByteArray;
class QString;

namespace core {

using platform::TStringList;

// A program and its arguments; never handed to a shell.
using CommandLine = std::vector<std::string>;

// Win32 numbers that callers of the runner test.
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFF;
inline constexpr uint32_t kStillActive = 259;
// A run whose pipe or process could not be made.
inline constexpr uint32_t kRunFailed = 0xFFFFFFFF;

// Show-window values; Linux has no console windows, so they are accepted and ignored.
inline constexpr int kSwHide = 0;
inline constexpr int kSwMinimize = 6;

// The caller's progress display, advanced once per pass.
class TProgress {
public:
    virtual ~TProgress() = default;
    virtual int Position() const = 0;
    virtual void SetPosition(int position) = 0;
};

class TConsoleApp {
public:
    TConsoleApp(CommandLine command, TStringList* lines, int showWindow);
    ~TConsoleApp();
    TConsoleApp(const TConsoleApp&) = delete;
    TConsoleApp& operator=(const TConsoleApp&) = delete;

    void SetProgress(TProgress* progress) { progress_ = progress; }
    void SetCancel(const bool* cancel) { cancel_ = cancel; }

    // (exit code & 0xFFFF) << 16 | (last wait status & 0xFFFF).
    uint32_t RunAndCapture();
    // One read of at most 1,023 bytes; true when that many came.
    bool ReadPipeChunk(int fd);

private:
    void AddLine(std::string line);
    uint32_t Fail(std::string_view what);

    int showWindow_;
    CommandLine command_;
    TStringList* lines_;
    const bool* cancel_ = nullptr;
    uint32_t waitStatus_ = 0;
    uint32_t exitCode_ = 0;
    TProgress* progress_ = nullptr;
    std::string pending_;
};

uint32_t RunConsoleProgram(const CommandLine& command, TStringList* lines, int showWindow,
                           TProgress* progress = nullptr, const bool* cancel = nullptr);

// Children left running by a cancelled run are reaped here without waiting
// (each run does it too); the count of those still running.
int ReapAbandonedChildren();

// A bare program name is looked for in the program directory, then on PATH.
std::string ResolveProgram(const std::string& program);

// The n-th (from 0) non-empty field of text split at a delimiter of one or
// more characters; the default when there is none.
std::string NthField(int n, std::string_view text, std::string_view delimiter, std::string_view defaultText);

// Starts a program without waiting; its pid, or 0.
pid_t StartProgram(const CommandLine& command, int showWindow);
// Starts it and waits in 100 ms steps while events are processed: 0 when it
// ended, 0xFFFFFFFF when it could not be started or waited for.
uint32_t StartProgramAndWait(const CommandLine& command, int showWindow);

// strerror of the current errno.
std::string LastErrorText();

// The wipe of a secret lives in platform/Secrets.h.
using platform::BurnString;

// The path with '/' appended unless it is empty or ends with one.
std::string AddBackslash(std::string_view path);
// The path without a final '/'.
std::string RemoveBackslash(std::string_view path);

// File attribute bits as the search masks use them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSysFile = 0x04;
inline constexpr int faVolumeID = 0x08;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faAnyFile = 0x3F;

// The entries matching a mask such as "/dir/out*.txt" (without regard to
// case) and the attributes, as directory + name, sorted by name; their count.
int ListFiles(TStringList* list, std::string_view mask, int attributes);

// True when the key exists in the per-user registry.
bool RegKeyExists(std::string_view key);

} // namespace core
