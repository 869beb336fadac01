/*
 * Splits a mask at its last slash, matches the names in that directory without regard to case,
 * filters them by attribute and returns them sorted. Of the attribute bits, only faDirectory and
 * faHidden change the result. A directory that cannot be opened gives an empty list and 0.
 */
#include "platform/FileList.h"

#include "platform/Names.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

// The mask's wildcards as Windows reads them: '*' and '?' only.
std::string WindowsPattern(std::string_view mask)
{
    if (mask == "*.*")
        return "*";
    std::string out;
    for (char c : mask) {
        // fnmatch gives these two a meaning of their own, so they are escaped: "a[1]" becomes
        // "a\[1]".
        if (c == '[' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

int ListFiles(TStringList* list, std::string_view mask, int attributes)
{
    size_t slash = mask.rfind('/');
    // The slash stays with the directory, so dir + name needs no separator.
    std::string dir = slash == std::string_view::npos ? std::string() : std::string(mask.substr(0, slash + 1));
    std::string pattern = WindowsPattern(slash == std::string_view::npos ? mask : mask.substr(slash + 1));

    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
                continue;
            struct stat st {};
            // Flag 0 follows links, so a link to a directory counts as one; an entry whose stat
            // fails counts as a file.
            bool isDir = ::fstatat(dirfd(d), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
            bool hidden = name[0] == '.';
            // As a Windows search: normal files always, the others when asked for.
            if ((isDir && !(attributes & faDirectory)) || (hidden && !(attributes & faHidden)))
                continue;
            names.push_back(std::move(name));
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; });
    // Without a list the caller still gets the count.
    if (list) {
        list->Clear();
        for (const std::string& name : names)
            list->Add(dir + name);
    }
    return static_cast<int>(names.size());
}

} // namespace platform
