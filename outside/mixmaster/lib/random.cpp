// rnd_mouse: mouse positions stirred into a random pool kept in "mixrand.bin".
// The pool is a SHA-512 state; every stir and every save also mixes in the
// system's randomness, so the file never rests on mouse input alone.
#include "crypto_lazy.h"
#include "internal.h"
#include "mixlib.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace outside::mix {
namespace {

constexpr size_t kPoolBytes = 64;
constexpr uint32_t kFullMoves = 256; // one bit credited per new position
constexpr const char* kFile = "mixrand.bin";

// Plain data: the unload hook may run after C++ objects are gone.
struct Pool {
    unsigned char bytes[kPoolBytes];
    uint32_t credit;
    int64_t last;
    int saved_percent;
    bool loaded;
    bool dirty;
};
Pool g_pool;
std::mutex g_mutex;

// false when OpenSSL cannot give the digest; out is then not written.
bool Sha512(const void* a, size_t alen, const void* b, size_t blen, unsigned char out[kPoolBytes])
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int len = 0;
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr) == 1 &&
        EVP_DigestUpdate(ctx, a, alen) == 1 && EVP_DigestUpdate(ctx, b, blen) == 1 &&
        EVP_DigestFinal_ex(ctx, out, &len) == 1 && len == kPoolBytes;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// pool = SHA-512(pool || input || system randomness); false leaves the pool as it was.
bool Stir(const void* input, size_t len)
{
    unsigned char mix[kPoolBytes + 32];
    if (RAND_bytes(mix, 32) != 1)
        std::memset(mix, 0, 32);
    std::memcpy(mix + 32, input, len < kPoolBytes ? len : kPoolBytes);
    unsigned char next[kPoolBytes];
    const bool ok = Sha512(g_pool.bytes, kPoolBytes, mix, 32 + (len < kPoolBytes ? len : kPoolBytes), next);
    if (ok)
        std::memcpy(g_pool.bytes, next, kPoolBytes);
    WipeBytes(next, sizeof next);
    WipeBytes(mix, sizeof mix);
    return ok;
}

int Percent() { return static_cast<int>(static_cast<uint64_t>(g_pool.credit) * 100 / kFullMoves); }

// The file: 64 pool bytes, then the credit as a big-endian 32-bit number.
bool Load()
{
    unsigned char file[kPoolBytes + 4] = {};
    const std::string path = MixPath(kFile);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = read(fd, file, sizeof file);
        close(fd);
        if (n == static_cast<ssize_t>(sizeof file)) {
            const uint32_t credit = static_cast<uint32_t>(file[64]) << 24 | static_cast<uint32_t>(file[65]) << 16 |
                static_cast<uint32_t>(file[66]) << 8 | file[67];
            g_pool.credit = credit > kFullMoves ? kFullMoves : credit;
        }
    }
    g_pool.loaded = Stir(file, kPoolBytes);
    WipeBytes(file, sizeof file);
    g_pool.saved_percent = Percent();
    return g_pool.loaded;
}

void Save()
{
    unsigned char file[kPoolBytes + 4];
    unsigned char fresh[32];
    if (RAND_bytes(fresh, sizeof fresh) != 1)
        std::memset(fresh, 0, sizeof fresh);
    if (!Sha512(g_pool.bytes, kPoolBytes, fresh, sizeof fresh, file)) {
        WipeBytes(fresh, sizeof fresh);
        return;
    }
    Stir(fresh, sizeof fresh); // what was written is not what stays in memory
    file[64] = static_cast<unsigned char>(g_pool.credit >> 24);
    file[65] = static_cast<unsigned char>(g_pool.credit >> 16);
    file[66] = static_cast<unsigned char>(g_pool.credit >> 8);
    file[67] = static_cast<unsigned char>(g_pool.credit);
    const std::string path = MixPath(kFile);
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        fchmod(fd, 0600);
        ok = write(fd, file, sizeof file) == static_cast<ssize_t>(sizeof file) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
    }
    if (ok)
        ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok && fd >= 0)
        unlink(temp.c_str());
    WipeBytes(file, sizeof file);
    WipeBytes(fresh, sizeof fresh);
    if (ok)
        g_pool.dirty = false;
    g_pool.saved_percent = Percent(); // a failed save is retried at the next tenth or at unload
}

__attribute__((destructor)) void SaveAtUnload()
{
    if (g_pool.loaded && g_pool.dirty)
        Save();
    WipeBytes(g_pool.bytes, kPoolBytes);
}

} // namespace
} // namespace outside::mix

using namespace outside::mix;

extern "C" {

int rnd_mouse(uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pool.loaded && !Load())
        return -1; // no OpenSSL
    if (msg != MIX_WM_MOUSEMOVE)
        return Percent();
    const int64_t position = static_cast<int64_t>(lparam);
    if (position == g_pool.last && g_pool.credit > 0)
        return Percent(); // no new position, no credit
    g_pool.last = position;

    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned char event[32];
    const uint64_t words[4] = {static_cast<uint64_t>(position), static_cast<uint64_t>(wparam),
                               static_cast<uint64_t>(ts.tv_sec), static_cast<uint64_t>(ts.tv_nsec)};
    std::memcpy(event, words, sizeof event);
    const bool stirred = Stir(event, sizeof event);
    WipeBytes(event, sizeof event);
    if (!stirred)
        return -1;
    g_pool.dirty = true;
    if (g_pool.credit < kFullMoves)
        ++g_pool.credit;

    // Save at each further tenth and when full, not on every move.
    const int percent = Percent();
    if (percent / 10 > g_pool.saved_percent / 10 || (percent == 100 && g_pool.saved_percent < 100))
        Save();
    return percent;
}

} // extern "C"
