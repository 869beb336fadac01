/*
 * Calls the Mixmaster library through a dlopen handle and starts its command-line program for
 * chained messages. Two static handles hold the modules; the crypto one may be deferred, in which
 * case a stored directory stands for it until CryptoModule() is first called. Nearly all wrappers
 * go through Call(), which finds the function by name and returns fixed fallback values when it
 * cannot. The Buf helpers read and fill the library's buffer record, and the getters move its read
 * position themselves. RunMixExe() writes a message to a file, runs the program over it, hands
 * back the output lines and wipes the file.
 */
#include "core/Mixmaster.h"

#include "core/TConsoleApp.h"
#include "core/Version.h"
#include "core/Wiper.h"
#include "platform/DurableFile.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "platform/ProgramPaths.h"
#include "platform/Registry.h"
#include "platform/StringList.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

void*& MixHandle()
{
    static void* handle = nullptr;
    return handle;
}

void*& CryptoHandle()
{
    static void* handle = nullptr;
    return handle;
}

// The Mix directory whose crypto library opens at the first use; empty
// optional when none waits.
std::optional<std::string>& CryptoWaiting()
{
    // Set but with an empty directory is still waiting: LoadCryptoLibrary() then goes straight to
    // the system's copy.
    static std::optional<std::string> dir;
    return dir;
}

std::string AbsoluteIn(std::string_view dir, std::string_view name)
{
    // Plain joining, so dir has to end in a slash: "mix/" and "mixlib.so" under /home/u give
    // /home/u/mix/mixlib.so. If the current directory cannot be read, the path comes back
    // relative.
    std::string path = std::string(dir) + std::string(name);
    if (!path.empty() && path.front() == '/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    std::string base(cwd);
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + path;
}

// Looks name up in the library module afresh; nothing is cached, so a module
// swapped at run time is always the one called.
template <typename Fn>
Fn Lookup(const char* name)
{
    void* handle = MixHandle();
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

// Calls the library function, or gives noModule / noName without calling.
template <typename Fn, typename R, typename... Args>
R Call(const char* name, R noModule, R noName, Args... args)
{
    // Tested apart from the name lookup because the two fallbacks can differ: MixBufClear() gives
    // -1 without the module, but 0 when the module lacks buf_clear.
    if (MixHandle() == nullptr)
        return noModule;
    Fn fn = Lookup<Fn>(name);
    if (fn == nullptr)
        return noName;
    return fn(args...);
}

} // namespace

void* MixModule() { return MixHandle(); }
void* CryptoModule()
{
    if (CryptoWaiting()) {
        // The waiting entry is cleared before the load, so the load is tried once: if it fails,
        // the handle stays null and later calls return null without another attempt.
        const std::string dir = std::move(*CryptoWaiting());
        CryptoWaiting().reset();
        CryptoHandle() = LoadCryptoLibrary(dir);
    }
    return CryptoHandle();
}
void SetMixModule(void* handle) { MixHandle() = handle; }
void SetCryptoModule(void* handle)
{
    // Otherwise a directory still waiting would make the next CryptoModule() call replace the
    // handle given here.
    CryptoWaiting().reset();
    CryptoHandle() = handle;
}

void* LoadMixLibrary(std::string_view mixDir, std::string* error)
{
    // dlopen never searches the current directory for a bare name: always
    // hand it a full path.
    const std::string path = AbsoluteIn(mixDir, "mixlib.so");
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols out of the lookup for modules loaded afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* text = ::dlerror();
        *error = text != nullptr ? text : "cannot load " + path;
    }
    return handle;
}

void* LoadCryptoLibrary(std::string_view mixDir)
{
    if (!mixDir.empty()) {
        const std::string local = AbsoluteIn(mixDir, "libcrypto.so.3");
        if (platform::FileExists(local))
            if (void* handle = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL))
                return handle;
    }
    // Reached also when the local copy exists but will not load.
    return ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
}

bool CryptoLibraryFound(std::string_view mixDir)
{
    if (!mixDir.empty() && platform::FileExists(AbsoluteIn(mixDir, "libcrypto.so.3")))
        return true;
    // The system's search finds it where the C library lies.
    Dl_info libc{};
    // dladdr on a C library function tells which file that library was loaded from;
    // /usr/lib/libc.so.6 leads to /usr/lib/libcrypto.so.3.
    if (::dladdr(reinterpret_cast<void*>(&::free), &libc) == 0 || libc.dli_fname == nullptr)
        return false;
    const std::string path(libc.dli_fname);
    const size_t slash = path.rfind('/');
    return slash != std::string::npos && platform::FileExists(path.substr(0, slash + 1) + "libcrypto.so.3");
}

