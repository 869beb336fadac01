#include "core/MixmasterJobs.h"

#include "core/Mixmaster.h"
#include "core/Passphrase.h"
#include "core/Wiper.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "platform/Secrets.h"
#include "platform/ProgramPaths.h"
#include "platform/StringList.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace core {

namespace {

// The bytes of the in-memory key; a page of its own so it can be locked and
// kept out of core dumps.
unsigned char* MakeKeyPage()
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t size = pageSize > kInMemoryKeyLength ? static_cast<size_t>(pageSize) : 4096;
    void* page = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    static unsigned char fallback[kInMemoryKeyLength];
    unsigned char* key = fallback;
    if (page != MAP_FAILED) {
        ::madvise(page, size, MADV_DONTDUMP);
        ::mlock(page, size); // best effort: a low RLIMIT_MEMLOCK only loses the lock
        key = static_cast<unsigned char*>(page);
    }
    int filled = 0;
    while (filled < kInMemoryKeyLength) {
        unsigned char byte = 0;
        if (::getrandom(&byte, 1, 0) != 1)
            continue;
        if (byte != 0) // the key is handed on as text: no zero byte
            key[filled++] = byte;
    }
    return key;
}

// A library buffer marked sensitive, freed (and so zeroed) on every path.
class SensitiveBuffer {
public:
    SensitiveBuffer() : b_(MixBufNew())
    {
        if (b_ != nullptr)
            b_->sensitive = 1;
    }
    ~SensitiveBuffer()
    {
        if (b_ != nullptr)
            MixBufFree(b_);
    }
    SensitiveBuffer(const SensitiveBuffer&) = delete;
    SensitiveBuffer& operator=(const SensitiveBuffer&) = delete;

    MixBuffer* get() const { return b_; }
    explicit operator bool() const { return b_ != nullptr; }

private:
    MixBuffer* b_;
};

// Replaces the caller's block by the buffer's bytes with a zero behind them.
bool ReplaceBlock(unsigned char*& data, int32_t& length, const MixBuffer* result)
{
    const int32_t n = result->length;
    auto* copy = new (std::nothrow) unsigned char[static_cast<size_t>(n) + 1];
    if (copy == nullptr)
        return false;
    if (n > 0)
        std::memcpy(copy, result->data, static_cast<size_t>(n));
    copy[n] = 0;
    // The old block may be the plain pass phrase: never free it readable.
    if (data != nullptr && length > 0)
        platform::WipeBytes(data, static_cast<size_t>(length));
    delete[] data;
    data = copy;
    length = n;
    return true;
}

int CipherBlock(bool encrypt, unsigned char*& data, int32_t& length, const unsigned char* key, int32_t keyLength)
{
    SensitiveBuffer buf;
    SensitiveBuffer keyBuf;
    if (!buf || !keyBuf)
        return kMixNoBuffer;
    MixBufAppend(keyBuf.get(), key, keyLength);
    MixBufAppend(buf.get(), data, length);
    const int result = encrypt
        ? MixPgpEncrypt(PGP_MODE_CONV_BINARY, buf.get(), keyBuf.get(), nullptr, nullptr, nullptr, nullptr)
        : MixPgpDecrypt(buf.get(), keyBuf.get(), nullptr, nullptr, nullptr);
    if (result != 0)
        return result;
    return ReplaceBlock(data, length, buf.get()) ? 0 : kMixNoBuffer;
}

} // namespace

std::string_view InMemoryKey()
{
    static const unsigned char* key = MakeKeyPage();
    return {reinterpret_cast<const char*>(key), static_cast<size_t>(kInMemoryKeyLength)};
}

int EncryptBlock(unsigned char*& data, int32_t& length, const unsigned char* key, int32_t keyLength)
{
    return CipherBlock(true, data, length, key, keyLength);
}

int DecryptBlock(unsigned char*& data, int32_t& length, const unsigned char* key, int32_t keyLength)
{
    return CipherBlock(false, data, length, key, keyLength);
}

int EncryptTextJob(platform::TStringList& lines, std::string& phrase, QWidget* owner)
{
    SensitiveBuffer msg;
    SensitiveBuffer key;
    if (!msg || !key)
        return kMixNoBuffer;
    platform::ProcessPendingEvents();
    MixBufAppend(key.get(), phrase.data(), static_cast<int32_t>(phrase.size()));
    for (int i = 0; i < lines.Count(); ++i) {
        MixBufAppend(msg.get(), lines[i].data(), static_cast<int32_t>(lines[i].size()));
        MixBufAppendC(msg.get(), '\n');
    }
    const int result = MixPgpEncrypt(PGP_MODE_CONV_TEXT, msg.get(), key.get(), nullptr, nullptr, "", nullptr);
    if (result == 0) {
        lines.SetText(BufText(msg.get()));
    } else {
        std::string text;
        if (result == -2)
            text = "Bad signature passphrase!";
        else if (result == -1)
            text = "Specified key not found!";
        else
            text = "PGP encrypt error: " + std::to_string(result);
        platform::ShowMessageBox(text, "PGP Error", platform::MB_OK, owner);
    }
    platform::ProcessPendingEvents();
    return result;
}

