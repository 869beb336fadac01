// The primitives of Mixmaster type II packets, over OpenSSL 3 libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace outside::mix {

using Bytes = std::vector<unsigned char>;
using Digest = std::array<unsigned char, 16>;

// Bytes from the CSPRNG; throws std::runtime_error when it fails.
void RandomFill(unsigned char* out, std::size_t count);
Bytes RandomBytes(std::size_t count);
// Uniform in [0, bound), bound > 0.
std::uint32_t RandomBelow(std::uint32_t bound);

Digest Md5(const unsigned char* data, std::size_t count);

// 3DES-EDE in CBC mode without padding; count must be a multiple of 8.
// Writes count bytes to out (which may equal data).
void Des3CbcEncrypt(const unsigned char* key24, const unsigned char* iv8, const unsigned char* data, std::size_t count,
                    unsigned char* out);

// An RSA public key made from its big-endian modulus and exponent.
class RsaPublicKey {
public:
    RsaPublicKey(const unsigned char* n, std::size_t nLen, const unsigned char* e, std::size_t eLen);
    ~RsaPublicKey();
    RsaPublicKey(const RsaPublicKey&) = delete;
    RsaPublicKey& operator=(const RsaPublicKey&) = delete;
    // RSAES-PKCS1-v1_5; the result has the modulus' length, leading zeros kept.
    Bytes Encrypt(const unsigned char* data, std::size_t count) const;

private:
    EVP_PKEY* key_ = nullptr;
};

// RFC 1421 Base64 with "=" padding, no line breaks.
std::string Base64Encode(const unsigned char* data, std::size_t count);
// Decodes the concatenated lines; false on any character outside the alphabet or bad padding.
bool Base64Decode(std::string_view text, Bytes& out);

// Overwrites memory that held keys or plaintext.
void Cleanse(void* data, std::size_t count);

} // namespace outside::mix
