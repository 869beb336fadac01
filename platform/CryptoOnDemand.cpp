// The OpenSSL calls of the program itself (the proxy-password cipher, base64
// for attachments, the update digest), bound when the first of them runs: a
// start maps libcrypto only when something needs it. Each call looks its
// function up once; when the library or the name is missing it fails the way
// OpenSSL reports a failure (a wipe and base64 are still done, by other hands).
#include "platform/OnDemand.h"
#include "platform/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>

#include <cstring>

namespace {

constexpr char kLibcrypto[] = "libcrypto.so.3";

} // namespace

#define LW_CRYPTO_FN(name) LW_ON_DEMAND_FN(kLibcrypto, name)

extern "C" {

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void)
{
    const auto fn = LW_CRYPTO_FN(EVP_CIPHER_CTX_new);
    return fn ? fn() : nullptr;
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* ctx)
{
    if (const auto fn = LW_CRYPTO_FN(EVP_CIPHER_CTX_free))
        fn(ctx);
}

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr)
{
    const auto fn = LW_CRYPTO_FN(EVP_CIPHER_CTX_ctrl);
    return fn ? fn(ctx, type, arg, ptr) : 0;
}

const EVP_CIPHER* EVP_aes_256_gcm(void)
{
    const auto fn = LW_CRYPTO_FN(EVP_aes_256_gcm);
    return fn ? fn() : nullptr;
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                       const unsigned char* iv)
{
    const auto fn = LW_CRYPTO_FN(EVP_EncryptInit_ex);
    return fn ? fn(ctx, cipher, impl, key, iv) : 0;
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl)
{
    const auto fn = LW_CRYPTO_FN(EVP_EncryptUpdate);
    return fn ? fn(ctx, out, outl, in, inl) : 0;
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl)
{
    const auto fn = LW_CRYPTO_FN(EVP_EncryptFinal_ex);
    return fn ? fn(ctx, out, outl) : 0;
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                       const unsigned char* iv)
{
    const auto fn = LW_CRYPTO_FN(EVP_DecryptInit_ex);
    return fn ? fn(ctx, cipher, impl, key, iv) : 0;
}

int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl)
{
    const auto fn = LW_CRYPTO_FN(EVP_DecryptUpdate);
    return fn ? fn(ctx, out, outl, in, inl) : 0;
}

int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* outm, int* outl)
{
    const auto fn = LW_CRYPTO_FN(EVP_DecryptFinal_ex);
    return fn ? fn(ctx, outm, outl) : 0;
}

EVP_MD_CTX* EVP_MD_CTX_new(void)
{
    const auto fn = LW_CRYPTO_FN(EVP_MD_CTX_new);
    return fn ? fn() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx)
{
    if (const auto fn = LW_CRYPTO_FN(EVP_MD_CTX_free))
        fn(ctx);
}

const EVP_MD* EVP_sha256(void)
{
    const auto fn = LW_CRYPTO_FN(EVP_sha256);
    return fn ? fn() : nullptr;
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl)
{
    const auto fn = LW_CRYPTO_FN(EVP_DigestInit_ex);
    return fn ? fn(ctx, type, impl) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt)
{
    const auto fn = LW_CRYPTO_FN(EVP_DigestUpdate);
    return fn ? fn(ctx, d, cnt) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s)
{
    const auto fn = LW_CRYPTO_FN(EVP_DigestFinal_ex);
    return fn ? fn(ctx, md, s) : 0;
}

// Base64 has no failure result: without the library Qt writes the same text.
int EVP_EncodeBlock(unsigned char* t, const unsigned char* f, int n)
{
    if (const auto fn = LW_CRYPTO_FN(EVP_EncodeBlock))
        return fn(t, f, n);
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(f), n).toBase64();
    std::memcpy(t, text.constData(), size_t(text.size()) + 1);
    return int(text.size());
}

int RAND_bytes(unsigned char* buf, int num)
{
    const auto fn = LW_CRYPTO_FN(RAND_bytes);
    return fn ? fn(buf, num) : 0;
}

void OPENSSL_cleanse(void* ptr, size_t len)
{
    if (const auto fn = LW_CRYPTO_FN(OPENSSL_cleanse))
        fn(ptr, len);
    else
        platform::WipeBytes(ptr, len);
}

} // extern "C"
