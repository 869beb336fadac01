#include "platform/ByteText.h"

namespace platform {

std::string TrimmedOf(std::string_view s, std::string_view chars)
{
    const size_t begin = s.find_first_not_of(chars);
    if (begin == std::string_view::npos)
        return {};
    return std::string(s.substr(begin, s.find_last_not_of(chars) - begin + 1));
}

std::string TrimText(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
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

} // namespace platform
