/*
 * Encrypts passwords with AES-256-GCM under a random key kept in a file in the configuration
 * directory. The stored text is the Base64 form of nonce, ciphertext and tag, in that order, and
 * both directions rely on this layout. Protecting may create the key file, while unprotecting only
 * reads it. An empty password is stored as empty text and needs no key.
 */
#include "platform/ProtectedPassword.h"

#include "platform/PrivateFile.h"
#include "platform/Registry.h"

#include <QByteArray>
#include <QDir>
#include <QLockFile>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// These sizes define the stored formats: changing one makes existing key files or stored passwords
// unreadable. Twelve bytes is also OpenSSL's default GCM nonce length, so no call has to set it.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using TKey = std::array<unsigned char, kKeySize>;

struct TCipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

// Wipes the key on every way out of the scope that holds it. Pass the key by reference, because a
// copy would not be wiped.
class TWipedKey {
public:
    ~TWipedKey() { OPENSSL_cleanse(key.data(), key.size()); }
    TKey key{};
};

// Sets missing only when the file does not exist. A file of the wrong size or one that cannot be
// read leaves it false, which stops LoadKey from making a new key. After a failure key may be
// partly filled.
bool ReadKeyFile(const std::string& path, TKey& key, bool& missing)
{
    missing = false;
    const int fd = OpenPrivateFile(path, O_RDONLY);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(kKeySize);
    size_t got = 0;
    while (ok && got < kKeySize) {
        const ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
        if (n <= 0)
            ok = false;
        else
            got += size_t(n);
    }
    ::close(fd);
    return ok;
}

// A key is made once; an existing key file is never replaced, since every
// password protected under it would be lost.
bool CreateKeyFile(const std::string& path, TKey& key)
{
    if (RAND_bytes(key.data(), int(key.size())) != 1)
        return false;
    // Written whole under a temporary name first: a crash leaves no short
    // key under the real name for the next start to reject.
    return CreatePrivateFile(path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// The key, made on first use. The registry's lock keeps a second process from
// reading a key file that is still being written.
bool LoadKey(TKey& key, bool create)
{
    const std::string path = PasswordKeyFile();
    if (path.empty())
        return false; // no private folder for it (see RegistryProblem)
    bool missing = false;
    if (ReadKeyFile(path, key, missing))
        return true;
    // Without create a missing key is an error, as a fresh key could not open text sealed under
    // another one.
    if (!missing || !create)
        return false;
    QDir().mkpath(QString::fromStdString(ConfigDirectory()));
    QLockFile lock(QString::fromStdString(RegistryFilePath() + ".lock"));
    if (!lock.tryLock(10000))
        return false;
    // Another process may have made the key between the first read and the lock, so look again
    // before creating one. The lock is held until the function returns.
    if (ReadKeyFile(path, key, missing))
        return true;
    return missing && CreateKeyFile(path, key);
}

} // namespace

std::string PasswordKeyFile()
{
    const std::string dir = ConfigDirectory();
    return dir.empty() ? std::string() : dir + "/passwords.key";
}

std::optional<std::string> ProtectPassword(std::string_view clear)
{
    if (clear.empty())
        return std::string();
    TWipedKey k;
    if (!LoadKey(k.key, true))
        return std::nullopt;
    // An 8-byte password takes 12 + 8 + 16 = 36 bytes, which become 48 Base64 characters.
    QByteArray sealed(int(kNonceSize + clear.size() + kTagSize), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // Every call needs a new nonce, since GCM loses its protection when one repeats under the same
    // key. The same password therefore gives different text each time.
    if (RAND_bytes(out, int(kNonceSize)) != 1)
        return std::nullopt;
    TCipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    // GCM ciphertext is as long as the clear text, so the tag goes right behind it. The tag can be
    // fetched only after the final step.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), out) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &len, reinterpret_cast<const unsigned char*>(clear.data()),
                          int(clear.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + len, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize), out + kNonceSize + clear.size()) == 1;
    if (!ok)
        return std::nullopt;
    const QByteArray text = sealed.toBase64();
    return std::string(text.constData(), size_t(text.size()));
}

// Gives nullopt when the text is malformed or too short, the key cannot be loaded, or the tag does
// not match.
std::optional<std::string> UnprotectPassword(std::string_view stored)
{
    if (stored.empty())
        return std::string();
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(stored.data(), qsizetype(stored.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < qsizetype(kNonceSize + kTagSize))
        return std::nullopt;
    TWipedKey k;
    if (!LoadKey(k.key, false))
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    // The length check above keeps this from wrapping below zero: 36 decoded bytes leave 36 - 12 -
    // 16 = 8.
    const size_t size = size_t(decoded.decoded.size()) - kNonceSize - kTagSize;
    std::string clear(size, '\0');
    TCipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int tail = 0;
    auto* plain = reinterpret_cast<unsigned char*>(clear.data());
    // The update step writes plain text before anything is verified. Only the final step checks
    // the tag, which must be set before it.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k.key.data(), in) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plain, &len, in + kNonceSize, int(size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize),
                            const_cast<unsigned char*>(in + kNonceSize + size)) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plain + len, &tail) == 1;
    if (!ok) {
        // The buffer may already hold unverified plain text.
        OPENSSL_cleanse(clear.data(), clear.size());
        return std::nullopt;
    }
    return clear;
}

bool ProtectedWithLostKey(std::string_view stored)
{
    if (stored.empty())
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(stored.data(), qsizetype(stored.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // At least one byte of ciphertext is required, since ProtectPassword never seals an empty
    // password.
    if (!decoded || decoded.decoded.size() < qsizetype(kNonceSize + kTagSize + 1))
        return false;
    const std::string path = PasswordKeyFile();
    struct stat st {};
    // No configuration directory also counts as a lost key. An lstat() error other than ENOENT
    // does not, because the key may still be there.
    return path.empty() || (::lstat(path.c_str(), &st) != 0 && errno == ENOENT);
}

} // namespace platform
