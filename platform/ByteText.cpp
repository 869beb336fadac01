/*
 * Trims, splits and parses byte strings by fixed rules that do not depend on the locale.
 */
#include "platform/ByteText.h"

#include <charconv>

namespace platform {

std::string TrimmedOf(std::string_view s, std::string_view chars)
{
    const size_t begin = s.find_first_not_of(chars);
    // Text made up only of chars gives an empty string; past this point find_last_not_of is sure
    // to find something.
    if (begin == std::string_view::npos)
        return {};
    return std::string(s.substr(begin, s.find_last_not_of(chars) - begin + 1));
}

std::string TrimText(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    // The cast matters: where char is signed, bytes from 128 up would be negative and be trimmed
    // as if they were blanks.
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimRightText(std::string_view s)
{
    size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return std::string(s.substr(0, e));
}

std::string TrimSpaces(std::string_view s) { return TrimmedOf(s, " \t\n\v\f\r"); }

int IntegerOr(std::string_view f, int fallback)
{
    while (!f.empty() && f.front() == ' ')
        f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ')
        f.remove_suffix(1);
    // from_chars accepts a minus sign but no plus. " +42 " gives 42, while "42x", an empty field
    // or a number too large for int gives fallback.
    if (!f.empty() && f.front() == '+')
        f.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), value);
    if (f.empty() || error != std::errc() || end != f.data() + f.size())
        return fallback;
    return value;
}

// Counts from zero and skips empty fields: in "a,,b" field 1 is "b". Past the last field
// defaultText is returned.
std::string NthField(int n, std::string_view text, std::string_view delimiter, std::string_view defaultText)
{
    std::string_view remaining = text;
    auto take = [&]() {
        size_t p = delimiter.empty() ? std::string_view::npos : remaining.find(delimiter);
        std::string_view field = remaining.substr(0, p);
        remaining = p == std::string_view::npos ? std::string_view() : remaining.substr(p + delimiter.size());
        return field;
    };
    std::string_view field;
    for (int i = 0; i <= n; ++i) {
        field = take();
        while (field.empty() && !remaining.empty())
            field = take();
    }
    return std::string(field.empty() ? defaultText : field);
}

} // namespace platform
