/*
 * Generates an RSA key with OpenSSL and writes it out by hand as OpenPGP version 3 packets. Small
 * helpers turn numbers into big-endian bytes, length-prefixed integers and framed packets.
 * MakeV3RsaKey() builds one public key body from them, signs it together with the user ID, and
 * puts both into a public and a secret ring. A failed key generation, field lookup or signature
 * throws std::runtime_error.
 */
#include "v3key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace mixtest {
namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

std::string Bytes(const BIGNUM* n)
{
    std::string out(static_cast<size_t>(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

Bignum Param(EVP_PKEY* key, const char* name)
{
    // n starts null so that OpenSSL allocates the number; the returned Bignum then owns and frees
    // it.
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &n) != 1)
        throw std::runtime_error(std::string("no RSA field ") + name);
    return Bignum(n, &BN_free);
}

// Prefixes the bytes with their length in bits, leading zero bytes dropped. For 01 00 01 the size
// gives 24 bits; the top byte 0x01 needs seven shifts to reach 0x80, so 17 remain and the result
// is 00 11 01 00 01. Zero gives just 00 00.
std::string Mpi(const std::string& bytes)
{
    size_t skip = 0;
    while (skip < bytes.size() && bytes[skip] == 0)
        ++skip;
    const std::string v = bytes.substr(skip);
    int bits = static_cast<int>(v.size()) * 8;
    if (!v.empty())
        for (unsigned char top = static_cast<unsigned char>(v[0]); (top & 0x80) == 0; top <<= 1)
            --bits;
    if (v.empty())
        bits = 0;
    return std::string{static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)} + v;
}

// Writes the low n bytes of v, highest first: Be(0x1234, 4) is 00 00 12 34. Higher bytes are
// dropped, so a Packet() body must stay below 65536 bytes.
std::string Be(uint32_t v, int n)
{
    std::string out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// An old-format packet with a two-byte length.
std::string Packet(int tag, const std::string& body)
{
    return std::string(1, static_cast<char>(0x80 | (tag << 2) | 1)) + Be(static_cast<uint32_t>(body.size()), 2) + body;
}

} // namespace

V3Key MakeV3RsaKey(const std::string& userId, int bits)
{
    Pkey key(EVP_RSA_gen(static_cast<unsigned>(bits)), &EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("RSA key generation failed");
    const std::string n = Bytes(Param(key.get(), OSSL_PKEY_PARAM_RSA_N).get());
    const std::string e = Bytes(Param(key.get(), OSSL_PKEY_PARAM_RSA_E).get());
    const std::string d = Bytes(Param(key.get(), OSSL_PKEY_PARAM_RSA_D).get());
    // OpenPGP wants u = p^-1 mod q; OpenSSL keeps q^-1 mod p, so p and q swap.
    const std::string p = Bytes(Param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2).get());
    const std::string q = Bytes(Param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1).get());
    const std::string u = Bytes(Param(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1).get());

    const uint32_t created = static_cast<uint32_t>(std::time(nullptr)) - 3600;
    // Version 3, creation time, zero days of validity (no expiry), algorithm 1 for RSA, then the
    // public numbers.
    const std::string pub = std::string(1, '\x03') + Be(created, 4) + Be(0, 2) + '\x01' + Mpi(n) + Mpi(e);
    V3Key out;
    out.modulus = n;
    const std::string id = n.substr(n.size() - 8);
    char hex[3];
    for (unsigned char c : id) {
        std::snprintf(hex, sizeof hex, "%02X", c);
        out.keyId += hex;
    }

    // v3 certification: key packet framed as 0x99, the bare user ID, then type and time.
    const std::string sigTime = Be(created, 4);
    // The framing equals the header of Packet(6, pub): 0x80 | (6 << 2) | 1 is 0x99.
    std::string hashed = std::string(1, '\x99') + Be(static_cast<uint32_t>(pub.size()), 2) + pub + userId;
    hashed += '\x13' + sigTime;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLen = 0;
    EVP_Digest(hashed.data(), hashed.size(), digest, &digestLen, EVP_sha256(), nullptr);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
    // The call without a buffer yields an upper bound for the size; the second call sets the real
    // length, hence the resize.
    size_t sigLen = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &sigLen, digest, digestLen) != 1)
        throw std::runtime_error("RSA signing failed");
    std::string sig(sigLen, '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &sigLen, digest, digestLen) != 1)
        throw std::runtime_error("RSA signing failed");
    sig.resize(sigLen);
    // The 5 counts the hashed type and time bytes after it; they must match those appended to
    // hashed, or the signature fails to verify.
    const std::string sigBody = std::string(1, '\x03') + '\x05' + '\x13' + sigTime + id + '\x01' + '\x08' +
        std::string(reinterpret_cast<char*>(digest), 2) + Mpi(sig);

    std::string secret = Mpi(d) + Mpi(p) + Mpi(q) + Mpi(u);
    uint32_t sum = 0;
    for (unsigned char c : secret)
        sum += c;
    // The zero byte marks the secret numbers as unencrypted; the checksum is their byte sum modulo
    // 65536.
    const std::string sec = pub + '\x00' + secret + Be(sum & 0xFFFF, 2);

    const std::string tail = Packet(13, userId) + Packet(2, sigBody);
    out.publicRing = Packet(6, pub) + tail;
    out.secretRing = Packet(5, sec) + tail;
    return out;
}

} // namespace mixtest
