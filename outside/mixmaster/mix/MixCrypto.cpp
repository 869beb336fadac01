/*
 * Wraps libcrypto for random bytes, MD5, triple DES, RSA and Base64, so callers deal in byte
 * buffers and exceptions instead of handles and return codes. A failed operation becomes a
 * std::runtime_error through one helper, whereas Base64Decode returns false for malformed text,
 * which is bad input and not a library failure. RandomBytes and RandomBelow both draw from
 * RandomFill. The RSA class owns one key handle from constructor to destructor; the free functions
 * keep no state between calls.
 */
#include "MixCrypto.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <stdexcept>

namespace outside::mix {

namespace {

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("crypto library failure: ") + what); }

} // namespace

void RandomFill(unsigned char* out, std::size_t count)
{
    // RAND_bytes takes an int length, so a large request goes in chunks of at most 1 MiB; 2.5 MiB
    // takes three calls. A count of zero makes no call.
    while (count > 0) {
        int chunk = count > (1u << 20) ? (1 << 20) : static_cast<int>(count);
        if (RAND_bytes(out, chunk) != 1)
            Fail("RAND_bytes");
        out += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
}

Bytes RandomBytes(std::size_t count)
{
    Bytes b(count);
    RandomFill(b.data(), count);
    return b;
}

std::uint32_t RandomBelow(std::uint32_t bound)
{
    // Rejection sampling keeps the choice uniform.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
    // For bound 10 the limit is 4294967290: values below it give each remainder equally often, and
    // the few from it upwards are drawn again. A bound of zero would divide by zero.
    for (;;) {
        std::uint32_t v;
        RandomFill(reinterpret_cast<unsigned char*>(&v), sizeof v);
        if (v < limit)
            return v % bound;
    }
}

Digest Md5(const unsigned char* data, std::size_t count)
{
    Digest d{};
    unsigned int len = 0;
    if (EVP_Digest(data, count, d.data(), &len, EVP_md5(), nullptr) != 1 || len != d.size())
        Fail("MD5");
    return d;
}

void Des3CbcEncrypt(const unsigned char* key24, const unsigned char* iv8, const unsigned char* data, std::size_t count,
                    unsigned char* out)
{
    // CBC without padding takes whole blocks only, so 20 bytes are refused before anything is
    // written.
    if (count % 8 != 0)
        Fail("3DES unit is not a multiple of 8");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), EVP_des_ede3_cbc(), key24, iv8, nullptr) != 1)
        Fail("3DES init");
    // Padding is on by default and would add a block: 16 bytes in would give 24 out, past the
    // count bytes the caller provides.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // In place is allowed by EVP for block ciphers when out == data.
    int outLen = 0;
    if (EVP_EncryptUpdate(ctx.get(), out, &outLen, data, static_cast<int>(count)) != 1 ||
        static_cast<std::size_t>(outLen) != count)
        Fail("3DES update");
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out + outLen, &tail) != 1 || tail != 0)
        Fail("3DES final");
}

RsaPublicKey::RsaPublicKey(const unsigned char* n, std::size_t nLen, const unsigned char* e, std::size_t eLen)
{
    BIGNUM* bn = BN_bin2bn(n, static_cast<int>(nLen), nullptr);
    BIGNUM* be = BN_bin2bn(e, static_cast<int>(eLen), nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // The chain stops at the first step that fails, leaving later handles null for the shared
    // cleanup.
    bool ok = bn && be && bld && ctx && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) == 1 &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
        EVP_PKEY_fromdata(ctx, &key_, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // These free functions accept null, so the same lines serve success and partial failure.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bn);
    BN_free(be);
    if (!ok) {
        // The destructor does not run when a constructor throws, so the key must be released here.
        EVP_PKEY_free(key_);
        key_ = nullptr;
        Fail("RSA key");
    }
}

RsaPublicKey::~RsaPublicKey() { EVP_PKEY_free(key_); }

Bytes RsaPublicKey::Encrypt(const unsigned char* data, std::size_t count) const
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        Fail("RSA init");
    std::size_t outLen = 0;
    // With a null output this call only reports the buffer size, 128 for a 1024-bit key. PKCS#1
    // v1.5 needs 11 bytes of overhead, so such a key takes at most 117 bytes of data.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, data, count) != 1)
        Fail("RSA size");
    Bytes out(outLen);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLen, data, count) != 1)
        Fail("RSA encrypt");
    // OpenSSL keeps leading zeros for PKCS#1 output; guard against a short result all the same.
    if (outLen < out.size()) {
        // Zeros go in front because the result is a big-endian number whose value must not change.
        Bytes padded(out.size() - outLen, 0);
        padded.insert(padded.end(), out.begin(), out.begin() + static_cast<long>(outLen));
        return padded;
    }
    return out;
}

std::string Base64Encode(const unsigned char* data, std::size_t count)
{
    // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte: 5 input bytes need 8 +
    // 1, and the resize drops the NUL.
    std::string out(4 * ((count + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(count));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool Base64Decode(std::string_view text, Bytes& out)
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // Only the last two places may hold "=", and the pad test below refuses a letter after
        // one, as in "QQ=A".
        if (c == '=') {
            if (i + 2 < text.size())
                return false; // padding only at the end
            ++pad;
        } else if (!alpha || pad > 0) {
            return false;
        }
    }
    if (text.empty())
        return true;
    out.resize(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts three bytes for each group, padding included: "QQ==" gives 3, less 2
    // pads leaves 1.
    out.resize(static_cast<std::size_t>(n) - pad);
    return true;
}

// OPENSSL_cleanse is used because a plain memset before a release may be optimized away.
void Cleanse(void* data, std::size_t count) { OPENSSL_cleanse(data, count); }

} // namespace outside::mix
