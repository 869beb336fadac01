#include "core/Settings.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/Version.h"
#include "platform/StringList.h"

namespace core {

std::string GetSetting(std::string_view name, std::string_view defaultValue, const std::string& fileName)
{
    platform::TStringList list;
    ReadDbStrings(list, kDbInitialization, fileName);
    const std::string value = list.Value(name);
    return value.empty() ? std::string(defaultValue) : value;
}

std::string GetSetting(std::string_view name, std::string_view defaultValue)
{
    return GetSetting(name, defaultValue, MainDbFile());
}

int PutSetting(std::string_view name, std::string_view value, const std::string& fileName)
{
    // A line break would inject further settings lines, a NUL would cut the
    // list short, and '=' would move the name's end.
    if (name.find_first_of(std::string_view("\r\n\0=", 4)) != std::string_view::npos ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return DbWriteError;
    platform::TStringList list;
    const int read = ReadDbStrings(list, kDbInitialization, fileName);
    if (read != DbOk)
        return read; // never write back what could not be read
    const int i = list.IndexOfName(name);
    const std::string line = std::string(name) + "=" + std::string(value);
    if (!value.empty()) {
        if (i >= 0)
            list.SetString(i, line);
        else
            list.Add(line);
    } else if (i >= 0) {
        list.Delete(i);
    }
    return WriteDbStrings(kDbInitialization, &list, fileName);
}

int PutSetting(std::string_view name, std::string_view value) { return PutSetting(name, value, MainDbFile()); }

} // namespace core
