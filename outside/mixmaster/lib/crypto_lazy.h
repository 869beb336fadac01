// libcrypto comes in at the first call that needs it (Base64, the random
// pool), not when the library is loaded: mapping it costs about a millisecond,
// and sending the pool needs none of it. Every OpenSSL function the library
// calls is listed here; the library is linked without libcrypto, so a call to
// one missing from the list fails the link.
// Files take OpenSSL's headers only through this one.
#pragma once

#include "lazy.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace outside::mix::lazy {

struct Crypto {
    static constexpr const char* kName = "libcrypto.so.3";
    static constexpr long kFail = 0;
    static void* Handle()
    {
        static void* const h = Open(kName, "OpenSSL (libcrypto.so.3)");
        return h;
    }
};

} // namespace outside::mix::lazy

#define EVP_DecodeBlock LW_LAZY(::outside::mix::lazy::Crypto, EVP_DecodeBlock)
#define EVP_DigestFinal_ex LW_LAZY(::outside::mix::lazy::Crypto, EVP_DigestFinal_ex)
#define EVP_DigestInit_ex LW_LAZY(::outside::mix::lazy::Crypto, EVP_DigestInit_ex)
#define EVP_DigestUpdate LW_LAZY(::outside::mix::lazy::Crypto, EVP_DigestUpdate)
#define EVP_EncodeBlock LW_LAZY(::outside::mix::lazy::Crypto, EVP_EncodeBlock)
#define EVP_MD_CTX_free LW_LAZY(::outside::mix::lazy::Crypto, EVP_MD_CTX_free)
#define EVP_MD_CTX_new LW_LAZY(::outside::mix::lazy::Crypto, EVP_MD_CTX_new)
#define EVP_sha512 LW_LAZY(::outside::mix::lazy::Crypto, EVP_sha512)
#define RAND_bytes LW_LAZY(::outside::mix::lazy::Crypto, RAND_bytes)