int DecryptTextJob(platform::TStringList& lines, std::string& phrase)
{
    SensitiveBuffer msg;
    SensitiveBuffer key;
    if (!msg || !key)
        return kMixNoBuffer;
    const std::string text = lines.Text();
    MixBufAppend(msg.get(), text.data(), static_cast<int32_t>(text.size()));
    const int result = OpenWithPassphrase(phrase, PGP_DEC_BADPASS, [&](std::string_view p) {
        MixBufClear(key.get());
        MixBufAppend(key.get(), p.data(), static_cast<int32_t>(p.size()));
        return MixPgpDecrypt(msg.get(), key.get(), nullptr, nullptr, nullptr);
    });
    platform::BurnString(phrase);
    if (result == 0)
        lines.SetText(BufText(msg.get()));
    return result;
}

namespace {

void RemovePartial(const std::string& path, bool plain)
{
    if (!platform::PathTaken(path))
        return;
    if (plain)
        WipeFile(path, 10);
    else
        ::unlink(path.c_str());
}

// The whole file read into data and enciphered or deciphered there; the
// library's result (or BufReadFile's).
int CipherFile(bool encrypt, MixBuffer* data, const std::string& source, const std::string& phrase)
{
    SensitiveBuffer key;
    SensitiveBuffer empty; // the signing pass phrase the encryption is handed
    if (!key || (encrypt && !empty))
        return kMixNoBuffer;
    MixBufAppend(key.get(), phrase.data(), static_cast<int32_t>(phrase.size()));
    // No 2 MB limit here: a database just under it would encrypt to a larger
    // file that could then never be decrypted again.
    const int result = BufReadFile(data, source, false);
    if (result != 0)
        return result;
    if (encrypt)
        return MixPgpEncrypt(PGP_MODE_CONV_BINARY, data, key.get(), nullptr, empty.get(), nullptr, nullptr);
    return OpenWithPassphrase(phrase, PGP_DEC_BADPASS, [&](std::string_view p) {
        MixBufClear(key.get());
        MixBufAppend(key.get(), p.data(), static_cast<int32_t>(p.size()));
        return MixPgpDecrypt(data, key.get(), nullptr, nullptr, nullptr);
    });
}

int FileJob(bool encrypt, const std::string& source, const std::string& newExtension, const std::string& phrase)
{
    SensitiveBuffer data;
    if (!data)
        return kMixNoBuffer;
    platform::ProcessPendingEvents();
    int result = CipherFile(encrypt, data.get(), source, phrase);
    const std::string output = platform::ReplaceExtension(source, newExtension);
    // A short write must not pass for a finished file: the secure-mode
    // caller would drop its good copies on the strength of it.
    if (result == 0 && !BufWriteFile(data.get(), output, "wb")) {
        RemovePartial(output, !encrypt);
        result = kMixWriteFailed;
    }
    platform::ProcessPendingEvents();
    return result;
}

} // namespace

int EncryptFileJob(const std::string& source, const std::string& newExtension, const std::string& phrase)
{
    return FileJob(true, source, newExtension, phrase);
}

int DecryptFileJob(const std::string& source, const std::string& newExtension, const std::string& phrase)
{
    return FileJob(false, source, newExtension, phrase);
}

bool EncryptedFileMatches(const std::string& encrypted, const std::string& plain, const std::string& phrase)
{
    SensitiveBuffer decrypted;
    SensitiveBuffer original;
    if (!decrypted || !original)
        return false;
    if (CipherFile(false, decrypted.get(), encrypted, phrase) != 0)
        return false;
    const int read = BufReadFile(original.get(), plain, false);
    if (read != 0 && !(read == -1 && decrypted.get()->length == 0))
        return false;
    return decrypted.get()->length == original.get()->length &&
        (original.get()->length == 0 ||
         std::memcmp(decrypted.get()->data, original.get()->data, static_cast<size_t>(original.get()->length)) == 0);
}

std::string FileJobOutput(int job, const std::string& source, const std::string& newExtension)
{
    if (!newExtension.empty())
        return platform::ReplaceExtension(source, newExtension);
    return platform::ReplaceExtension(source, job == kJobEncryptFile ? ".pgp" : ".dbc");
}

void RemoveCancelledOutput(int job, const std::string& source, const std::string& newExtension)
{
    if (job != kJobEncryptFile && job != kJobDecryptFile)
        return;
    // The decrypted database is plain text and is wiped; ciphertext is just deleted.
    RemovePartial(FileJobOutput(job, source, newExtension), job == kJobDecryptFile);
}

} // namespace core
