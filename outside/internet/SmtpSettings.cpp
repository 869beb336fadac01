// The SMTP settings that the environment may narrow; the program and the
// network module both read them.
#include "outside/internet/SmtpClient.h"

#include <cstdlib>

namespace outside {

namespace {

// A reply that takes longer than this counts as a timed-out connection.
constexpr int kReplyTimeoutMs = 120000;

} // namespace

int SmtpReplyTimeoutMs()
{
    if (const char* p = std::getenv("LW_SMTP_REPLY_TIMEOUT_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(p, &end, 10);
        if (end != p && *end == '\0' && ms > 0 && ms <= kReplyTimeoutMs)
            return int(ms);
    }
    return kReplyTimeoutMs;
}

int SmtpPort()
{
    if (const char* p = std::getenv("LW_SMTP_PORT")) {
        char* end = nullptr;
        const long port = std::strtol(p, &end, 10);
        if (end != p && *end == '\0' && port > 0 && port < 65536)
            return int(port);
    }
    return 25;
}

} // namespace outside
