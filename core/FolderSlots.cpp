#include "core/FolderSlots.h"

#include "core/FolderCache.h"
#include "platform/Names.h"

#include <array>
#include <cstdint>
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
    size_t size = 16;
    while (size < 2 * size_t(d.count))
        size <<= 1;
    std::vector<uint32_t> slots(size, 0);
    const auto* text = reinterpret_cast<const unsigned char*>(d.text.data());
    for (int i = 0; i < d.count; ++i) {
        const size_t start = d.starts[size_t(i)];
        const size_t length = d.starts[size_t(i) + 1] - 2 - start;
        for (size_t at = FoldedHash(text + start, length) & (size - 1);; at = (at + 1) & (size - 1)) {
            const uint32_t k = slots[at];
            if (k == 0) {
                slots[at] = uint32_t(i) + 1;
                break;
            }
            const size_t other = d.starts[k - 1];
            if (d.starts[k] - 2 - other == length && SameFoldedBytes(text + other, text + start, length))
                break; // the first of equal names is the one found
        }
    }
    d.slots.swap(slots);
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

int FindInSlots(const TFolderData& d, const unsigned char* wanted, size_t length)
{
    if (d.slots.empty())
        BuildSlots(d);
    const size_t mask = d.slots.size() - 1;
    const auto* names = reinterpret_cast<const unsigned char*>(d.text.data());
    for (size_t at = FoldedHash(wanted, length) & mask;; at = (at + 1) & mask) {
        const uint32_t k = d.slots[at];
        if (k == 0)
            return -1;
        const size_t start = d.starts[k - 1];
        if (d.starts[k] - 2 - start == length && SameFoldedBytes(names + start, wanted, length))
            return int(k) - 1;
    }
}

} // namespace core
