/* headerblock.h - where the header block of a mail text ends.
 *
 * One rule for the library's clear-signing (pgp_mailenc leaves the header
 * block unsigned and signs every byte after it) and for its callers, which
 * cut a message into headers and body before they hand it over: if the two
 * disagreed, text would land outside the signature. Header-only C++, so
 * each side compiles its own copy.
 */
#ifndef MIXLIB_HEADERBLOCK_H
#define MIXLIB_HEADERBLOCK_H

#include <cstddef>
#include <string_view>

namespace mixlib {

/* A line (without its line end) that ends the header block: one that is
 * empty once trailing blanks are removed, that is every byte of it a blank,
 * a tab, a CR or another control byte (at most 0x20). */
inline bool IsHeaderBlockEnd(std::string_view line)
{
    for (const char c : line)
        if (static_cast<unsigned char>(c) > 0x20)
            return false;
    return true;
}

/* The offset just past the line that ends the header block of text (lines
 * end at LF), or npos when no line ends it. A text whose first line ends it
 * has an empty header block of that one line. */
inline std::size_t HeaderBlockEnd(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos)
            return std::string_view::npos; /* a last line without LF ends nothing */
        if (IsHeaderBlockEnd(text.substr(pos, lf - pos)))
            return lf + 1;
        pos = lf + 1;
    }
    return std::string_view::npos;
}

} /* namespace mixlib */

#endif /* MIXLIB_HEADERBLOCK_H */
