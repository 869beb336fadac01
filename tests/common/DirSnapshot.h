// The files of one directory as a crash would leave them at a moment: each
// name's bytes, and which names share one file (hard links). Taken at every
// step a replacement takes, then written back into a fresh directory, so
// the next start can be run on each stop.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testutil {

struct DirSnapshot {
    std::string after;                         // the step it was taken after
    std::map<std::string, std::string> data;   // name -> bytes (regular files only)
    std::map<std::string, std::string> linkOf; // second name -> first name of the same file

    bool Has(const std::string& name) const { return data.count(name) != 0; }
    std::string Names() const
    {
        std::string s;
        for (const auto& [name, bytes] : data)
            s += (s.empty() ? "" : " ") + name + (linkOf.count(name) ? "=" + linkOf.at(name) : "");
        return s;
    }
};

inline std::string SnapshotRead(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char block[65536];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
        bytes.append(block, size_t(n));
    ::close(fd);
    return bytes;
}

inline DirSnapshot TakeSnapshot(const std::string& dir, const std::string& after)
{
    DirSnapshot snap;
    snap.after = after;
    std::map<std::pair<dev_t, ino_t>, std::string> seen;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return snap;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st {};
        const std::string path = dir + "/" + name;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        snap.data[name] = SnapshotRead(path);
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        if (auto it = seen.find(key); it != seen.end())
            snap.linkOf[name] = it->second;
        else
            seen[key] = name;
    }
    return snap;
}

// Writes the snapshot's files into dir (which exists and is empty), mode 0600.
inline void RestoreSnapshot(const DirSnapshot& snap, const std::string& dir)
{
    for (const auto& [name, bytes] : snap.data) {
        const std::string path = dir + "/" + name;
        if (auto it = snap.linkOf.find(name); it != snap.linkOf.end()) {
            ::link((dir + "/" + it->second).c_str(), path.c_str());
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(fd);
    }
}

} // namespace testutil
