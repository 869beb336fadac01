#include "platform/Registry.h"

#include "platform/Names.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string Escape(std::string_view s, bool isName)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F || (isName && (c == '=' || c == '[' || c == ']'))) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string Unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char next = s[++i];
        if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else if (next == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else
            out += next;
    }
    return out;
}

void MakeDirectories(const std::string& dir)
{
    for (size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty())
            ::mkdir(part.c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
}

} // namespace

std::string ConfigDirectory()
{
    if (const char* reg = std::getenv("LW_REGISTRY"); reg != nullptr && *reg != '\0') {
        std::string path(reg);
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/lanternwick";
}

std::string RegistryFilePath()
{
    if (const char* reg = std::getenv("LW_REGISTRY"); reg != nullptr && *reg != '\0')
        return reg;
    return ConfigDirectory() + "/registry.ini";
}

TRegistry::TRegistry(std::string file) : file_(std::move(file)) {}

std::string TRegistry::GroupName(std::string_view key)
{
    std::string name;
    for (char c : key)
        name += c == '\\' ? '/' : c;
    while (!name.empty() && name.front() == '/')
        name.erase(name.begin());
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

std::vector<TRegistry::Group> TRegistry::Load() const
{
    std::vector<Group> groups;
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            groups.push_back({Unescape(std::string_view(line).substr(1, line.size() - 2)), {}});
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || groups.empty())
            continue;
        groups.back().values.emplace_back(Unescape(std::string_view(line).substr(0, eq)),
                                          Unescape(std::string_view(line).substr(eq + 1)));
    }
    return groups;
}

bool TRegistry::Save(const std::vector<Group>& groups) const
{
    const size_t slash = file_.rfind('/');
    if (slash != std::string::npos)
        MakeDirectories(file_.substr(0, slash));
    std::string text;
    for (const Group& g : groups) {
        text += "[" + Escape(g.name, true) + "]\n";
        for (const auto& [name, value] : g.values)
            text += Escape(name, true) + "=" + Escape(value, false) + "\n";
        text += "\n";
    }
    // Written beside and renamed, so a crash never leaves half a registry.
    const std::string temp = file_ + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), file_.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

namespace {

template <typename Groups>
auto FindGroup(Groups& groups, std::string_view name) -> decltype(&groups[0])
{
    for (auto& g : groups)
        if (SameName(g.name, name))
            return &g;
    return nullptr;
}

} // namespace

bool TRegistry::KeyExists(std::string_view key) const
{
    const std::vector<Group> groups = Load();
    return !GroupName(key).empty() && FindGroup(groups, GroupName(key)) != nullptr;
}

bool TRegistry::CreateKey(std::string_view key)
{
    const std::string name = GroupName(key);
    if (name.empty())
        return false;
    std::vector<Group> groups = Load();
    if (FindGroup(groups, name) != nullptr)
        return true;
    groups.push_back({name, {}});
    return Save(groups);
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate)
{
    const std::string name = GroupName(key);
    if (name.empty())
        return false;
    if (!KeyExists(name) && !(canCreate && CreateKey(name)))
        return false;
    current_ = name;
    return true;
}

bool TRegistry::DeleteKey(std::string_view key)
{
    const std::string name = GroupName(key);
    std::vector<Group> groups = Load();
    const size_t before = groups.size();
    std::erase_if(groups, [&](const Group& g) {
        return SameName(g.name, name) ||
               (g.name.size() > name.size() && g.name[name.size()] == '/' &&
                SameName(std::string_view(g.name).substr(0, name.size()), name));
    });
    if (groups.size() == before)
        return false;
    if (SameName(current_, name))
        current_.clear();
    return Save(groups);
}

bool TRegistry::ValueExists(std::string_view name) const { return ReadString(name).has_value(); }

std::optional<std::string> TRegistry::ReadString(std::string_view name) const
{
    if (current_.empty())
        return std::nullopt;
    const std::vector<Group> groups = Load();
    const Group* g = FindGroup(groups, current_);
    if (g == nullptr)
        return std::nullopt;
    for (const auto& [n, v] : g->values)
        if (SameName(n, name))
            return v;
    return std::nullopt;
}

std::optional<int> TRegistry::ReadInteger(std::string_view name) const
{
    const std::optional<std::string> text = ReadString(name);
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

bool TRegistry::WriteString(std::string_view name, std::string_view value)
{
    if (current_.empty())
        return false;
    std::vector<Group> groups = Load();
    Group* g = FindGroup(groups, current_);
    if (g == nullptr)
        return false; // the key was deleted meanwhile
    for (auto& [n, v] : g->values)
        if (SameName(n, name)) {
            v = std::string(value);
            return Save(groups);
        }
    g->values.emplace_back(std::string(name), std::string(value));
    return Save(groups);
}

bool TRegistry::WriteInteger(std::string_view name, int value)
{
    return WriteString(name, std::to_string(value));
}

bool TRegistry::DeleteValue(std::string_view name)
{
    if (current_.empty())
        return false;
    std::vector<Group> groups = Load();
    Group* g = FindGroup(groups, current_);
    if (g == nullptr)
        return false;
    const size_t before = g->values.size();
    std::erase_if(g->values, [&](const auto& nv) { return SameName(nv.first, name); });
    return g->values.size() != before && Save(groups);
}

} // namespace platform
