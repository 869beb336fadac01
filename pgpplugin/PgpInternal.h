// What the plug-in's keyring reader shares between its files.
#pragma once

#include "core/Mixmaster.h"

#include <cstddef>
#include <string_view>

namespace pgpplugin::internal {

// A library buffer that frees itself; null without the library.
struct Buffer {
    core::MixBuffer* b = core::MixBufNew();
    ~Buffer() { core::MixBufFree(b); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer() = default;
};

// The line at pos without its line end; pos moves past it.
inline std::string_view Line(std::string_view text, size_t& pos)
{
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos)
        lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    pos = lf < text.size() ? lf + 1 : text.size();
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace pgpplugin::internal
