// Base64 (RFC 4648 §4) for armour bodies through OpenSSL's codec: encode in
// place, decode line by line. Every working copy is sized once, before the
// data goes in, and wiped afterwards: the data may be a secret.
#include "crypto_lazy.h"
#include "internal.h"
#include "mixlib.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace outside::mix {
namespace {

bool InAlphabet(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A line without its CR and trailing blanks.
std::string_view WithoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

// A Base64 line (already trimmed): alphabet characters, at most two '=' at
// the end only. An armour checksum line ("=XXXX") is not one.
bool IsBase64Line(std::string_view line)
{
    size_t data = 0;
    while (data < line.size() && InAlphabet(static_cast<unsigned char>(line[data])))
        ++data;
    if (data == 0 || line.size() - data > 2)
        return false;
    for (size_t i = data; i < line.size(); ++i)
        if (line[i] != '=')
            return false;
    return true;
}

// Decodes count alphabet characters (no padding) to out; answers the bytes
// written, or -1. A last group of 2 or 3 characters gives 1 or 2 bytes, one
// lone character none.
long DecodeGroups(const char* chars, size_t count, unsigned char* out)
{
    const size_t full = count / 4 * 4;
    long made = 0;
    if (full > 0) {
        const int n = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(chars), static_cast<int>(full));
        if (n != static_cast<int>(full / 4 * 3))
            return -1;
        made = n;
    }
    const size_t rest = count - full;
    if (rest >= 2) {
        unsigned char group[4] = {'=', '=', '=', '='}, bytes[3];
        std::memcpy(group, chars + full, rest);
        const bool ok = EVP_DecodeBlock(bytes, group, 4) == 3;
        std::memcpy(out + made, bytes, rest - 1);
        WipeBytes(group, sizeof group);
        WipeBytes(bytes, sizeof bytes);
        if (!ok)
            return -1;
        made += static_cast<long>(rest - 1);
    }
    return made;
}

} // namespace
} // namespace outside::mix

using namespace outside::mix;

extern "C" {

int encode(BUFFER* b, int width)
{
    if (b == nullptr || width < 0 || lazy::Crypto::Handle() == nullptr)
        return -1;
    const auto in = View(b);
    const size_t flat = (in.size() + 2) / 3 * 4;
    const size_t lines = width > 0 ? (flat + static_cast<size_t>(width) - 1) / static_cast<size_t>(width) : 0;
    if (flat + lines >= static_cast<size_t>(INT32_MAX))
        return -1;
    std::string text(flat + 1, '\0'); // EVP_EncodeBlock ends with a NUL
    if (EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(in.data()),
                        static_cast<int>(in.size())) != static_cast<int>(flat))
        return -1;
    text.resize(flat);
    std::string out;
    if (width > 0) {
        out.reserve(flat + lines);
        for (size_t i = 0; i < flat; i += static_cast<size_t>(width)) {
            out.append(text, i, static_cast<size_t>(width));
            out.push_back('\n');
        }
    }
    const std::string& result = width > 0 ? out : text;
    const bool ok = Assign(b, result.data(), result.size());
    WipeString(text);
    WipeString(out);
    return ok ? 0 : -1;
}

int decode(BUFFER* in, BUFFER* out)
{
    if (in == nullptr || out == nullptr || in == out || lazy::Crypto::Handle() == nullptr)
        return -1;
    const auto all = View(in);
    size_t pos = in->ptr < 0 ? 0 : static_cast<size_t>(in->ptr);
    if (pos > all.size())
        pos = all.size();
    // Where the Base64 lines end, and how many characters they hold.
    size_t end = pos, count = 0;
    while (end < all.size()) {
        const size_t lf = all.find('\n', end);
        const std::string_view line = WithoutLineEnd(all.substr(end, lf == std::string_view::npos ? lf : lf - end));
        if (!IsBase64Line(line))
            break;
        count += line.size();
        end = lf == std::string_view::npos ? all.size() : lf + 1;
    }
    std::string chars;
    chars.reserve(count);
    for (size_t at = pos; at < end;) {
        const size_t lf = all.find('\n', at);
        chars += WithoutLineEnd(all.substr(at, lf == std::string_view::npos ? lf : lf - at));
        at = lf == std::string_view::npos ? end : lf + 1;
    }
    std::string bytes(count / 4 * 3 + 3, '\0');
    long made = 0;
    // Padding ends a run: what follows it decodes on its own, as joined armour does.
    for (size_t i = 0; i < chars.size() && made >= 0;) {
        size_t pad = chars.find('=', i);
        if (pad == std::string::npos)
            pad = chars.size();
        const long n = DecodeGroups(chars.data() + i, pad - i, reinterpret_cast<unsigned char*>(bytes.data()) + made);
        made = n < 0 ? -1 : made + n;
        i = chars.find_first_not_of('=', pad);
        if (i == std::string::npos)
            i = chars.size();
    }
    bool ok = made >= 0;
    if (ok) {
        in->ptr = static_cast<int32_t>(end);
        ok = Assign(out, bytes.data(), static_cast<size_t>(made));
    }
    WipeString(chars);
    WipeString(bytes);
    return ok ? 0 : -1;
}

} // extern "C"
