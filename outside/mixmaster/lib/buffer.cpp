// The buffer family: growable byte strings that callers read through a
// read position. The data is always followed by a zero byte so callers may
// treat it as text; sensitive buffers never leave their bytes in freed memory.
#include "internal.h"
#include "mixlib.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace outside::mix {

namespace {

// A first allocation is 64 bytes, and later ones double from the current size.
constexpr int32_t kMinSize = 64;
// One below the int32 maximum, so that length plus the closing zero byte still fits the int32 size
// field.
constexpr int32_t kMaxLength = std::numeric_limits<int32_t>::max() - 1;

// Callers set the read position by hand; never trust it.
int32_t ReadPos(const BUFFER* b)
{
    if (b->ptr < 0)
        return 0;
    if (b->ptr > b->length)
        return b->length;
    return b->ptr;
}

// Wipes the whole allocation rather than just length bytes, since longer earlier contents may
// remain past the current end. length and ptr stay as they were: Reserve counts on length
// surviving, and other callers must set both themselves.
void Release(BUFFER* b)
{
    if (b->data == nullptr)
        return;
    if (b->sensitive)
        WipeBytes(b->data, static_cast<size_t>(b->size));
    std::free(b->data);
    b->data = nullptr;
    b->size = 0;
}

} // namespace

// Makes room for extra more bytes plus the zero byte. On failure the buffer is unchanged; on
// success data may have moved, so pointers and views into the old block are dead.
bool Reserve(BUFFER* b, int32_t extra)
{
    // Subtracting on the right keeps the test itself from overflowing when length and extra are
    // both large.
    if (extra < 0 || b->length > kMaxLength - extra)
        return false;
    const int32_t need = b->length + extra + 1; // the zero byte
    if (b->data != nullptr && need <= b->size)
        return true;
    // Doubling makes repeated small appends cheap: with size 64 and need 200 it goes 64, 128, 256.
    // The count is 64 bits wide because the last doubling can pass the int32 range; the cap below
    // brings it back and still covers the largest need.
    int64_t size = b->size < kMinSize ? kMinSize : b->size;
    while (size < need)
        size *= 2;
    if (size > kMaxLength + 1)
        size = kMaxLength + 1;
    // A new block instead of realloc, which could free the old one with its bytes still in it. The
    // copy has to come before Release, which wipes and frees the source.
    auto* data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (data == nullptr)
        return false;
    if (b->data != nullptr && b->length > 0)
        std::memcpy(data, b->data, static_cast<size_t>(b->length));
    Release(b);
    b->data = data;
    b->size = static_cast<int32_t>(size);
    b->data[b->length] = 0;
    return true;
}

// bytes must not point into b's own data, because Reserve may free that block before the copy.
// Callers whose source is b itself therefore copy it first.
bool Append(BUFFER* b, const void* bytes, size_t count)
{
    // Checked before the cast to int32_t, which would otherwise turn a huge count into a small or
    // negative one.
    if (count > static_cast<size_t>(kMaxLength))
        return false;
    if (!Reserve(b, static_cast<int32_t>(count)))
        return false;
    if (count > 0)
        std::memmove(b->data + b->length, bytes, count);
    b->length += static_cast<int32_t>(count);
    b->data[b->length] = 0;
    return true;
}

// Replaces the contents and rewinds the read position, keeping the allocation for reuse. The old
// bytes go first, so bytes must not come from b, and a failed Append leaves b empty rather than
// with its former text.
bool Assign(BUFFER* b, const void* bytes, size_t count)
{
    if (b->sensitive && b->data != nullptr)
        WipeBytes(b->data, static_cast<size_t>(b->size));
    if (b->data != nullptr)
        b->data[0] = 0;
    b->length = 0;
    b->ptr = 0;
    return Append(b, bytes, count);
}

