// The binding to the Mixmaster library "mixlib.so" and its command-line
// program "mix": availability, the Mix directory, one wrapper per library
// function (looked up by name on every call), small buffer helpers, and the
// run of "mix" for a chained message.
#pragma once

#include "outside/mixmaster/include/mixlib.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class TProgress;

using MixBuffer = BUFFER;

// The two module handles; null when not loaded. Start-up loads them (the
// crypto library may wait for its first use), the plug-in's copy takes the
// host's handles with the setters.
void* MixModule();
void* CryptoModule();
void SetMixModule(void* handle);
void SetCryptoModule(void* handle);

// dlopen of dir + "mixlib.so" by absolute path (a relative dir is taken from
// the current directory). Null on failure; error then holds dlerror's text.
void* LoadMixLibrary(std::string_view mixDir, std::string* error = nullptr);
// "libcrypto.so.3" from the Mix directory when it is there, else the system's.
void* LoadCryptoLibrary(std::string_view mixDir);
// True when LoadCryptoLibrary(mixDir) has a file to open, found without
// opening one: the Mix directory's copy, or the system's beside the C
// library.
bool CryptoLibraryFound(std::string_view mixDir);
// Start-up's crypto library for a found file: CryptoModule() runs
// LoadCryptoLibrary(mixDir) at its first call, and till then the handle
// counts as set.
void SetCryptoLibraryDir(std::string_view mixDir);
// Releases both handles (nothing happens for a null handle).
void FreeMixModules();

// True when both module handles are set (or the crypto library waits).
bool MixmasterAvailable();
bool HaveMixmaster();

// The Mix directory: "MixDir" of "Software\Mixmaster", else $MIXDIR, with one
// "/" appended; empty when neither is set. Read afresh on every call.
std::string GetMixDir();

// Library wrappers. Without the module, or when it lacks the name, nothing is
// called and each gives the fixed value its comment names (module / name).
MixBuffer* MixBufNew();                                           // null / null
int MixBufFree(MixBuffer* b);                                     // 0 / 0
int MixBufReset(MixBuffer* b);                                    // 0 / 0
int MixBufAppend(MixBuffer* b, const void* bytes, int32_t count); // 0 / 0
int MixBufWrite(const MixBuffer* b, FILE* f);                     // 0 / 0
int MixSend();                                                    // 0 / 0
int MixPgpMailEnc(int mode, MixBuffer* data, const char* signer, MixBuffer* pass, const char* pubring,
                  const char* secring); // 0 / 0
int MixPgpEncrypt(int mode, MixBuffer* data, MixBuffer* key, MixBuffer* signer, MixBuffer* pass, const char* pubring,
                  const char* secring); // 0 / 0
int MixPgpDecrypt(MixBuffer* data, MixBuffer* pass, MixBuffer* sig, const char* pubring,
                  const char* secring);                               // 0 / 0
void MixBufMove(MixBuffer* b, MixBuffer* src);                        // nothing
int MixRndMouse(uint32_t msg, uintptr_t wparam, intptr_t lparam);     // -1 / 0
int MixBufClear(MixBuffer* b);                                        // -1 / 0
int MixBufAppendS(MixBuffer* b, const char* text);                    // -1 / 0
int MixBufAppendC(MixBuffer* b, int c);                               // -1 / 0
int MixBufAppendI(MixBuffer* b, int32_t v);                           // -1 / 0
int MixBufAppendL(MixBuffer* b, int32_t v);                           // -1 / 0
int MixBufCat(MixBuffer* b, const MixBuffer* src);                    // -1 / 0
int MixBufRest(MixBuffer* b, MixBuffer* src);                         // -1 / 0
int MixBufSet(MixBuffer* b, const MixBuffer* src);                    // -1 / 0
int MixBufGetLine(MixBuffer* b, MixBuffer* line);                     // -1 / 0
int MixBufGetHeader(MixBuffer* b, MixBuffer* name, MixBuffer* value); // -1 / 0
int MixDecode(MixBuffer* in, MixBuffer* out);                         // -1 / 0
int MixEncode(MixBuffer* b, int width);                               // -1 / 0

// Buffer helpers over the record's data, length and read position.
int BufSetString(MixBuffer* b, const char* text);
int BufAppendNewline(MixBuffer* b);
int BufGetBytes(MixBuffer* src, MixBuffer* dst, int32_t n);
int BufGetByte(MixBuffer* b);
int BufGetInt16(MixBuffer* b);
// Note: 0xFFFFFFFF in the buffer reads as -1, the same as "too few bytes".
int32_t BufGetInt32(MixBuffer* b);
int BufRewind(MixBuffer* b);
// The bytes of a buffer as a string (empty for null).
std::string BufText(const MixBuffer* b);

// Bytes above which BufReadFile refuses a message file.
constexpr int32_t kMixMessageLimit = 2097152;
constexpr int32_t kMixReadBlock = 4096;

// Reads a whole file into b: 0 read, -1 empty, -2 cannot be opened (or the
// buffer cannot take it), 1 too large after the box "Message file too
// large. Giving up." (b keeps what was read). Message files have the 2 MB
// limit; whole files (the database jobs) pass limitSize = false.
int BufReadFile(MixBuffer* b, const std::string& name, bool limitSize = true);
// Writes b's bytes to the file; "wt" and "wb" write them unchanged (LF lines
// stay LF), written in place and fdatasync'ed. The file gets mode 0600; a
// symbolic link is never followed.
// False when the file cannot be opened or not all bytes reached the disk.
bool BufWriteFile(const MixBuffer* b, const std::string& name, const char* mode);
// The named file opened with the stream mode; null when it cannot be opened.
// A file opened to write is a regular file, never a link, with mode 0600.
FILE* MixOpenFile(const std::string& name, const char* mode);

// The argument vector of a run: the program, ["-c", N] when copies > 1,
// ["-l", chain] when a chain is given, then the message file.
std::vector<std::string> MixArguments(const std::string& program, std::string_view chain, int copies,
                                      const std::string& messageFile);
// False for a chain that holds a double quote or a control character.
bool ChainAcceptable(std::string_view chain);

// Runs "mix" over the message: the runner's result (0 = exit code 0), or a
// failure value with a non-zero exit-code half when the library is not
// loaded, the chain is refused or the message file cannot be written; mix is
// not run then. The output lines, each with CR LF, end up in out.
uint32_t RunMixExe(MixBuffer* msg, std::string_view chain, int copies, MixBuffer* out, TProgress* progress,
                   const bool* cancel);

} // namespace core
