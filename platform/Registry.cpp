/*
 * Gives registry-style access to a tree of keys and named values kept in one INI text file. No
 * parsed content is kept between calls: lookups parse the whole file again through Load, and
 * changes go through Update, which locks, loads, lets a callback edit the groups and writes them
 * back when the callback returns true. Value calls work on the key that OpenKey set, so that call
 * comes first, while key calls take a full path. One line that IsForeignLine rejects makes Load
 * refuse the whole file, which also stops Update from rewriting it.
 */
#include "platform/Registry.h"

#include "platform/Names.h"
#include "platform/PrivateFile.h"
#include "platform/ProgramPaths.h"
#include "platform/StringList.h"

#include <QLockFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Turns a name or value into text that fits on one line and that Unescape reverses. Names need
// more care than values: '=' would end the name early and brackets mark a group line. The name
// "a=b" with value "c=d" becomes a\x3Db=c=d, which still splits at the right '='.
std::string Escape(std::string_view s, bool isName)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A name that began with ';' or '#' would read back as a comment.
        const bool commentMark = isName && i == 0 && (c == ';' || c == '#');
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F || commentMark || (isName && (c == '=' || c == '[' || c == ']'))) {
            // Four characters and the terminator: 0x1F gives \x1F. Always two hex digits, because
            // Unescape takes exactly two.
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
        // A lone backslash at the very end has nothing to escape and is kept as it is.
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

// The folders on the way to dir, each 0700 when it is made; false when one
// cannot be made or is not a directory.
bool MakeDirectories(const std::string& dir)
{
    // Starts the search at 1 so that the root of an absolute path is not taken for a folder:
    // "/a/b" makes "/a", then "/a/b". The last round has no slash left, and substr then yields the
    // whole path.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0) {
            struct stat st {};
            // An existing entry is fine if it leads to a directory; stat follows links, so a link
            // to a folder counts too.
            if (errno != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// False with errno when the file cannot be opened or read whole.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO; the type
    // check below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // The error is saved first because close may change errno, which Load reads to tell a
        // missing file from an unreadable one.
        const int error = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return false;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

// A line the writer never produces: a raw control byte, a value outside a
// group, or neither a group nor a value.
bool IsForeignLine(std::string_view line, bool inGroup)
{
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7F)
            return true;
    if (line.front() == '[')
        return line.back() != ']';
    return !inGroup || line.find('=') == std::string_view::npos;
}

// How long a writer waits for another one (LW, lwreg, a plug-in) to finish.
constexpr int kLockWaitMs = 10000;

} // namespace

std::string ConfigDirectory()
{
    // The override names a file, so its folder is the part before the last slash; a bare file name
    // means the current folder.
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
        return {}; // no private place: /tmp is open to every user
    return base + "/lanternwick";
}

std::string RegistryFilePath()
{
    if (const char* reg = std::getenv("LW_REGISTRY"); reg != nullptr && *reg != '\0')
        return reg;
    const std::string dir = ConfigDirectory();
    return dir.empty() ? std::string() : dir + "/registry.ini";
}

std::string RegistryProblem(const std::string& file)
{
    std::string problem;
    // Loads the file only for the message; the parsed groups are dropped.
    TRegistry(file).Load(&problem);
    return problem;
}

// Stores the path without touching the disk, and no key is open yet.
TRegistry::TRegistry(std::string file) : file_(std::move(file)) {}

// Gives every spelling of a path one form, so that groups can be compared by name:
// "\Software\App\" becomes "Software/App". A path of separators alone becomes empty, which the
// callers treat as no key.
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

std::optional<std::vector<TRegistry::Group>> TRegistry::Load(std::string* problem) const
{
    auto fail = [&](const std::string& why) -> std::optional<std::vector<Group>> {
        if (problem != nullptr)
            *problem = why;
        return std::nullopt;
    };
    if (file_.empty())
        return fail("Neither HOME nor XDG_CONFIG_HOME is set, so there is no private folder for the "
                    "registry file. Lanternwick reads and saves no registry settings in this run.");
    const std::string unreadable = "The registry file \"" + file_ + "\" cannot be read";
    const std::string untouched = ". Lanternwick leaves it as it is and reads and saves no registry "
                                  "settings in this run.";
    std::vector<Group> groups;
    std::string content;
    if (!ReadWholeFile(file_, content)) {
        // A missing file is an empty registry, not a fault; otherwise Update could never write the
        // first one.
        if (errno == ENOENT)
            return groups;
        return fail(unreadable + " (" + std::strerror(errno) + ")" + untouched);
    }
    // Split by hand: a string stream builds a locale each time, and the
    // file is read a dozen times at start.
    std::string line;
    for (size_t at = 0, number = 1; at < content.size(); ++number) {
        // A last line without a line end runs to the end of the content.
        const size_t end = std::min(content.find('\n', at), content.size());
        line.assign(content, at, end - at);
        at = end + 1;
        // Must come before IsForeignLine, which would refuse the carriage return of a CR LF file.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (IsForeignLine(line, !groups.empty()))
            return fail(unreadable + ": line " + std::to_string(number) + " is not a registry line" + untouched);
        if (line.front() == '[') {
            // IsForeignLine has made sure of both brackets, so the length is at least 2 and the
            // subtraction cannot wrap.
            groups.push_back({Unescape(std::string_view(line).substr(1, line.size() - 2)), {}});
            continue;
        }
        const std::optional<TNameValue> pair = SplitNameValue(line); // IsForeignLine saw the '='
        // Splits before unescaping, so an escaped '=' in a name is not taken for the separator.
        // The pair only views into line, which the next round overwrites; Unescape makes the
        // copies that stay.
        groups.back().values.emplace_back(Unescape(pair->name), Unescape(pair->value));
    }
    return groups;
}

// Turns an unreadable file into an empty list, which is enough for lookups. Update calls Load
// itself because it must tell the two apart.
std::vector<TRegistry::Group> TRegistry::Groups() const { return Load().value_or(std::vector<Group>{}); }

bool TRegistry::Update(const std::function<bool(std::vector<Group>&)>& change)
{
    if (file_.empty())
        return false;
    const size_t slash = file_.rfind('/');
    // The folder has to exist before the lock, as the lock file lies beside the registry file.
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(file_.substr(0, slash)))
        return false;
    // Every writer holds this lock from its read to its rename, so no
    // writer's values are lost to another's.
    QLockFile lock(PathText(file_ + ".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return false;
    // Loaded only once the lock is held; groups read earlier could lack what another writer has
    // just saved.
    std::optional<std::vector<Group>> groups = Load();
    if (!groups || !change(*groups))
        return false;
    // The text is built from the groups alone, so comment lines that Load skipped do not come
    // back.
    std::string text;
    for (const Group& g : *groups) {
        text += "[" + Escape(g.name, true) + "]\n";
        for (const auto& [name, value] : g.values)
            text += Escape(name, true) + "=" + Escape(value, false) + "\n";
        text += "\n";
    }
    return WritePrivateFile(file_, text);
}

namespace {

// A template so that it serves const and changeable lists alike. The pointer goes into the
// caller's vector and holds only until that vector changes or ends; of two groups with the same
// name the first one counts.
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
    const std::vector<Group> groups = Groups();
    return !GroupName(key).empty() && FindGroup(groups, GroupName(key)) != nullptr;
}

// Adds this one group and none for its parents: creating "A/B" does not make "A" exist.
bool TRegistry::CreateKey(std::string_view key)
{
    const std::string name = GroupName(key);
    if (name.empty())
        return false;
    bool existed = false;
    // An existing key makes the callback return false, so nothing is written and existed supplies
    // the true result. Update must stay on the left of the ||, since it sets existed.
    return Update([&](std::vector<Group>& groups) {
               existed = FindGroup(groups, name) != nullptr;
               if (!existed)
                   groups.push_back({name, {}});
               return !existed;
           }) ||
        existed;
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

// Removes the key with everything below it. For "App" the groups "App" and "App/Sub" go, while
// "Apple" stays because its fourth character is no '/'. The length test comes first and keeps that
// index in range.
bool TRegistry::DeleteKey(std::string_view key)
{
    const std::string name = GroupName(key);
    const bool deleted = Update([&](std::vector<Group>& groups) {
        const size_t before = groups.size();
        std::erase_if(groups, [&](const Group& g) {
            return SameName(g.name, name) ||
                (g.name.size() > name.size() && g.name[name.size()] == '/' &&
                 SameName(std::string_view(g.name).substr(0, name.size()), name));
        });
        return groups.size() != before;
    });
    if (deleted && SameName(current_, name))
        current_.clear();
    return deleted;
}

bool TRegistry::ValueExists(std::string_view name) const { return ReadString(name).has_value(); }

std::optional<std::string> TRegistry::ReadString(std::string_view name) const
{
    if (current_.empty())
        return std::nullopt;
    const std::vector<Group> groups = Groups();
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
    // Without this test an empty text would pass as 0, because strtol stops at once on the
    // terminator.
    if (!text || text->empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    // Takes the number only if it ends the text and fits an int: "12x" and "3000000000" both give
    // nothing.
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

// Needs an open key. An existing value keeps its place and the spelling of its name; a new one
// goes to the end of the group.
bool TRegistry::WriteString(std::string_view name, std::string_view value)
{
    if (current_.empty())
        return false;
    return Update([&](std::vector<Group>& groups) {
        Group* g = FindGroup(groups, current_);
        if (g == nullptr)
            return false; // the key was deleted meanwhile
        for (auto& [n, v] : g->values)
            if (SameName(n, name)) {
                v = std::string(value);
                return true;
            }
        g->values.emplace_back(std::string(name), std::string(value));
        return true;
    });
}

bool TRegistry::WriteInteger(std::string_view name, int value) { return WriteString(name, std::to_string(value)); }

bool TRegistry::DeleteValue(std::string_view name)
{
    if (current_.empty())
        return false;
    return Update([&](std::vector<Group>& groups) {
        Group* g = FindGroup(groups, current_);
        if (g == nullptr)
            return false;
        // Comparing sizes tells whether anything was removed; if not, the file is left unwritten
        // and the result is false.
        const size_t before = g->values.size();
        std::erase_if(g->values, [&](const auto& nv) { return SameName(nv.first, name); });
        return g->values.size() != before;
    });
}

bool RegKeyExists(std::string_view key) { return TRegistry().KeyExists(key); }

} // namespace platform