// Borrows the bytes without copying; the view holds only until the buffer next grows, is reset or
// is freed. Null and empty buffers both give an empty view.
std::string_view View(const BUFFER* b)
{
    if (b == nullptr || b->data == nullptr || b->length <= 0)
        return {};
    return {reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->length)};
}

} // namespace outside::mix

using namespace outside::mix;

extern "C" {

BUFFER* buf_new(void)
{
    // calloc sets length, ptr and sensitive to zero, which Reserve relies on; it then supplies the
    // first block with its zero byte.
    auto* b = static_cast<BUFFER*>(std::calloc(1, sizeof(BUFFER)));
    if (b == nullptr)
        return nullptr;
    if (!Reserve(b, 0)) {
        std::free(b);
        return nullptr;
    }
    return b;
}

int buf_free(BUFFER* b)
{
    if (b == nullptr)
        return -1;
    Release(b);
    std::free(b);
    return 0;
}

int buf_reset(BUFFER* b)
{
    if (b == nullptr)
        return -1;
    if (b->data == nullptr && !Reserve(b, 0))
        return -1;
    if (b->sensitive)
        WipeBytes(b->data, static_cast<size_t>(b->size));
    b->length = 0;
    b->ptr = 0;
    b->data[0] = 0;
    return 0;
}

int buf_clear(BUFFER* b) { return buf_reset(b); }

int buf_append(BUFFER* b, const void* bytes, int32_t count)
{
    if (b == nullptr || count < 0 || (bytes == nullptr && count > 0))
        return -1;
    return Append(b, bytes, static_cast<size_t>(count)) ? 0 : -1;
}

int buf_appends(BUFFER* b, const char* text)
{
    if (b == nullptr || text == nullptr)
        return -1;
    return Append(b, text, std::strlen(text)) ? 0 : -1;
}

int buf_appendc(BUFFER* b, int c)
{
    if (b == nullptr)
        return -1;
    const unsigned char byte = static_cast<unsigned char>(c);
    return Append(b, &byte, 1) ? 0 : -1;
}

int buf_appendi(BUFFER* b, int32_t v)
{
    if (b == nullptr)
        return -1;
    // Shifting as unsigned keeps negative values well defined. Only the low 16 bits are written:
    // 0x1234 gives 12 34, and -2 gives FF FE.
    const auto u = static_cast<uint32_t>(v);
    const unsigned char bytes[2] = {static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    return Append(b, bytes, 2) ? 0 : -1;
}

int buf_appendl(BUFFER* b, int32_t v)
{
    if (b == nullptr)
        return -1;
    const auto u = static_cast<uint32_t>(v);
    const unsigned char bytes[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                                    static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    return Append(b, bytes, 4) ? 0 : -1;
}

int buf_cat(BUFFER* b, const BUFFER* src)
{
    if (b == nullptr || src == nullptr)
        return -1;
    if (b == src) {
        const std::string copy(View(src));
        return Append(b, copy.data(), copy.size()) ? 0 : -1;
    }
    const auto v = View(src);
    return Append(b, v.data(), v.size()) ? 0 : -1;
}

int buf_set(BUFFER* b, const BUFFER* src)
{
    if (b == nullptr || src == nullptr)
        return -1;
    if (b == src) {
        b->ptr = 0;
        return 0;
    }
    const auto v = View(src);
    return Assign(b, v.data(), v.size()) ? 0 : -1;
}

// Hands over the block itself, so no second copy of the bytes arises. b's old block is released
// first.
void buf_move(BUFFER* b, BUFFER* src)
{
    if (b == nullptr || src == nullptr || b == src)
        return;
    Release(b);
    b->data = src->data;
    b->length = src->length;
    b->size = src->size;
    b->ptr = 0;
    // The bytes keep their protection wherever they go.
    if (src->sensitive)
        b->sensitive = 1;
    // Detaches src from the block b now owns; Reserve then gives src a fresh empty one instead of
    // sharing memory that would be freed twice.
    src->data = nullptr;
    src->length = 0;
    src->size = 0;
    src->ptr = 0;
    Reserve(src, 0);
    if (b->data == nullptr)
        Reserve(b, 0);
}

int buf_rest(BUFFER* b, BUFFER* src)
{
    if (b == nullptr || src == nullptr)
        return -1;
    // ReadPos keeps the offset within the view, as substr throws beyond the end. src's read
    // position does not move.
    const auto v = View(src).substr(static_cast<size_t>(ReadPos(src)));
    if (b == src) {
        const std::string copy(v);
        return Append(b, copy.data(), copy.size()) ? 0 : -1;
    }
    return Append(b, v.data(), v.size()) ? 0 : -1;
}

int buf_getline(BUFFER* b, BUFFER* line)
{
    if (b == nullptr)
        return -1;
    const auto all = View(b);
    const size_t pos = static_cast<size_t>(ReadPos(b));
    if (pos >= all.size()) {
        b->ptr = b->length;
        return -1;
    }
    const size_t lf = all.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? all.size() : lf;
    size_t stop = end;
    // The test against pos keeps an empty line from looking at the byte before it. For "ab\r\ncd"
    // read from 0, the line is "ab" and the next read starts at 4.
    if (stop > pos && all[stop - 1] == '\r')
        --stop;
    // Passing b as its own line only skips, since Assign would destroy the text being read. If
    // Assign fails, the read position stays put and the same line can be read again.
    if (line != nullptr && line != b) {
        if (!Assign(line, all.data() + pos, stop - pos))
            return -1;
    }
    b->ptr = static_cast<int32_t>(lf == std::string_view::npos ? all.size() : lf + 1);
    return 0;
}

int buf_getheader(BUFFER* b, BUFFER* name, BUFFER* value)
{
    if (b == nullptr)
        return -1;
    const auto all = View(b);
    size_t pos = static_cast<size_t>(ReadPos(b));
    // Takes one line as buf_getline does, but moves only the local pos, so b->ptr changes once the
    // whole field is known.
    auto next_line = [&](std::string_view& out) {
        if (pos >= all.size())
            return false;
        const size_t lf = all.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? all.size() : lf;
        size_t stop = end;
        if (stop > pos && all[stop - 1] == '\r')
            --stop;
        out = all.substr(pos, stop - pos);
        pos = lf == std::string_view::npos ? all.size() : lf + 1;
        return true;
    };
    std::string_view first;
    if (!next_line(first)) {
        b->ptr = b->length;
        return -1;
    }
    if (first.empty()) { // the end of the header block
        b->ptr = static_cast<int32_t>(pos);
        return -1;
    }
    // A copy, because a folded field is not contiguous once its line breaks are dropped. "Subject:
    // a\n b\n" becomes "Subject: a b", giving the name "Subject" and the value "a b".
    std::string text(first);
    // RFC 5322 §2.2.3: a line that starts with white space continues the field.
    while (pos < all.size() && (all[pos] == ' ' || all[pos] == '\t')) {
        std::string_view more;
        next_line(more);
        text.append(more);
    }
    // Set before the colon is looked for, so a line without one is passed over together with its
    // continuation lines, and a caller's loop moves on.
    b->ptr = static_cast<int32_t>(pos);
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return 1;
    size_t start = colon + 1;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    if (name != nullptr && !Assign(name, text.data(), colon))
        return -1;
    if (value != nullptr && !Assign(value, text.data() + start, text.size() - start))
        return -1;
    WipeString(text);
    return 0;
}

int buf_write(const BUFFER* b, FILE* f)
{
    if (b == nullptr || f == nullptr)
        return -1;
    const auto v = View(b);
    if (v.empty())
        return 0;
    // Success means the stream took every byte; they may still sit in its buffer until it is
    // flushed or closed.
    return std::fwrite(v.data(), 1, v.size(), f) == v.size() ? 0 : -1;
}

} // extern "C"
