// Socket faults as the Winsock-style numbers that every network peer of the
// system reports (10061 refused, 10060 timed out, 11001 host not found,
// 10054 reset), with a short text.
#pragma once

#include <string>

namespace platform {

constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAHOST_NOT_FOUND = 11001;

// "timed out (10060)".
inline std::string WinsockErrorText(int code)
{
    const char* what = "connection aborted";
    switch (code) {
    case WSAECONNREFUSED: what = "connection refused"; break;
    case WSAETIMEDOUT: what = "timed out"; break;
    case WSAHOST_NOT_FOUND: what = "host not found"; break;
    case WSAECONNRESET: what = "connection closed by the server"; break;
    default: break;
    }
    return std::string(what) + " (" + std::to_string(code) + ")";
}

} // namespace platform