void SetCryptoLibraryDir(std::string_view mixDir)
{
    CryptoHandle() = nullptr;
    // By its full name: the current directory may differ at the first use.
    CryptoWaiting() = mixDir.empty() ? std::string() : AbsoluteIn(mixDir, "");
}

// Drops the waiting directory first, so a library that was never used is not opened later. Both
// handles end up null: a second call closes nothing, and the wrappers return their fallbacks
// instead of calling into an unloaded module.
void FreeMixModules()
{
    CryptoWaiting().reset();
    if (MixHandle() != nullptr)
        ::dlclose(MixHandle());
    if (CryptoHandle() != nullptr)
        ::dlclose(CryptoHandle());
    MixHandle() = nullptr;
    CryptoHandle() = nullptr;
}

// Reads the handle directly, since CryptoModule() would load the waiting library just to answer.
// The answer can therefore turn from true to false when that first load fails.
bool MixmasterAvailable() { return MixHandle() != nullptr && (CryptoHandle() != nullptr || CryptoWaiting()); }
bool HaveMixmaster() { return MixmasterAvailable(); }

// Callers join file names straight on, which is why the result ends in a slash: /opt/mix becomes
// /opt/mix/. An empty result stays empty and does not turn into the root directory.
std::string GetMixDir()
{
    std::string dir;
    platform::TRegistry registry;
    if (registry.OpenKey("Software\\Mixmaster", false)) {
        if (auto value = registry.ReadString("MixDir"))
            dir = *value;
        registry.CloseKey();
    }
    if (dir.empty())
        if (const char* env = std::getenv("MIXDIR"))
            dir = env;
    // Linux paths are case-sensitive: the case is kept as given.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// R is spelled out because two nullptr arguments would deduce std::nullptr_t, which cannot carry
// the returned pointer.
MixBuffer* MixBufNew() { return Call<buf_new_fn, MixBuffer*>("buf_new", nullptr, nullptr); }
int MixBufFree(MixBuffer* b) { return Call<buf_free_fn>("buf_free", 0, 0, b); }
int MixBufReset(MixBuffer* b) { return Call<buf_reset_fn>("buf_reset", 0, 0, b); }
int MixBufAppend(MixBuffer* b, const void* bytes, int32_t count)
{
    return Call<buf_append_fn>("buf_append", 0, 0, b, bytes, count);
}
int MixBufWrite(const MixBuffer* b, FILE* f) { return Call<buf_write_fn>("buf_write", 0, 0, b, f); }
int MixSend() { return Call<mix_send_fn>("mix_send", 0, 0); }
int MixPgpMailEnc(int mode, MixBuffer* data, const char* signer, MixBuffer* pass, const char* pubring,
                  const char* secring)
{
    return Call<pgp_mailenc_fn>("pgp_mailenc", 0, 0, mode, data, signer, pass, pubring, secring);
}
int MixPgpEncrypt(int mode, MixBuffer* data, MixBuffer* key, MixBuffer* signer, MixBuffer* pass, const char* pubring,
                  const char* secring)
{
    return Call<pgp_encrypt_fn>("pgp_encrypt", 0, 0, mode, data, key, signer, pass, pubring, secring);
}
int MixPgpDecrypt(MixBuffer* data, MixBuffer* pass, MixBuffer* sig, const char* pubring, const char* secring)
{
    return Call<pgp_decrypt_fn>("pgp_decrypt", 0, 0, data, pass, sig, pubring, secring);
}
void MixBufMove(MixBuffer* b, MixBuffer* src)
{
    if (auto fn = Lookup<buf_move_fn>("buf_move"))
        fn(b, src);
}
int MixRndMouse(uint32_t msg, uintptr_t wparam, intptr_t lparam)
{
    return Call<rnd_mouse_fn>("rnd_mouse", -1, 0, msg, wparam, lparam);
}
int MixBufClear(MixBuffer* b) { return Call<buf_clear_fn>("buf_clear", -1, 0, b); }
int MixBufAppendS(MixBuffer* b, const char* text) { return Call<buf_appends_fn>("buf_appends", -1, 0, b, text); }
int MixBufAppendC(MixBuffer* b, int c) { return Call<buf_appendc_fn>("buf_appendc", -1, 0, b, c); }
int MixBufAppendI(MixBuffer* b, int32_t v) { return Call<buf_appendi_fn>("buf_appendi", -1, 0, b, v); }
int MixBufAppendL(MixBuffer* b, int32_t v) { return Call<buf_appendl_fn>("buf_appendl", -1, 0, b, v); }
int MixBufCat(MixBuffer* b, const MixBuffer* src) { return Call<buf_cat_fn>("buf_cat", -1, 0, b, src); }
int MixBufRest(MixBuffer* b, MixBuffer* src) { return Call<buf_rest_fn>("buf_rest", -1, 0, b, src); }
int MixBufSet(MixBuffer* b, const MixBuffer* src) { return Call<buf_set_fn>("buf_set", -1, 0, b, src); }
int MixBufGetLine(MixBuffer* b, MixBuffer* line) { return Call<buf_getline_fn>("buf_getline", -1, 0, b, line); }
int MixBufGetHeader(MixBuffer* b, MixBuffer* name, MixBuffer* value)
{
    return Call<buf_getheader_fn>("buf_getheader", -1, 0, b, name, value);
}
int MixDecode(MixBuffer* in, MixBuffer* out) { return Call<decode_fn>("decode", -1, 0, in, out); }
int MixEncode(MixBuffer* b, int width) { return Call<encode_fn>("encode", -1, 0, b, width); }

int BufSetString(MixBuffer* b, const char* text)
{
    MixBufClear(b);
    return MixBufAppendS(b, text);
}

int BufAppendNewline(MixBuffer* b)
{
    if (MixHandle() == nullptr)
        return -1;
    return MixBufAppendC(b, '\n');
}

namespace {

// Unread bytes: length 10 with ptr 7 gives 3. A null record, null data or a position outside 0 to
// length counts as nothing left, which makes the getters fail instead of reading out of bounds.
int32_t Remaining(const MixBuffer* b)
{
    if (b == nullptr || b->data == nullptr || b->ptr < 0 || b->ptr > b->length)
        return 0;
    return b->length - b->ptr;
}

} // namespace

int BufGetBytes(MixBuffer* src, MixBuffer* dst, int32_t n)
{
    MixBufClear(dst);
    if (n < 0 || Remaining(src) < n)
        return -1;
    MixBufAppend(dst, src->data + src->ptr, n);
    src->ptr += n;
    return 0;
}

int BufGetByte(MixBuffer* b)
{
    if (Remaining(b) < 1)
        return -1;
    return b->data[b->ptr++];
}

int BufGetInt16(MixBuffer* b)
{
    if (Remaining(b) < 2)
        return -1;
    const unsigned char* p = b->data + b->ptr;
    b->ptr += 2;
    // High byte first: 01 02 gives 1 * 256 + 2 = 258. The largest result is 65535, so -1 stays
    // distinct.
    return p[0] * 256 + p[1];
}

int32_t BufGetInt32(MixBuffer* b)
{
    if (Remaining(b) < 4)
        return -1;
    const unsigned char* p = b->data + b->ptr;
    b->ptr += 4;
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would run
    // into the sign bit. 80 00 00 00 comes out as -2147483648.
    const uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return static_cast<int32_t>(v);
}

int BufRewind(MixBuffer* b)
{
    if (b != nullptr)
        b->ptr = 0;
    return 0;
}

std::string BufText(const MixBuffer* b)
{
    if (b == nullptr || b->data == nullptr || b->length <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->length));
}

