#include "core/FolderSlots.h"

#include "core/FolderCache.h"
#include "platform/Names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace core {

namespace {

const std::array<unsigned char, 256>& FoldTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = platform::FoldByte(static_cast<unsigned char>(c));
        return t;
    }();
    return table;
}

uint64_t FoldedHash(const unsigned char* p, size_t n)
{
    const auto& fold = FoldTable();
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ fold[p[i]]) * 1099511628211ull;
    // The low bits pick the slot: mix the high ones in.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

// The lookup slots of shared names: each name's first index + 1, by hash.
void BuildSlots(const TFolderData& d)
{
    const std::vector<uint32_t>& starts = d.Starts();
    size_t size = 16;
    while (size < 2 * size_t(d.count))
        size <<= 1;
    std::vector<uint32_t> slots(size, 0);
    const auto* text = reinterpret_cast<const unsigned char*>(d.text.data());
    for (int i = 0; i < d.count; ++i) {
        const size_t start = starts[size_t(i)];
        const size_t length = starts[size_t(i) + 1] - 2 - start;
        for (size_t at = FoldedHash(text + start, length) & (size - 1);; at = (at + 1) & (size - 1)) {
            const uint32_t k = slots[at];
            if (k == 0) {
                slots[at] = uint32_t(i) + 1;
                break;
            }
            const size_t other = starts[k - 1];
            if (starts[k] - 2 - other == length && SameFoldedBytes(text + other, text + start, length))
                break; // the first of equal names is the one found
        }
    }
    d.slots.swap(slots);
}

#if defined(__SSE2__)
// The sum of the sixteen byte lanes.
size_t SumOfLanes(__m128i v)
{
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_extract_epi16(sums, 4));
}
#endif

// For each byte, the other byte that folds as it does, or the byte itself.
const std::array<unsigned char, 256>& OtherCaseTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = static_cast<unsigned char>(c);
        for (int c = 0; c < 256; ++c) {
            const unsigned char folded = platform::FoldByte(static_cast<unsigned char>(c));
            if (folded != c) {
                t[size_t(c)] = folded;
                t[folded] = static_cast<unsigned char>(c);
            }
        }
        return t;
    }();
    return table;
}

} // namespace

bool SameFoldedBytes(const unsigned char* a, const unsigned char* b, size_t n)
{
    const auto& fold = FoldTable();
    // From the back: numbered names differ at their end.
    size_t k = n;
    while (k > 0 && fold[a[k - 1]] == fold[b[k - 1]])
        --k;
    return k == 0;
}

// The lines of a text whose every line ends in CR LF, and into starts, when
// given, each line's start and the text's end; false when some line ends
// otherwise. Sixteen bytes a step: a CR must be followed by an LF and an LF
// preceded by a CR.
bool ScanLines(const std::string& text, std::vector<uint32_t>* starts, size_t& lines)
{
    if (starts)
        starts->assign(1, 0);
    lines = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (n == 0)
        return true;
    if (p[n - 1] != '\n')
        return false;
    size_t i = 0;
    size_t counted = 0;
    uint32_t carry = 0; // a CR in the last byte of the previous step
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    if (starts) {
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const uint32_t crs = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
            uint32_t lfs = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
            if ((((crs << 1) | carry) & 0xFFFFu) != lfs)
                return false;
            carry = crs >> 15;
            while (lfs != 0) {
                starts->push_back(static_cast<uint32_t>(i + size_t(__builtin_ctz(lfs)) + 1));
                lfs &= lfs - 1;
            }
        }
    } else {
        // Counted per byte lane, added up before a lane can overflow.
        __m128i counts = _mm_setzero_si128();
        int steps = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i ends = _mm_cmpeq_epi8(v, lf);
            const uint32_t crs = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
            if ((((crs << 1) | carry) & 0xFFFFu) != uint32_t(_mm_movemask_epi8(ends)))
                return false;
            carry = crs >> 15;
            counts = _mm_sub_epi8(counts, ends);
            if (++steps == 255) {
                counted += SumOfLanes(counts);
                counts = _mm_setzero_si128();
                steps = 0;
            }
        }
        counted += SumOfLanes(counts);
    }
#endif
    for (; i < n; ++i) {
        const bool isCr = p[i] == '\r', isLf = p[i] == '\n';
        if (isLf != (carry != 0))
            return false;
        carry = isCr ? 1 : 0;
        if (isLf && starts)
            starts->push_back(static_cast<uint32_t>(i + 1));
        else if (isLf)
            ++counted;
    }
    lines = starts ? starts->size() - 1 : counted;
    return carry == 0;
}

