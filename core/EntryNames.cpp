#include "core/EntryNames.h"

#include "core/DbPath.h"
#include "core/FMindex.h"
#include "core/THeaderManager.h"
#include "platform/ByteText.h"

#include <array>
#include <vector>

namespace core {

namespace {

constexpr size_t kStampLength = 19; // "yyyy-mm-dd hh:nn:ss"

bool Digits(std::string_view s, size_t at, size_t n, int& value)
{
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[size_t(month - 1)];
}

void PutDigits(std::string& s, size_t at, size_t n, int value)
{
    for (size_t i = at + n; i > at; --i) {
        s[i - 1] = char('0' + value % 10);
        value /= 10;
    }
}

// Drops the last blank-led part: the length field with what follows it.
void CutLastField(std::string& text)
{
    while (!text.empty() && text.back() != ' ')
        text.pop_back();
}

} // namespace

bool IsDirectionMark(char c) { return c == kEntrySentMark || c == kEntryReceivedMark; }

bool HasDirectionMark(std::string_view entryName)
{
    return entryName.size() > kEntryMarkIndex && IsDirectionMark(entryName[kEntryMarkIndex]);
}

bool IsIncomingName(std::string_view entryName)
{
    return entryName.size() > kEntryMarkIndex && entryName[kEntryMarkIndex] == kEntryReceivedMark;
}

bool HoldsDirectionMark(std::string_view text)
{
    return text.find_first_of(std::string{kEntrySentMark, kEntryReceivedMark}) != std::string_view::npos;
}

std::string EntryNameField(int n, std::string_view entryName)
{
    return platform::NthField(n, entryName, kFieldSeparator, "");
}

std::string EntryCaptionText(std::string_view entryName, char blankedMark)
{
    std::string text = std::string(entryName) + " ";
    for (char& c : text)
        if (c == kEntryFieldSep || c == blankedMark)
            c = ' ';
    text = TrimText(text);
    CutLastField(text);
    return text;
}

std::string ShortQueueName(std::string_view entryName)
{
    std::string out;
    for (size_t i = 0; i < entryName.size(); ++i) {
        if (IsDirectionMark(entryName[i]))
            ++i; // the status letter after the mark goes with it
        else if (entryName[i] == kEntryFieldSep)
            out += "    ";
        else
            out.push_back(entryName[i]);
    }
    CutLastField(out);
    return out;
}

std::string NextSecondName(std::string_view name)
{
    if (name.size() < kStampLength || name[4] != '-' || name[7] != '-' || name[10] != ' ' || name[13] != ':' ||
        name[16] != ':')
        return {};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(name, 0, 4, y) || !Digits(name, 5, 2, mo) || !Digits(name, 8, 2, d) || !Digits(name, 11, 2, h) ||
        !Digits(name, 14, 2, mi) || !Digits(name, 17, 2, s))
        return {};
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return {};
    // Only the digits move, never by a zone's rules.
    if (++s == 60) {
        s = 0;
        if (++mi == 60) {
            mi = 0;
            if (++h == 24) {
                h = 0;
                if (++d > DaysInMonth(y, mo)) {
                    d = 1;
                    if (++mo == 13) {
                        mo = 1;
                        if (++y > 9999)
                            return {};
                    }
                }
            }
        }
    }
    std::string next(name);
    PutDigits(next, 0, 4, y);
    PutDigits(next, 5, 2, mo);
    PutDigits(next, 8, 2, d);
    PutDigits(next, 11, 2, h);
    PutDigits(next, 14, 2, mi);
    PutDigits(next, 17, 2, s);
    return next;
}

std::string FreeEntryName(std::string_view name, const std::function<bool(std::string_view)>& taken)
{
    std::string free(name);
    while (!free.empty() && taken(free))
        free = NextSecondName(free);
    return free;
}

std::string FreeEntryName(const platform::TStringList& taken, std::string_view name)
{
    return FreeEntryName(name, [&taken](std::string_view n) { return taken.IndexOf(n) >= 0; });
}

std::string FreeEntryNameIn(std::string_view folderKey, std::string_view name, const std::string& fileName)
{
    platform::TStringList taken;
    ReadDbStrings(taken, folderKey, fileName);
    return FreeEntryName(taken, name);
}

int WriteDbStringsUnderFreeName(std::string_view folderKey, std::string_view name, const platform::TStringList& list,
                                const std::string& fileName, std::string& written)
{
    const std::string text = list.Text();
    TDataBuf buffer(text.data(), static_cast<int32_t>(text.size()));
    return WriteDbEntryNamed(
        folderKey,
        [name](const TFMindex& folder) {
            return FreeEntryName(name, [&folder](std::string_view n) { return folder.IndexOf(n) >= 0; });
        },
        &buffer, fileName, &written);
}

bool EntryPresent(std::string_view key, const std::string& fileName)
{
    std::vector<std::string> names = SplitKey(key);
    if (names.empty())
        return false;
    const std::string last = names.back();
    names.pop_back();
    platform::TStringList folder;
    ReadDbStrings(folder, JoinKey(names), fileName);
    return folder.IndexOf(last) >= 0;
}

} // namespace core
