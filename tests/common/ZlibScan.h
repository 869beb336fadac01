// A brute-force look for readable copies in a file: every offset is tried
// as the start of a zlib stream.
#pragma once

#include <string>
#include <vector>

#include <zlib.h>

namespace testutil {

// True when a stream starting anywhere in bytes inflates (even in part) to
// text holding needle.
inline bool AnyZlibStreamHolds(const std::string& bytes, const std::string& needle)
{
    std::vector<unsigned char> out(1 << 16);
    for (size_t at = 0; at + 2 <= bytes.size(); ++at) {
        const auto b0 = static_cast<unsigned char>(bytes[at]);
        const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
        if ((b0 & 0x0F) != 8 || ((b0 << 8) | b1) % 31 != 0)
            continue; // no zlib header here
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            continue;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        z.avail_in = static_cast<uInt>(bytes.size() - at);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_SYNC_FLUSH);
        const std::string text(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        inflateEnd(&z);
        if (text.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace testutil