int FindInLines(const unsigned char* text, const uint32_t* starts, int count, const unsigned char* wanted,
                size_t length)
{
    // No line holds a line end, so a name with one is in none of them.
    if (std::memchr(wanted, '\r', length) || std::memchr(wanted, '\n', length))
        return -1;
    int i = 0;
#if defined(__SSE2__)
    // Sixteen places a step are tried for the name's first and last byte in
    // either case; only a place that has both is compared whole.
    if (length > 0) {
        const size_t end = starts[count];
        const __m128i first = _mm_set1_epi8(static_cast<char>(wanted[0]));
        const __m128i firstOther = _mm_set1_epi8(static_cast<char>(OtherCaseTable()[wanted[0]]));
        const __m128i last = _mm_set1_epi8(static_cast<char>(wanted[length - 1]));
        const __m128i lastOther = _mm_set1_epi8(static_cast<char>(OtherCaseTable()[wanted[length - 1]]));
        size_t at = 0;
        for (; at + length - 1 + 16 <= end; at += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + length - 1));
            const __m128i hitA = _mm_or_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(a, firstOther));
            const __m128i hitB = _mm_or_si128(_mm_cmpeq_epi8(b, last), _mm_cmpeq_epi8(b, lastOther));
            for (auto hits = uint32_t(_mm_movemask_epi8(_mm_and_si128(hitA, hitB))); hits != 0; hits &= hits - 1) {
                const size_t start = at + size_t(__builtin_ctz(hits));
                // A line of exactly that length starts there.
                if ((start == 0 || text[start - 1] == '\n') && text[start + length] == '\r' &&
                    SameFoldedBytes(text + start, wanted, length))
                    return int(std::upper_bound(starts, starts + count, uint32_t(start)) - starts) - 1;
            }
        }
        // The names not tried yet: those starting from here.
        i = int(std::lower_bound(starts, starts + count, uint32_t(at)) - starts);
    }
#endif
    for (; i < count; ++i) {
        const size_t start = starts[i];
        if (starts[i + 1] - start - 2 == length && SameFoldedBytes(text + start, wanted, length))
            return i;
    }
    return -1;
}

int FindInText(const unsigned char* text, size_t size, const unsigned char* wanted, size_t length, size_t* start)
{
    if (std::memchr(wanted, '\r', length) || std::memchr(wanted, '\n', length))
        return -1;
    // A line of exactly that length starts at start.
    auto isName = [&](size_t at) {
        if (!((at == 0 || text[at - 1] == '\n') && at + length < size && text[at + length] == '\r' &&
              SameFoldedBytes(text + at, wanted, length)))
            return false;
        if (start)
            *start = at;
        return true;
    };
    int lines = 0;
    size_t at = 0;
#if defined(__SSE2__)
    if (length > 0) {
        const __m128i first = _mm_set1_epi8(static_cast<char>(wanted[0]));
        const __m128i firstOther = _mm_set1_epi8(static_cast<char>(OtherCaseTable()[wanted[0]]));
        const __m128i last = _mm_set1_epi8(static_cast<char>(wanted[length - 1]));
        const __m128i lastOther = _mm_set1_epi8(static_cast<char>(OtherCaseTable()[wanted[length - 1]]));
        const __m128i lf = _mm_set1_epi8('\n');
        // Line ends counted per byte lane, added up before a lane can overflow.
        __m128i counts = _mm_setzero_si128();
        int steps = 0;
        for (; at + length - 1 + 16 <= size; at += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + length - 1));
            const __m128i ends = _mm_cmpeq_epi8(a, lf);
            const __m128i hitA = _mm_or_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(a, firstOther));
            const __m128i hitB = _mm_or_si128(_mm_cmpeq_epi8(b, last), _mm_cmpeq_epi8(b, lastOther));
            for (auto hits = uint32_t(_mm_movemask_epi8(_mm_and_si128(hitA, hitB))); hits != 0; hits &= hits - 1) {
                const int bit = __builtin_ctz(hits);
                if (isName(at + size_t(bit))) {
                    return lines + int(SumOfLanes(counts)) +
                        __builtin_popcount(uint32_t(_mm_movemask_epi8(ends)) & ((1u << bit) - 1));
                }
            }
            counts = _mm_sub_epi8(counts, ends);
            if (++steps == 255) {
                lines += int(SumOfLanes(counts));
                counts = _mm_setzero_si128();
                steps = 0;
            }
        }
        lines += int(SumOfLanes(counts));
    }
#endif
    for (; at < size; ++at) {
        if (isName(at))
            return lines;
        lines += text[at] == '\n' ? 1 : 0;
    }
    return -1;
}

const std::vector<uint32_t>& TFolderData::Starts() const
{
    if (!startsBuilt) {
        size_t lines = 0;
        ScanLines(text, &starts, lines); // checked when the record was read
        startsBuilt = true;
    }
    return starts;
}

int FindInSlots(const TFolderData& d, const unsigned char* wanted, size_t length)
{
    if (d.slots.empty())
        BuildSlots(d);
    const size_t mask = d.slots.size() - 1;
    const std::vector<uint32_t>& starts = d.Starts();
    const auto* names = reinterpret_cast<const unsigned char*>(d.text.data());
    for (size_t at = FoldedHash(wanted, length) & mask;; at = (at + 1) & mask) {
        const uint32_t k = d.slots[at];
        if (k == 0)
            return -1;
        const size_t start = starts[k - 1];
        if (starts[k] - 2 - start == length && SameFoldedBytes(names + start, wanted, length))
            return int(k) - 1;
    }
}

} // namespace core
