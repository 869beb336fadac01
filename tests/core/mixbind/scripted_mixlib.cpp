// A Mixmaster library whose PGP calls answer what the test asks for: the
// result comes from $MIXBIND_PGP_RESULT, and a hook set by the test runs
// inside the call (to press Cancel while the library "works").
#include "headerblock.h"
#include "mixlib.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void (*g_hook)() = nullptr;
int g_calls = 0;

// Reserves one byte beyond the new length for a closing zero that length does not count. If
// realloc fails, the old block and length remain as they were.
bool Put(BUFFER* b, const void* bytes, int32_t count)
{
    auto* data = static_cast<unsigned char*>(std::realloc(b->data, size_t(b->length + count + 1)));
    if (data == nullptr)
        return false;
    b->data = data;
    std::memcpy(b->data + b->length, bytes, size_t(count));
    b->length += count;
    b->data[b->length] = 0;
    return true;
}

// The hook runs before the variable is read, so a value it sets counts for this very call. Result
// 0 puts the tag before the data, "hi" becoming "ENC:hi" with length 6; another result leaves the
// data alone.
int Answer(BUFFER* data, const char* tag)
{
    ++g_calls;
    if (g_hook != nullptr)
        g_hook();
    const char* env = std::getenv("MIXBIND_PGP_RESULT");
    const int result = env != nullptr ? std::atoi(env) : 0;
    if (result == 0) {
        // The text is copied first, because Put then writes over the same memory.
        std::string text = std::string(tag) + std::string(reinterpret_cast<char*>(data->data), size_t(data->length));
        data->length = 0;
        Put(data, text.data(), int32_t(text.size()));
    }
    return result;
}

} // namespace

extern "C" {

MIXLIB_API void mixbind_set_hook(void (*hook)()) { g_hook = hook; }
MIXLIB_API int mixbind_calls() { return g_calls; }

MIXLIB_API BUFFER* buf_new(void)
{
    auto* b = static_cast<BUFFER*>(std::calloc(1, sizeof(BUFFER)));
    if (b != nullptr)
        Put(b, "", 0);
    return b;
}
MIXLIB_API int buf_free(BUFFER* b)
{
    if (b != nullptr)
        std::free(b->data);
    std::free(b);
    return 0;
}
MIXLIB_API int buf_reset(BUFFER* b)
{
    b->length = 0;
    b->ptr = 0;
    b->data[0] = 0;
    return 0;
}
MIXLIB_API int buf_clear(BUFFER* b) { return buf_reset(b); }
MIXLIB_API int buf_append(BUFFER* b, const void* bytes, int32_t count) { return Put(b, bytes, count) ? 0 : -1; }
MIXLIB_API int buf_appends(BUFFER* b, const char* text) { return buf_append(b, text, int32_t(std::strlen(text))); }
MIXLIB_API int buf_appendc(BUFFER* b, int c)
{
    const char byte = char(c);
    return buf_append(b, &byte, 1);
}
MIXLIB_API int pgp_encrypt(int, BUFFER* data, BUFFER*, BUFFER*, BUFFER*, const char*, const char*)
{
    return Answer(data, "ENC:");
}
MIXLIB_API int pgp_decrypt(BUFFER* data, BUFFER*, BUFFER*, const char*, const char*) { return Answer(data, "DEC:"); }
// Shaped as a clear-signed message (RFC 4880 §7) behind the header block of
// headerblock.h, with "SIG" as its signature. $MIXBIND_MAILENC_SHORT leaves
// the first body line outside, as a library with another header rule would.
MIXLIB_API int pgp_mailenc(int, BUFFER* data, const char*, BUFFER*, const char*, const char*)
{
    const std::string text(reinterpret_cast<char*>(data->data), size_t(data->length));
    const int result = Answer(data, "");
    if (result != 0)
        return result;
    size_t start = mixlib::HeaderBlockEnd(text);
    if (start == std::string::npos)
        start = 0;
    if (std::getenv("MIXBIND_MAILENC_SHORT") != nullptr && text.find('\n', start) != std::string::npos)
        start = text.find('\n', start) + 1;
    std::string body = text.substr(start);
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    std::string out = text.substr(0, start) + "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n";
    for (size_t pos = 0; pos <= body.size();) {
        size_t lf = body.find('\n', pos);
        if (lf == std::string::npos)
            lf = body.size();
        const std::string line = body.substr(pos, lf - pos);
        out += (line.rfind("-", 0) == 0 ? "- " : "") + line + "\n";
        pos = lf + 1;
    }
    out += "-----BEGIN PGP SIGNATURE-----\nSIG\n-----END PGP SIGNATURE-----\n";
    data->length = 0;
    Put(data, out.data(), int32_t(out.size()));
    return 0;
}
}
