/*
 * Holds text lines with a number each, and reads name=value pairs straight from the lines instead
 * of keeping a separate index. Lookups are therefore linear scans that take the first match, and
 * SplitNameValue decides what counts as a pair. Text and SetText convert between the list and one
 * block of text, and the file helpers are built on them.
 */
#include "platform/StringList.h"

#include "platform/Names.h"
#include "platform/PrivateFile.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform {

// Both parts are views into line, so the caller's text must outlive them. "=x" is a pair with an
// empty name.
std::optional<TNameValue> SplitNameValue(std::string_view line)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return TNameValue{line.substr(0, eq), line.substr(eq + 1)};
}

int TStringList::Add(std::string_view s, int32_t object)
{
    lines_.push_back({std::string(s), object});
    return Count() - 1;
}

void TStringList::Insert(int i, std::string_view s, int32_t object)
{
    // An index equal to Count() is allowed here and appends; Delete refuses it.
    if (i < 0 || i > Count())
        throw std::out_of_range("TStringList::Insert");
    lines_.insert(lines_.begin() + i, Line{std::string(s), object});
}

void TStringList::Delete(int i)
{
    if (i < 0 || i >= Count())
        throw std::out_of_range("TStringList::Delete");
    lines_.erase(lines_.begin() + i);
}

void TStringList::Exchange(int a, int b) { std::swap(lines_.at(a), lines_.at(b)); }

void TStringList::Move(int from, int to)
{
    Line line = lines_.at(from);
    lines_.erase(lines_.begin() + from);
    // The target counts in the list after the removal: moving 0 to 2 in A B C leaves B C, then
    // gives B C A. A target out of range is clamped to an end, but a bad source throws in at()
    // before anything changes.
    lines_.insert(lines_.begin() + std::clamp(to, 0, Count()), std::move(line));
}

void TStringList::AddStrings(const TStringList& other)
{
    lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
}

int TStringList::IndexOf(std::string_view s) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameName(lines_[i].text, s))
            return i;
    return -1;
}

int TStringList::IndexOfName(std::string_view name, TNameCase rule, int from) const
{
    // A negative start counts as 0. Lines without '=' never match, so callers may use the split of
    // a found line unchecked.
    for (int i = std::max(from, 0); i < Count(); ++i) {
        const std::optional<TNameValue> line = SplitNameValue(lines_[i].text);
        if (line && (rule == TNameCase::Exact ? line->name == name : SameName(line->name, name)))
            return i;
    }
    return -1;
}

// A missing name and an empty value look the same here; IndexOfName tells them apart.
std::string TStringList::Value(std::string_view name, TNameCase rule) const
{
    const int i = IndexOfName(name, rule);
    return i < 0 ? std::string() : std::string(SplitNameValue(lines_[i].text)->value);
}

void TStringList::SetValue(std::string_view name, std::string_view value, TNameCase rule)
{
    // Built before the list changes, so name and value may be views into its own lines. Replacing
    // keeps the line's place and object, but takes the new spelling of the name.
    std::string line = std::string(name) + "=" + std::string(value);
    const int i = IndexOfName(name, rule);
    if (i < 0)
        Add(line);
    else
        lines_[i].text = std::move(line);
}

std::string TStringList::Text() const
{
    // Two extra bytes per line for its CR LF, so the text is allocated once.
    size_t size = 0;
    for (const Line& line : lines_)
        size += line.text.size() + 2;
    std::string text;
    text.reserve(size);
    for (const Line& line : lines_) {
        text += line.text;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(std::string_view text)
{
    lines_.clear();
    size_t start = 0;
    const size_t n = text.size();
    while (start < n) {
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        lines_.push_back({std::string(text.substr(start, end - start)), 0});
        // CR LF is skipped as one line end, a lone CR or LF as one each: "a\r\n\nb" gives "a", ""
        // and "b".
        if (end < n)
            end += (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ? 2 : 1;
        start = end;
    }
}

void TStringList::Sort()
{
    // Stable, so lines that compare equal keep their order.
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const Line& a, const Line& b) { return CompareNames(a.text, b.text) < 0; });
}

bool TStringList::LoadFromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return false;
    // The old lines are replaced only here, so a false result leaves the list as it was.
    SetText(content.str());
    return true;
}

bool TStringList::SaveToFile(const std::string& path) const { return WritePrivateFile(path, Text()); }

// Compares bytes and objects, so lists that differ only in case are unequal, although IndexOf
// would match their lines.
bool TStringList::operator==(const TStringList& other) const
{
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i)
        if (lines_[i].text != other.lines_[i].text || lines_[i].object != other.lines_[i].object)
            return false;
    return true;
}

} // namespace platform
