// A list of 8-bit text lines with an int32 object per line: CR LF after
// every line in Text, splitting at CR LF, CR or LF, lookups without regard to
// case. Stored files and the plug-ins' texts rely on those line ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How the name of a name=value line is compared: as the list's own lookup
// does (without regard to case) or byte for byte.
enum class TNameCase { Blind, Exact };

// A name=value line cut at its first '='; the value may hold further '='.
struct TNameValue {
    std::string_view name;
    std::string_view value;
};
// Nothing when the line holds no '='.
std::optional<TNameValue> SplitNameValue(std::string_view line);

class TStringList {
public:
    TStringList() = default;
    explicit TStringList(std::string_view text) { SetText(text); }

    int Count() const { return static_cast<int>(lines_.size()); }
    bool IsEmpty() const { return lines_.empty(); }

    const std::string& operator[](int i) const { return lines_.at(i).text; }
    std::string& operator[](int i) { return lines_.at(i).text; }
    const std::string& Strings(int i) const { return lines_.at(i).text; }
    void SetString(int i, std::string_view s) { lines_.at(i).text = std::string(s); }
    int32_t Objects(int i) const { return lines_.at(i).object; }
    void SetObject(int i, int32_t object) { lines_.at(i).object = object; }

    int Add(std::string_view s, int32_t object = 0);
    void Insert(int i, std::string_view s, int32_t object = 0);
    void Delete(int i);
    void Clear() { lines_.clear(); }
    void Exchange(int a, int b);
    void Move(int from, int to);
    void AddStrings(const TStringList& other);

    // The first line equal to s without regard to case, or -1.
    int IndexOf(std::string_view s) const;

    // The first line from index from on whose name (the part before its first
    // '=') is name, or -1.
    int IndexOfName(std::string_view name, TNameCase rule = TNameCase::Blind, int from = 0) const;
    // The value of the first line named name; empty when there is none.
    std::string Value(std::string_view name, TNameCase rule = TNameCase::Blind) const;
    // Replaces the first line named name with name=value, or appends one.
    void SetValue(std::string_view name, std::string_view value, TNameCase rule = TNameCase::Blind);

    // Every line followed by CR LF.
    std::string Text() const;
    // Splits at CR LF, CR or LF; a final line end adds no empty line.
    void SetText(std::string_view text);

    // Orders with the system's name comparison; objects travel with their lines.
    void Sort();

    // Whole-file helpers; false when the file cannot be read or written.
    // Saving writes a private file (0600) that replaces the old one whole.
    bool LoadFromFile(const std::string& path);
    bool SaveToFile(const std::string& path) const;

    bool operator==(const TStringList& other) const;

private:
    struct Line {
        std::string text;
        int32_t object = 0;
    };
    std::vector<Line> lines_;
};

} // namespace platform
