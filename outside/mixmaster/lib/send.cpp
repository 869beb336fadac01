// mix_send: hands the mails that "mix" left in the pool to the transport.
// "mix" writes each finished mail as pool/m<unique>; with "SENDMAIL outfile"
// sending means copying each one, in name order, to a new pool/out<N>.txt.
#include "internal.h"
#include "mixlib.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace outside::mix {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool ReadAll(int fd, std::string& out)
{
    char block[8192];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(block, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The number in "out<N>.txt", or 0 for any other name.
unsigned long OutNumber(const std::string& name)
{
    if (name.size() < 8 || name.compare(0, 3, "out") != 0 || name.compare(name.size() - 4, 4, ".txt") != 0)
        return 0;
    const std::string digits = name.substr(3, name.size() - 7);
    if (digits.empty() || digits.size() > 18 || digits[0] == '0')
        return 0;
    for (const char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    return std::stoul(digits);
}

struct PoolList {
    std::vector<std::string> mails; // "m*" regular files, in name order
    std::set<unsigned long> taken;  // numbers of existing out<N>.txt
};

PoolList ListPool(int dir_fd)
{
    PoolList list;
    const int dup_fd = dup(dir_fd);
    if (dup_fd < 0)
        return list;
    DIR* dir = fdopendir(dup_fd);
    if (dir == nullptr) {
        close(dup_fd);
        return list;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (const unsigned long n = OutNumber(name)) {
            list.taken.insert(n);
            continue;
        }
        if (name.size() < 2 || name[0] != 'm')
            continue;
        struct stat st {};
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            list.mails.push_back(name);
    }
    closedir(dir);
    std::sort(list.mails.begin(), list.mails.end());
    return list;
}

// Creates out<N>.txt with the smallest free N; -1 when none can be made.
int CreateOut(int dir_fd, std::set<unsigned long>& taken, std::string& name)
{
    for (unsigned long n = 1; n < 1000000000UL; ++n) {
        if (taken.count(n) != 0)
            continue;
        name = "out" + std::to_string(n) + ".txt";
        const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            taken.insert(n);
            fchmod(fd, 0600);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        taken.insert(n); // made by someone else since the listing
    }
    return -1;
}

// Copies one pool mail to a new out file, written and synced; the "m" file
// stays until the directory holding the new name is synced too (Release).
bool CopyOne(int dir_fd, const std::string& mail, std::set<unsigned long>& taken, std::string& out)
{
    std::string bytes;
    {
        Fd in(openat(dir_fd, mail.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0) {
            LogError("mix_send: cannot read pool/" + mail + ": " + std::strerror(errno));
            return false;
        }
        if (!ReadAll(in.get(), bytes)) {
            LogError("mix_send: cannot read pool/" + mail + ": " + std::strerror(errno));
            WipeString(bytes);
            return false;
        }
    }
    const int fd = CreateOut(dir_fd, taken, out);
    if (fd < 0) {
        LogError(std::string("mix_send: cannot create an out file in pool: ") + std::strerror(errno));
        WipeString(bytes);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && fdatasync(fd) == 0;
    const int err = errno;
    ok = close(fd) == 0 && ok;
    WipeString(bytes);
    if (!ok) {
        unlinkat(dir_fd, out.c_str(), 0);
        LogError("mix_send: cannot write pool/" + out + ": " + std::strerror(err));
        return false;
    }
    return true;
}

struct Copied {
    std::string mail, out;
};

// One sync makes every new name durable; only then do the "m" files go.
bool Release(int dir_fd, const std::vector<Copied>& copied)
{
    if (copied.empty())
        return true;
    if (fsync(dir_fd) != 0) {
        // The new names may not last: the pool mails stay, and their copies go so nothing is sent twice.
        const int err = errno;
        for (const Copied& c : copied)
            unlinkat(dir_fd, c.out.c_str(), 0);
        LogError(std::string("mix_send: cannot sync the pool directory: ") + std::strerror(err));
        return false;
    }
    bool ok = true;
    for (const Copied& c : copied) {
        if (unlinkat(dir_fd, c.mail.c_str(), 0) == 0)
            continue;
        // Both now exist; the mail would go twice, so take the copy back.
        const int err = errno;
        unlinkat(dir_fd, c.out.c_str(), 0);
        LogError("mix_send: cannot remove pool/" + c.mail + ": " + std::strerror(err));
        ok = false;
    }
    return ok;
}

} // namespace
} // namespace outside::mix

using namespace outside::mix;

extern "C" {

int mix_send(void)
{
    std::string how = ConfigValue("SENDMAIL");
    for (char& c : how)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (how != "outfile") {
        LogError("mix_send: SENDMAIL \"" + ConfigValue("SENDMAIL") + "\" is not supported; only \"outfile\" is");
        return MIX_SEND_NOTSUP;
    }
    const std::string pool = MixPath("pool");
    Fd dir(open(pool.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        if (errno == ENOENT)
            return MIX_SEND_OK; // nothing was ever pooled
        LogError("mix_send: cannot open " + pool + ": " + std::strerror(errno));
        return MIX_SEND_ERR;
    }
    // Two senders at once would copy the same mail twice.
    if (flock(dir.get(), LOCK_EX) != 0) {
        LogError("mix_send: cannot lock " + pool + ": " + std::strerror(errno));
        return MIX_SEND_ERR;
    }
    PoolList list = ListPool(dir.get());
    std::vector<Copied> copied;
    bool ok = true;
    for (const std::string& mail : list.mails) {
        std::string out;
        if (!CopyOne(dir.get(), mail, list.taken, out)) {
            ok = false;
            break; // what was copied so far still goes
        }
        copied.push_back({mail, out});
    }
    ok = Release(dir.get(), copied) && ok;
    flock(dir.get(), LOCK_UN);
    return ok ? MIX_SEND_OK : MIX_SEND_ERR;
}

} // extern "C"
