// Runs a console program with its standard output and standard error captured
// line by line, keeping the user interface alive, and the other ways of
// starting a program.
#pragma once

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

// Starts a program without waiting; its pid, or 0.
pid_t StartProgram(const CommandLine& command, int showWindow);
// Starts it and waits in 100 ms steps while events are processed: 0 when it
// ended, 0xFFFFFFFF when it could not be started or waited for.
uint32_t StartProgramAndWait(const CommandLine& command, int showWindow);

// strerror of the current errno.
std::string LastErrorText();

} // namespace core
