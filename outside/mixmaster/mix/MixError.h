// How the client reports a failure: the exit code and the text for its output and the error log.
#pragma once

#include <stdexcept>
#include <string>

namespace outside::mix {

enum ExitCode { ExitOk = 0, ExitCommandLine = 1, ExitClient = 2 };

class MixError : public std::runtime_error {
public:
    MixError(ExitCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
    ExitCode Code() const { return code_; }

private:
    ExitCode code_;
};

[[noreturn]] inline void ClientError(const std::string& text) { throw MixError(ExitClient, text); }
[[noreturn]] inline void CommandLineError(const std::string& text) { throw MixError(ExitCommandLine, text); }

} // namespace outside::mix
