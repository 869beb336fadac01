// A v3 RSA key made with OpenSSL for tests: gpg 2.2 can no longer make one.
// The public ring holds the key, its user ID and a v3 self-certification;
// the secret ring holds the same with an unprotected secret-key packet.
#pragma once

#include <string>

namespace mixtest {

struct V3Key {
    std::string publicRing; // binary packets, old-format headers
    std::string secretRing;
    std::string keyId;   // 16 upper-case hex digits: the modulus's low 64 bits
    std::string modulus; // big-endian bytes
};

V3Key MakeV3RsaKey(const std::string& userId, int bits = 1024);

} // namespace mixtest
