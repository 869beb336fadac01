/*
 * Finds a document's length in a server's header lines, turns bytes received into a percentage and
 * cuts a page down to its preformatted text. Only ASCII letters are upper-cased, so matching does
 * not depend on the locale. ContentLength gives 0 for an unknown length and ProgressPercent
 * answers 0 for it, so one can feed the other unchecked.
 */
#include "workspace/remailers/HttpText.h"
#include "platform/ByteText.h"

#include <charconv>

namespace workspace {

namespace {

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

} // namespace

std::string MarkerOf(const std::string& line)
{
    size_t b = 0, e = line.size();
    while (b < e && static_cast<unsigned char>(line[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= ' ')
        --e;
    return Upper(line.substr(b, e - b));
}

// "Content-Length: " in any case (RFC 9110 §5.1; HTTP/2 sends it in lower
// case); its value is 1*DIGIT (RFC 9110 §8.6), so "1e-9" or "-5" is no length.
bool ContentLength(const std::string& line, double& length)
{
    static const std::string name = "CONTENT-LENGTH:";
    if (line.size() < name.size() || Upper(line.substr(0, name.size())) != name)
        return false;
    const std::string value = platform::TrimmedOf(line.substr(name.size()), " \t\r");
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    // Inner blanks and overflow end as 0: "123" gives 123, while "12 3" fails the digit test and a
    // value beyond 64 bits sets error.
    length = digits && error == std::errc() && end == value.data() + value.size() && number > 0 ? double(number) : 0;
    return true;
}

int ProgressPercent(double received, double expected)
{
    if (!(expected > 0) || !(received > 0))
        return 0;
    const double percent = received / expected * 100;
    // Testing against 100 first keeps the cast within int's range; 999 of 1000 gives 99.
    return percent >= 100 ? 100 : int(percent);
}

void StripHtml(platform::TStringList& lines)
{
    const std::string upper = Upper(lines.Text());
    if (upper.find("<HTML>") == std::string::npos || upper.find("<PRE>") == std::string::npos ||
        upper.find("</PRE>") == std::string::npos)
        return;
    while (lines.Count() > 0 && MarkerOf(lines[0]) != "<PRE>")
        lines.Delete(0);
    if (lines.Count() > 0)
        lines.Delete(0);
    // Searching from the end keeps an earlier closing marker as ordinary text.
    while (lines.Count() > 0 && MarkerOf(lines[lines.Count() - 1]) != "</PRE>")
        lines.Delete(lines.Count() - 1);
    if (lines.Count() > 0)
        lines.Delete(lines.Count() - 1);
}

} // namespace workspace