int BufReadFile(MixBuffer* b, const std::string& name, bool limitSize)
{
    MixBufReset(b);
    if (b == nullptr)
        return -2;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        return -2;
    int result = -1;
    unsigned char block[kMixReadBlock];
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof block, f);
        if (got > 0) {
            if (MixBufAppend(b, block, static_cast<int32_t>(got)) != 0) {
                result = -2; // the buffer could not grow: never hand on half a file
                break;
            }
            result = 0;
        }
        if (got < sizeof block)
            break;
        // The record's lengths are int32: even whole files must stay below that.
        const int32_t limit = limitSize ? kMixMessageLimit : INT32_MAX - kMixReadBlock;
        // Without the message limit, the bound leaves room for one more block: 2147483647 - 4096 =
        // 2147479551, so adding up to 4096 bytes cannot overflow the int32 length.
        if (b->length > limit) {
            platform::CoreMessageBox("Message file too large. Giving up.", "Error", platform::MB_OK);
            result = 1;
            break;
        }
    }
    // A short fread means end of file or an error, and only ferror tells them apart; a file cut
    // off by an error must not count as read.
    if (result == 0 && std::ferror(f))
        result = -2;
    std::fclose(f);
    return result;
}

namespace {

// The buffer's bytes into an open file, which is closed; with sync, fdatasync'ed first.
bool WriteBufferAndClose(int fd, const MixBuffer* b, bool sync = false)
{
    const unsigned char* data = b != nullptr ? b->data : nullptr;
    size_t left = b != nullptr && b->length > 0 ? static_cast<size_t>(b->length) : 0;
    bool ok = true;
    while (left > 0) {
        const ssize_t w = ::write(fd, data, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        data += w;
        left -= static_cast<size_t>(w);
    }
    if (ok && sync && ::fdatasync(fd) != 0)
        ok = false;
    // close() stands first so that the descriptor is released even when ok is already false; its
    // own failure also makes the result false.
    return ::close(fd) == 0 && ok;
}

} // namespace

bool BufWriteFile(const MixBuffer* b, const std::string& name, const char* mode)
{
    (void)mode; // Linux text mode writes LF as LF: "wt" and "wb" are the same
    const int fd = platform::OpenPrivateFile(name, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    // A caller may drop its other copies once this returns: the bytes are on the disk first.
    const bool ok = WriteBufferAndClose(fd, b, true);
    platform::NoteDurableStep(platform::DurableStep::SyncData, name, ok);
    return ok;
}

FILE* MixOpenFile(const std::string& name, const char* mode)
{
    if (mode == nullptr || (mode[0] != 'w' && mode[0] != 'a'))
        return std::fopen(name.c_str(), mode != nullptr ? mode : "r");
    // Files the system creates are private to the user.
    int flags = O_CREAT | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
    flags |= std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY;
    const int fd = platform::OpenPrivateFile(name, flags);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, mode);
    // After a failed fdopen the descriptor still belongs to this function; after success, fclose
    // on the stream closes it.
    if (f == nullptr)
        ::close(fd);
    return f;
}

bool ChainAcceptable(std::string_view chain)
{
    // unsigned char matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20 and be refused.
    for (unsigned char c : chain)
        if (c == '"' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::vector<std::string> MixArguments(const std::string& program, std::string_view chain, int copies,
                                      const std::string& messageFile)
{
    // Three copies over chain "a,b" give program, -c, 3, -l, a,b and the file; one copy and no
    // chain give just program and file.
    std::vector<std::string> args{program};
    if (copies > 1) {
        args.push_back("-c");
        args.push_back(std::to_string(copies));
    }
    if (!chain.empty()) {
        args.push_back("-l");
        args.push_back(std::string(chain));
    }
    args.push_back(messageFile);
    return args;
}

namespace {

// A leftover message file from an interrupted run must never be chained and
// sent again; a link in its place is removed, never followed.
bool RemoveLeftover(const std::string& path)
{
    const char* name = path.c_str();
    struct stat st;
    // lstat looks at a link itself, not its target. A missing file is success; another error, such
    // as a directory that may not be searched, is not.
    if (::lstat(name, &st) != 0)
        return errno == ENOENT;
    if (S_ISREG(st.st_mode))
        WipeFile(name, 10);
    else
        ::unlink(name);
    // Wiping and unlinking are judged by their effect: only a name that is really gone gives true.
    return ::lstat(name, &st) != 0 && errno == ENOENT;
}

// Created, never opened: whatever took the name since the leftover went
// makes the run fail instead of being written through.
bool WriteNewMessageFile(const MixBuffer* b, const std::string& path)
{
    const int fd = platform::OpenPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL);
    return fd >= 0 && WriteBufferAndClose(fd, b);
}

void SetOutput(MixBuffer* out, const platform::TStringList& lines)
{
    if (out != nullptr)
        BufSetString(out, lines.Text().c_str());
}

} // namespace

uint32_t RunMixExe(MixBuffer* msg, std::string_view chain, int copies, MixBuffer* out, TProgress* progress,
                   const bool* cancel)
{
    platform::TStringList lines;
    // Without the library nothing is written to out; the failures further down leave a line of
    // explanation in it.
    if (MixHandle() == nullptr)
        return kRunFailed;
    if (!ChainAcceptable(chain)) {
        lines.Add("Chain refused: it holds a double quote or a control character.");
        SetOutput(out, lines);
        return kRunFailed;
    }
    // The message file "mix" reads belongs in the program directory; named
    // in full, so it never depends on the current directory.
    const std::string& programDir = platform::Program().programDir;
    const std::string messageFile = programDir + std::string(kMixTmp);
    // The order counts: the leftover has to go first, because the exclusive create fails on an
    // existing name. A partly written file is removed again below.
    if (programDir.empty() || !RemoveLeftover(messageFile) || !WriteNewMessageFile(msg, messageFile)) {
        lines.Add("Unable to write the message file " + messageFile + ".");
        SetOutput(out, lines);
        RemoveLeftover(messageFile);
        return kRunFailed;
    }
    // An empty Mix directory means the "mix" beside the program, never one
    // found on PATH.
    std::string mixDir = GetMixDir();
    if (mixDir.empty())
        mixDir = programDir;
    const std::vector<std::string> args = MixArguments(mixDir + std::string(kMixExe), chain, copies, messageFile);
    const uint32_t result = RunConsoleProgram(args, &lines, kSwHide, progress, cancel);
    SetOutput(out, lines);
    // Reached whatever the result, so the message file is also wiped after a failed or cancelled
    // run.
    WipeFile(messageFile, 10);
    return result;
}

} // namespace core
