// libFuzzer target over the Mixmaster library: the first byte picks the
// operation, the rest is the input (a message, or a keyring file). Base64 and the line and header readers
// run on every input; the OpenPGP calls on their own selectors because RNP
// is slow. Every call must return one of its documented codes.
#include "FuzzSupport.h"
#include "mixlib.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// LW_MIXLIB_FIXTURES has to come from the build as a string. The two ring paths below are built
// from this constant during start-up, so it must stay defined ahead of them.
const std::string kFixtures = LW_MIXLIB_FIXTURES;
const std::string kPub = kFixtures + "/pubring.pgp";
const std::string kSec = kFixtures + "/secring.pgp";

using fuzzsupport::Require;

const std::string& ScratchDir() { return fuzzsupport::ScratchDirectory("lw-fuzz-mixlib"); }

void WriteBytes(const std::string& path, const void* data, size_t size)
{
    // The file is replaced whole, so no tail of a longer earlier input stays behind a shorter one.
    // The stream closes on return, which puts the bytes on disk before the library opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

// The caller owns the returned buffer and frees it with buf_free. Size may be 0, as an input of
// one byte leaves nothing after its selector.
BUFFER* Make(const void* data, size_t size)
{
    BUFFER* b = buf_new();
    Require(b != nullptr && buf_append(b, data, int32_t(size)) == 0);
    return b;
}

BUFFER* Text(const char* text)
{
    BUFFER* b = buf_new();
    Require(b != nullptr && buf_appends(b, text) == 0);
    return b;
}

// The length must be strictly below the size because a zero byte follows the content: two bytes of
// text need a size of at least 3.
void CheckBuffer(const BUFFER* b)
{
    Require(b->data != nullptr && b->length >= 0 && b->length < b->size && b->data[b->length] == 0);
}

void Readers(const uint8_t* data, size_t size)
{
    BUFFER* in = Make(data, size);
    BUFFER* out = buf_new();
    // Base64 from every line start the reader stops at.
    for (int guard = 0; guard < 64 && in->ptr < in->length; ++guard) {
        const int32_t before = in->ptr;
        Require(decode(in, out) == 0);
        CheckBuffer(out);
        Require(in->ptr >= before && in->ptr <= in->length);
        // When decode leaves the position where it was, one line is skipped so that the next round
        // starts at a new line. A failed skip ends the loop.
        if (in->ptr == before && buf_getline(in, nullptr) != 0)
            break;
    }
    BUFFER* name = buf_new();
    BUFFER* value = buf_new();
    in->ptr = 0;
    // A result other than -1 has to consume at least one byte, but -1 may come before the end
    // without moving. The guard ends the loop in that case.
    for (int guard = 0; guard <= in->length; ++guard) {
        const int32_t before = in->ptr;
        const int r = buf_getheader(in, name, value);
        Require(r >= -1 && r <= 1);
        Require(in->ptr >= before && in->ptr <= in->length);
        CheckBuffer(name);
        CheckBuffer(value);
        if (r == -1 && in->ptr == in->length)
            break;
        if (r != -1)
            Require(in->ptr > before);
    }
    BUFFER* line = buf_new();
    in->ptr = 0;
    // Each line read consumes at least one byte, so a buffer of length n gives at most n lines,
    // and one more call reports the end.
    for (int guard = 0; guard <= in->length + 1; ++guard) {
        const int32_t before = in->ptr;
        if (buf_getline(in, line) != 0)
            break;
        CheckBuffer(line);
        Require(in->ptr > before && in->ptr <= in->length);
        // A line can't be longer than the bytes consumed for it: "ab" and its line feed take 3
        // bytes and may give at most 3.
        Require(line->length <= in->ptr - before);
    }
    // The same from a read position set out of range, as callers may.
    in->ptr = in->length + 7;
    Require(buf_getline(in, line) == -1);
    // With a negative position no particular result is required; the calls only have to return.
    // decode starts from wherever buf_getheader left the position.
    in->ptr = -3;
    buf_getheader(in, name, value);
    decode(in, out);
    buf_free(line);
    buf_free(name);
    buf_free(value);
    buf_free(in);
    buf_free(out);
}

// A code missing from this list makes both decrypting operations fail their check, so a new result
// of pgp_decrypt must be added here.
bool DecryptCode(int r)
{
    return r == PGP_DEC_OK || r == PGP_DEC_UNREADABLE || r == PGP_DEC_BADPASS || r == PGP_DEC_BADSIG ||
        r == PGP_DEC_NOTPGP || r == PGP_DEC_NODATA || r == PGP_DEC_SIGUNKNOWN;
}

// A null passphrase or ring path stands for "not given". The message buffer is both input and
// output: after any code but PGP_DEC_OK its length must still be that of the input.
void Decrypt(const uint8_t* data, size_t size, bool withPass, bool withRings)
{
    BUFFER* message = Make(data, size);
    BUFFER* pass = withPass ? Text("alice pass") : nullptr;
    BUFFER* sig = buf_new();
    const int r = pgp_decrypt(message, pass, sig, withRings ? kPub.c_str() : nullptr,
                              withRings ? kSec.c_str() : nullptr);
    Require(DecryptCode(r));
    CheckBuffer(message);
    CheckBuffer(sig);
    if (r != PGP_DEC_OK)
        Require(size_t(message->length) == size);
    buf_free(message);
    if (pass)
        buf_free(pass);
    buf_free(sig);
}

void EncryptToRing(const uint8_t* data, size_t size)
{
    const std::string ring = ScratchDir() + "/pubring";
    // The input plays the public keyring here, while message and recipient stay fixed. A ring
    // without a usable key for Alice is an expected outcome, hence the error codes accepted below.
    WriteBytes(ring, data, size);
    BUFFER* message = Text("Subject: fuzz\n\nbody\n");
    BUFFER* to = Text("alice@example.org\n");
    const int r = pgp_encrypt(PGP_MODE_ENCRYPT, message, to, nullptr, nullptr, ring.c_str(), nullptr);
    Require(r == MIX_OK || r == PGP_ERR_NOKEY || r == PGP_ERR_BADPASS || r == PGP_ERR_FAIL);
    CheckBuffer(message);
    buf_free(message);
    buf_free(to);
}

// A signed message to Alice, made once by the library from the fixture keys.
const std::string& SealedMessage()
{
    // The lambda runs on the first call only, and later calls share the string. If encryption
    // fails the string stays empty, which DecryptWithRing checks before using it.
    static const std::string message = [] {
        BUFFER* data = Text("signed and sealed\n");
        BUFFER* to = Text("alice@example.org\n");
        BUFFER* signer = Text("alice@example.org");
        BUFFER* phrase = Text("alice pass");
        std::string out;
        if (pgp_encrypt(PGP_MODE_SIGN_ENCRYPT, data, to, signer, phrase, kPub.c_str(), kSec.c_str()) == MIX_OK)
            out.assign(reinterpret_cast<char*>(data->data), size_t(data->length));
        for (BUFFER* b : {data, to, signer, phrase})
            buf_free(b);
        return out;
    }();
    return message;
}

// The sealed message opened with an arbitrary file as public and secret keyring.
void DecryptWithRing(const uint8_t* data, size_t size)
{
    const std::string ring = ScratchDir() + "/secring";
    WriteBytes(ring, data, size);
    const std::string& sealed = SealedMessage();
    Require(!sealed.empty());
    // pgp_decrypt works on the buffer it is given, so each run opens a new copy and leaves the
    // shared sealed message unchanged.
    BUFFER* message = Make(sealed.data(), sealed.size());
    BUFFER* pass = Text("alice pass");
    BUFFER* sig = buf_new();
    const int r = pgp_decrypt(message, pass, sig, ring.c_str(), ring.c_str());
    Require(DecryptCode(r));
    CheckBuffer(message);
    CheckBuffer(sig);
    if (r != PGP_DEC_OK)
        Require(size_t(message->length) == sealed.size());
    for (BUFFER* b : {message, pass, sig})
        buf_free(b);
}

// The order is part of the input format: the selector byte is taken modulo OpCount, so 8 gives 8 %
// 6 = 2, OpDecryptKeys. Inserting or reordering entries changes what saved inputs mean, and
// OpCount must stay last.
enum Op : uint8_t { OpReaders, OpDecryptBare, OpDecryptKeys, OpDecryptPassOnly, OpEncrypt, OpDecryptRing, OpCount };

void WriteSeed(const std::string& dir, const char* name, Op op, const std::string& body)
{
    // The selector is stored as the plain enum value, which the modulo in LLVMFuzzerTestOneInput
    // leaves unchanged.
    std::string bytes(1, char(op));
    bytes += body;
    WriteBytes(dir + "/" + name, bytes.data(), bytes.size());
}

std::string ReadFile(const std::string& path)
{
    // A file that can't be opened gives an empty string, so its seed would hold the selector byte
    // alone.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Seeds for a fresh corpus: messages the library itself made, and the fixture ring.
void WriteSeeds(const std::string& dir)
{
    // Mixes CR LF and bare LF line ends, a folded header, a line without a colon and an empty line
    // before the encoded part, so that one seed reaches several branches of the readers.
    WriteSeed(dir, "readers", OpReaders, "From: a\r\nTo: b\n c\nnocolon\n\nSGVsbG8=\n=AbCd\n-----END\n");
    BUFFER* conv = Text("conventional text\n");
    BUFFER* phrase = Text("alice pass");
    // In the conventional modes the passphrase goes in the argument that otherwise holds the
    // recipients. A failed call just leaves its seed out.
    if (pgp_encrypt(PGP_MODE_CONV_TEXT, conv, phrase, nullptr, nullptr, nullptr, nullptr) == MIX_OK) {
        WriteSeed(dir, "conv", OpDecryptPassOnly,
                  std::string(reinterpret_cast<char*>(conv->data), size_t(conv->length)));
        // The same message again under the readers' selector, where no decryption follows.
        WriteSeed(dir, "conv-b64", OpReaders, std::string(reinterpret_cast<char*>(conv->data), size_t(conv->length)));
    }
    BUFFER* pub = Text("to alice\n");
    BUFFER* to = Text("alice@example.org\n");
    if (pgp_encrypt(PGP_MODE_ENCRYPT, pub, to, nullptr, nullptr, kPub.c_str(), nullptr) == MIX_OK)
        WriteSeed(dir, "to-alice", OpDecryptKeys, std::string(reinterpret_cast<char*>(pub->data), size_t(pub->length)));
    BUFFER* signer = Text("alice@example.org");
    BUFFER* signed_ = Text("signed and sealed\n");
    if (pgp_encrypt(PGP_MODE_SIGN_ENCRYPT, signed_, to, signer, phrase, kPub.c_str(), kSec.c_str()) == MIX_OK)
        WriteSeed(dir, "signed", OpDecryptKeys,
                  std::string(reinterpret_cast<char*>(signed_->data), size_t(signed_->length)));
    BUFFER* clear = Text("From: a\n\nclear text\n");
    if (pgp_mailenc(PGP_MAILENC_CLEARSIGN, clear, "alice@example.org", phrase, nullptr, kSec.c_str()) == MIX_OK)
        WriteSeed(dir, "clear", OpDecryptKeys,
                  std::string(reinterpret_cast<char*>(clear->data), size_t(clear->length)));
    BUFFER* binary = Text("binary\n");
    // This seed goes to the operation that passes neither passphrase nor rings, although the
    // message was made with a passphrase.
    if (pgp_encrypt(PGP_MODE_CONV_BINARY, binary, phrase, nullptr, nullptr, nullptr, nullptr) == MIX_OK)
        WriteSeed(dir, "binary", OpDecryptBare,
                  std::string(reinterpret_cast<char*>(binary->data), size_t(binary->length)));
    WriteSeed(dir, "ring", OpEncrypt, ReadFile(kPub));
    WriteSeed(dir, "ring-asc", OpEncrypt, ReadFile(kFixtures + "/pubring.asc"));
    WriteSeed(dir, "secring", OpDecryptRing, ReadFile(kSec));
    WriteSeed(dir, "secring-asc", OpDecryptRing, ReadFile(kFixtures + "/secring.asc"));
    // The phrase and the recipient serve several calls above, so everything is freed only here.
    for (BUFFER* b : {conv, phrase, pub, to, signer, signed_, clear, binary})
        buf_free(b);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::PrepareSeeds([](const char* seeds) { WriteSeeds(seeds); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The selector is read from data[0], so an empty input has to leave first.
    if (size == 0)
        return 0;
    const Op op = Op(data[0] % OpCount);
    ++data;
    --size;
    Readers(data, size);
    switch (op) {
    case OpReaders: break;
    case OpDecryptBare: Decrypt(data, size, false, false); break;
    case OpDecryptKeys: Decrypt(data, size, true, true); break;
    case OpDecryptPassOnly: Decrypt(data, size, true, false); break;
    case OpEncrypt: EncryptToRing(data, size); break;
    case OpDecryptRing: DecryptWithRing(data, size); break;
    // The modulo never yields OpCount; the case is there so that the switch names every
    // enumerator.
    case OpCount: break;
    }
    return 0;
}
