// The database store against its own floor (the file and zlib work each
// operation must do) and against SQLite, at N entries of 2 KB in one folder. For each
// N: the entries are written one by one, then S sampled operations of each
// kind run through the path interface, once without and once with the two
// fdatasync calls of every write (medians of single operations); the file
// size is compared with the deflated payload after the writes and after
// half the entries were deleted and written again. Prints figures; never
// fails on them.
//   lw_bench_db [N...]            (default 1000 10000 30000)
//   LW_BENCH_DIR=/some/disk lw_bench_db
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <libdeflate.h>
#include <map>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/FileManBytes.h"
#include "core/FolderCache.h"
#include "core/FolderSlots.h"
#include "platform/MessageBox.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int EntrySize = 2048;
constexpr int Samples = 1000;
const char* Ops[] = {"write", "read", "read, new entry", "read, no cache", "rename", "delete"};
const std::string Folder = "Bench";

std::string Name(int i) { return "Entry " + std::to_string(100000 + i); }
std::string NewName(int i) { return "Renamed " + std::to_string(100000 + i); }
std::string Key(const std::string& name) { return Folder + core::KeySeparator + name; }

// Text-like bytes, different for every entry.
std::string Data(int i)
{
    static const char letters[] = "etaoinshrdlucmfwypvbgkjqxz     ETAOIN,.";
    std::string s(EntrySize, ' ');
    uint32_t x = 2463534242u + uint32_t(i) * 2654435761u;
    for (int k = 0; k < EntrySize; ++k) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[size_t(k)] = (k % 72 == 70) ? '\r' : (k % 72 == 71) ? '\n' : letters[x % (sizeof letters - 1)];
    }
    return s;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int64_t FileSize(const std::string& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_size : -1;
}

// The sampled operations at one size: which entries each op touches.
struct Plan {
    int n;
    std::vector<int> fresh;   // written: new names n .. n + S - 1
    std::vector<int> read;    // read: random existing names
    std::vector<int> renamed; // renamed, then deleted under the new name
};

Plan MakePlan(int n)
{
    Plan p{n, {}, {}, {}};
    std::mt19937 random{uint32_t(n)};
    const int s = std::min(Samples, n);
    for (int j = 0; j < s; ++j) {
        p.fresh.push_back(n + j);
        p.read.push_back(int(random() % uint32_t(n)));
    }
    std::vector<int> all(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        all[size_t(i)] = i;
    std::shuffle(all.begin(), all.end(), random);
    p.renamed.assign(all.begin(), all.begin() + s);
    return p;
}

using Times = std::map<std::string, double>; // per operation, seconds

// The median of the single operations' times: other work on the machine
// shows in the mean, not in the median.
class Sampler {
public:
    template <class F>
    void Time(F&& f)
    {
        const auto t0 = Clock::now();
        f();
        times_.push_back(Seconds(t0));
    }
    double Median()
    {
        std::sort(times_.begin(), times_.end());
        const double m = times_.empty() ? 0 : times_[times_.size() / 2];
        times_.clear();
        return m;
    }

private:
    std::vector<double> times_;
};

// (b) SQLite: one table, one autocommit statement per operation.
Times RunSqlite(const std::string& dir, const Plan& p, const std::vector<std::string>& data)
{
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/bench.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE t(k TEXT PRIMARY KEY COLLATE NOCASE, v BLOB);", nullptr,
                 nullptr, nullptr);
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    };
    sqlite3_stmt* ins = prepare("INSERT INTO t(k, v) VALUES(?, ?)");
    sqlite3_stmt* sel = prepare("SELECT v FROM t WHERE k = ?");
    sqlite3_stmt* ren = prepare("UPDATE t SET k = ? WHERE k = ?");
    sqlite3_stmt* del = prepare("DELETE FROM t WHERE k = ?");
    auto run = [](sqlite3_stmt* s) {
        while (sqlite3_step(s) == SQLITE_ROW)
            (void)sqlite3_column_blob(s, 0);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    };
    auto insert = [&](int i) {
        const std::string k = Name(i);
        sqlite3_bind_text(ins, 1, k.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(ins, 2, data[size_t(i)].data(), EntrySize, SQLITE_STATIC);
        run(ins);
    };
    for (int i = 0; i < p.n; ++i)
        insert(i);
    Times t;
    Sampler sample;
    for (int i : p.fresh)
        sample.Time([&] { insert(i); });
    t["write"] = sample.Median();
    // First reads of each entry, then the same entries again, as (a) does.
    for (const char* pass : {"read, new entry", "read"}) {
        for (int i : p.read) {
            sample.Time([&] {
                const std::string k = Name(i);
                sqlite3_bind_text(sel, 1, k.c_str(), -1, SQLITE_TRANSIENT);
                run(sel);
            });
        }
        t[pass] = sample.Median();
    }
    t["read, no cache"] = t["read, new entry"];
    for (int i : p.renamed) {
        sample.Time([&] {
            const std::string k = Name(i), nk = NewName(i);
            sqlite3_bind_text(ren, 1, nk.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ren, 2, k.c_str(), -1, SQLITE_TRANSIENT);
            run(ren);
        });
    }
    t["rename"] = sample.Median();
    for (int i : p.renamed) {
        sample.Time([&] {
            const std::string k = NewName(i);
            sqlite3_bind_text(del, 1, k.c_str(), -1, SQLITE_TRANSIENT);
            run(del);
        });
    }
    t["delete"] = sample.Median();
    for (sqlite3_stmt* s : {ins, sel, ren, del})
        sqlite3_finalize(s);
    sqlite3_close(db);
    return t;
}

// (c) the floor: the file and compression work the format asks of each
// operation of (a), no less and no more, without the lock and the syncs. The
// database file is opened, the root offset read from the header and the top
// folder's record offset from the root block; each folder record on the key
// is read with its size prefix (one read of up to a page, the rest in a
// second) and inflated whole in one call, as the store inflates (libdeflate,
// whole buffer at once), so that its adler32 is verified: a name's record
// offset is picked by the name's position in the list, and only the whole
// stream vouches for that position. The name is found without regard to
// case in one scan that counts the lines before it, with no index built;
// then the file is closed. A read also reads and inflates the entry's record. A
// write, rename or delete changes the names, deflates the entry (write),
// "Bench" and the top folder with their offsets, and writes each record
// with pwrite to a scratch file of the floor's own; a delete reads the size
// prefix of the block it gives back. Deflates go through zlib with the
// store's parameters, on a stream set up once and reset between uses, as the
// store keeps its own.
class Floor {
public:
    explicit Floor(const std::string& scratch) : scratchName_(scratch)
    {
        deflateInit2(&deflate_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
        inflateInit2(&inflate_, 15);
        decompressor_ = libdeflate_alloc_decompressor();
        scratch_ = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~Floor()
    {
        deflateEnd(&deflate_);
        inflateEnd(&inflate_);
        libdeflate_free_decompressor(decompressor_);
        ::close(scratch_);
        ::unlink(scratchName_.c_str());
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // A record read: its head, stored bytes and offsets.
    struct Record {
        std::vector<unsigned char> raw; // the payload
        int32_t offset = -1;
        int32_t Stored() const { return GetInt(raw.data() + 4); }
        int32_t Uncompressed() const { return GetInt(raw.data() + 8); }
        const unsigned char* Data() const { return raw.data() + 12; }
        const unsigned char* Offsets() const { return Data() + Stored(); }
        int32_t OffsetOf(int i) const { return GetInt(Offsets() + 4 * i); }
    };

    // One operation from the open to the close; false when the file is not
    // as the format lays it out. With stopAtName, the lookups inflate only
    // up to the name, unverified.
    bool Lookup(const std::string& file, const std::string& name, bool stopAtName = false)
    {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        unsigned char raw[8];
        if (!(Pread(raw, 8, 38) && Pread(raw + 4, 4, GetInt(raw)) && ReadRecord(GetInt(raw + 4), top_)))
            return false;
        const int at = Names(top_, topText_, Folder, stopAtName);
        if (at < 0 || !ReadRecord(top_.OffsetOf(at), folder_))
            return false;
        index_ = Names(folder_, folderText_, name, stopAtName);
        return index_ >= 0 || (index_ == -1 && !stopAtName);
    }
    void Close() { ::close(fd_); }

    // The looked-up entry's record, read and inflated.
    bool ReadEntry()
    {
        if (index_ < 0 || !ReadRecord(folder_.OffsetOf(index_), entry_))
            return false;
        return Inflate(entry_, entryText_, {}, false) == EntrySize;
    }
    // The last entry read, inflated again.
    void InflateEntry() { Inflate(entry_, entryText_, {}, false); }
    // The size prefix of the looked-up entry's block, as a release reads it.
    bool ReadPrefix()
    {
        unsigned char raw[4];
        return index_ >= 0 && Pread(raw, 4, folder_.OffsetOf(index_) - 4);
    }
    // The entry's record, deflated and written.
    void WriteEntry(const std::string& data)
    {
        std::string_view none;
        WriteRecord(2, data.data(), data.size(), none, 0);
    }
    // "Bench" with name added (renamed to newName, or deleted), then the top
    // folder, deflated and written.
    void WriteFolders(const std::string& name, const std::string* newName)
    {
        std::string& text = folderText_; // with its NUL
        std::string offsets(reinterpret_cast<const char*>(folder_.Offsets()),
                            folder_.raw.size() - 12 - size_t(folder_.Stored()));
        if (index_ < 0) {
            text.insert(text.size() - 1, name + "\r\n");
            offsets.append(4, '\xff');
        } else if (newName) {
            text.replace(lineStart_, name.size(), *newName);
        } else {
            text.erase(lineStart_, name.size() + 2);
            offsets.erase(4 * size_t(index_), 4);
        }
        WriteRecord(1, text.data(), text.size(), offsets, 8192);
        WriteRecord(1, topText_.data(), topText_.size(), {reinterpret_cast<const char*>(top_.Offsets()), 4},
                    8192 + deflated_.size());
    }

private:
    static int32_t GetInt(const unsigned char* p) { return core::GetInt32(p); }

    bool Pread(void* to, size_t n, int64_t at) { return ::pread(fd_, to, n, off_t(at)) == ssize_t(n); }

    // The block at offset: one read of up to a page with its prefix, then
    // the rest of the payload.
    bool ReadRecord(int32_t offset, Record& r)
    {
        r.offset = offset;
        r.raw.resize(4096);
        const ssize_t got = ::pread(fd_, r.raw.data(), 4096, off_t(offset) - 4);
        if (got < 16)
            return false;
        const size_t payload = size_t(GetInt(r.raw.data())) - 4;
        std::memmove(r.raw.data(), r.raw.data() + 4, std::min(size_t(got) - 4, payload));
        const size_t have = std::min(size_t(got) - 4, payload);
        r.raw.resize(payload);
        return have == payload || Pread(r.raw.data() + have, payload - have, int64_t(offset) + int64_t(have));
    }

    // The record's text, inflated whole (verified) or up to name; its length.
    int64_t Inflate(const Record& r, std::string& out, std::string_view name, bool stopAtName)
    {
        out.resize(size_t(r.Uncompressed()));
        if (!stopAtName) {
            size_t produced = 0;
            return libdeflate_zlib_decompress(decompressor_, r.Data(), size_t(r.Stored()), out.data(), out.size(),
                                              &produced) == LIBDEFLATE_SUCCESS
                ? int64_t(produced)
                : -1;
        }
        inflate_.next_in = const_cast<Bytef*>(r.Data());
        inflate_.avail_in = uInt(r.Stored());
        inflate_.next_out = reinterpret_cast<Bytef*>(out.data());
        int rc = Z_OK;
        {
            const std::string line = "\r\n" + std::string(name) + "\r\n";
            size_t searched = 0;
            for (;;) {
                const size_t done = size_t(inflate_.next_out - reinterpret_cast<Bytef*>(out.data()));
                inflate_.avail_out = uInt(std::min<size_t>(4096, out.size() - done));
                rc = inflate(&inflate_, Z_NO_FLUSH);
                const size_t now = size_t(inflate_.next_out - reinterpret_cast<Bytef*>(out.data()));
                if (searched == 0 && now >= name.size() + 2 &&
                    out.compare(0, name.size() + 2, std::string(name) + "\r\n") == 0)
                    break;
                const size_t from = searched >= line.size() ? searched - line.size() : 0;
                if (std::string_view(out.data(), now).find(line, from) != std::string_view::npos)
                    break;
                searched = now;
                if (rc != Z_OK || now >= out.size())
                    break;
            }
            rc = Z_STREAM_END;
        }
        const int64_t produced = inflate_.next_out - reinterpret_cast<Bytef*>(out.data());
        inflateReset(&inflate_);
        return rc == Z_STREAM_END ? produced : -1;
    }

    // The folder's names inflated into text; the index of name, -1 when it
    // is not there, -2 for a record that is no folder or does not inflate.
    int Names(const Record& r, std::string& text, std::string_view name, bool stopAtName)
    {
        if (r.raw[0] != 1 || Inflate(r, text, name, stopAtName) < 0)
            return -2;
        // Without regard to case, as the format asks: the store's own scan
        // of the names as read, which builds no index.
        return core::FindInText(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                reinterpret_cast<const unsigned char*>(name.data()), name.size(), &lineStart_);
    }

    // A record of the store's layout: head, deflated bytes, offsets.
    void WriteRecord(unsigned char type, const char* bytes, size_t n, std::string_view offsets, size_t at)
    {
        deflated_.resize(16 + size_t(double(n) * 1.2 + 16) + offsets.size());
        deflate_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        deflate_.avail_in = uInt(n);
        deflate_.next_out = reinterpret_cast<Bytef*>(deflated_.data() + 16);
        deflate_.avail_out = uInt(deflated_.size() - 16 - offsets.size());
        deflate(&deflate_, Z_FINISH);
        const size_t stored = size_t(deflate_.next_out - reinterpret_cast<Bytef*>(deflated_.data() + 16));
        deflateReset(&deflate_);
        core::PutInt32(deflated_.data(), int32_t(16 + stored + offsets.size()));
        deflated_[4] = type;
        deflated_[5] = deflated_[6] = 0;
        deflated_[7] = 1;
        core::PutInt32(deflated_.data() + 8, int32_t(stored));
        core::PutInt32(deflated_.data() + 12, int32_t(n));
        std::memcpy(deflated_.data() + 16 + stored, offsets.data(), offsets.size());
        deflated_.resize(16 + stored + offsets.size());
        (void)!::pwrite(scratch_, deflated_.data(), deflated_.size(), off_t(at));
    }

    std::string scratchName_;
    int scratch_ = -1;
    int fd_ = -1;
    z_stream deflate_{};
    z_stream inflate_{};
    libdeflate_decompressor* decompressor_ = nullptr;
    Record top_, folder_, entry_;
    std::string topText_, folderText_, entryText_;
    std::vector<unsigned char> deflated_;
    int index_ = -1;
    size_t lineStart_ = 0;
};

struct Results {
    Times path, synced, floor;
    double entryInflate = 0; // the inflate of the entry alone
    double stopAtName = 0;   // the read floor with lookups that stop at the name
    bool floorFailed = false;
};

// (a), (a) with syncs and (c), one operation of each in turn, so that other
// work on the machine weighs on all three alike.
Results RunInterleaved(const std::string& dir, const std::string& plain, const std::string& synced, const Plan& p,
                       const std::vector<std::string>& data)
{
    Floor c(dir + "/floor.scratch");
    std::vector<double> ta, ts, tc;
    Results r;
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        const double m = v.empty() ? 0 : v[v.size() / 2];
        v.clear();
        return m;
    };
    auto timed = [](auto&& f) {
        const auto t0 = Clock::now();
        f();
        return Seconds(t0);
    };
    auto both = [&](auto&& op) {
        core::TFileManager::SetSyncs(false);
        ta.push_back(timed([&] { op(plain); }));
        core::TFileManager::SetSyncs(true);
        ts.push_back(timed([&] { op(synced); }));
    };
    auto finish = [&](const char* name) {
        r.path[name] = median(ta);
        r.synced[name] = median(ts);
        r.floor[name] = median(tc);
    };
    // The floor runs first, on the file as (a) found it.
    auto atFloor = [&](auto&& op) {
        bool ok = false;
        tc.push_back(timed([&] {
            ok = op();
            c.Close();
        }));
        r.floorFailed = r.floorFailed || !ok;
    };
    for (int i : p.fresh) {
        atFloor([&] {
            if (!c.Lookup(plain, Name(i)))
                return false;
            c.WriteEntry(data[size_t(i)]);
            c.WriteFolders(Name(i), nullptr);
            return true;
        });
        both([&](const std::string& file) {
            core::TDataBuf buf(data[size_t(i)].data(), EntrySize);
            core::WriteDbEntry(Key(Name(i)), &buf, file);
        });
    }
    finish("write");
    auto read = [&](int i) {
        return [&, i](const std::string& file) {
            core::TDataBuf buf;
            core::ReadDbEntry(Key(Name(i)), buf, file);
            if (buf.StoredLength() != EntrySize)
                std::fprintf(stderr, "read of %s failed\n", Name(i).c_str());
        };
    };
    auto readFloor = [&](int i, bool stopAtName) {
        atFloor([&] { return c.Lookup(plain, Name(i), stopAtName) && c.ReadEntry(); });
    };
    // Without the folder cache: every read inflates the folder anew.
    core::SetFolderCache(false);
    for (int i : p.read) {
        readFloor(i, false);
        both(read(i));
    }
    finish("read, no cache");
    for (int i : p.read)
        readFloor(i, true);
    r.stopAtName = median(tc);
    // A folder read before: the writes above are older than the cache's
    // margin for telling changes apart, and each file was read once. The
    // first pass reads each entry for the first time, the second again.
    core::SetFolderCache(true);
    ::usleep(200000);
    read(0)(plain);
    read(0)(synced);
    std::vector<double> te;
    for (const char* pass : {"read, new entry", "read"}) {
        for (int i : p.read) {
            readFloor(i, false);
            both(read(i));
            te.push_back(timed([&] { c.InflateEntry(); }));
        }
        finish(pass);
    }
    r.entryInflate = median(te);
    for (int i : p.renamed) {
        atFloor([&] {
            if (!c.Lookup(plain, Name(i)))
                return false;
            const std::string renamed = NewName(i);
            c.WriteFolders(Name(i), &renamed);
            return true;
        });
        both([&](const std::string& file) { core::RenameDbEntry(Key(Name(i)), NewName(i), file); });
    }
    finish("rename");
    for (int i : p.renamed) {
        atFloor([&] {
            if (!(c.Lookup(plain, NewName(i)) && c.ReadPrefix()))
                return false;
            c.WriteFolders(NewName(i), nullptr);
            return true;
        });
        both([&](const std::string& file) { core::WriteDbEntry(Key(NewName(i)), nullptr, file); });
    }
    finish("delete");
    core::TFileManager::SetSyncs(true);
    return r;
}

// The deflated bytes the file must hold: every live entry and the folder.
int64_t Payload(const std::string& file)
{
    core::TFileManager manager(file);
    core::TFileManager::TOperation operation(manager);
    core::TFMindex top(manager, nullptr, "");
    core::TFMindex folder(manager, &top, Folder);
    int64_t bytes = top.StoredLengthOf(Folder);
    for (int i = 0; i < folder.Count(); ++i)
        bytes += folder.StoredLengthOf(folder.Name(i));
    return bytes;
}

// Writes entries 0 .. n - 1 one by one (no syncs: the sampled runs show them).
void Fill(const std::string& file, int n, const std::vector<std::string>& data)
{
    core::TFileManager::SetSyncs(false);
    for (int i = 0; i < n; ++i) {
        core::TDataBuf buf(data[size_t(i)].data(), EntrySize);
        core::WriteDbEntry(Key(Name(i)), &buf, file);
    }
}

// Half the entries deleted one by one, then written again one by one.
void Churn(const std::string& file, int n, const std::vector<std::string>& data)
{
    core::TFileManager::SetSyncs(false);
    for (int i = 0; i < n; i += 2)
        core::WriteDbEntry(Key(Name(i)), nullptr, file);
    for (int i = 0; i < n; i += 2) {
        core::TDataBuf buf(data[size_t(i)].data(), EntrySize);
        core::WriteDbEntry(Key(Name(i)), &buf, file);
    }
}

// All n entries read back in one folder walk, byte for byte.
bool ReadBack(const std::string& file, int n, const std::vector<std::string>& data)
{
    core::TFileManager manager(file);
    core::TFileManager::TOperation operation(manager);
    core::TFMindex top(manager, nullptr, "");
    core::TFMindex folder(manager, &top, Folder);
    for (int i = 0; i < n; ++i) {
        core::TDataBuf buf;
        if (!folder.ReadFolderEntry(Name(i), &buf) || buf.Bytes() != data[size_t(i)])
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    platform::SetBoxShower([](const platform::BoxRequest& r) {
        std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str());
        return platform::IDOK;
    });
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000, 30000};
    const char* base = std::getenv("LW_BENCH_DIR");
    std::string pattern = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
        "lw-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern.data()) ? pattern : std::string("/tmp");

    std::printf("%7s %-14s %10s %10s %10s %10s %10s %8s %8s\n", "N", "op", "path us", "+sync us", "sync us", "floor us",
                "sqlite us", "a/floor", "a/sqlite");
    std::vector<std::string> sizeLines;
    for (int n : sizes) {
        const Plan p = MakePlan(n);
        std::vector<std::string> data;
        for (int i = 0; i < n + Samples; ++i)
            data.push_back(Data(i));
        const std::string plain = dir + "/plain.dbc", synced = dir + "/synced.dbc";
        std::filesystem::remove(plain);
        Fill(plain, n, data);
        const bool stored = ReadBack(plain, n, data);
        const int64_t afterFill = FileSize(plain), payloadFill = Payload(plain);
        Churn(plain, n, data);
        const int64_t afterChurn = FileSize(plain), payloadChurn = Payload(plain);
        std::filesystem::copy_file(plain, synced, std::filesystem::copy_options::overwrite_existing);
        const Results run = RunInterleaved(dir, plain, synced, p, data);
        const Times& a = run.path;
        const Times& s = run.synced;
        const Times& c = run.floor;
        std::filesystem::remove(dir + "/bench.sqlite");
        const Times b = RunSqlite(dir, p, data);
        for (const char* op : Ops) {
            std::printf("%7d %-14s %10.1f %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", n, op, a.at(op) * 1e6,
                        s.at(op) * 1e6, (s.at(op) - a.at(op)) * 1e6, c.at(op) * 1e6, b.at(op) * 1e6,
                        a.at(op) / c.at(op), a.at(op) / b.at(op));
        }
        std::printf("%7d %-14s %10s %10s %10s %10.1f %10.1f %8s %8.2f\n", n, "entry inflate", "", "", "",
                    run.entryInflate * 1e6, b.at("read") * 1e6, "", run.entryInflate / b.at("read"));
        std::printf("%7d read lookups stopping at the name, unverified: %.1f us (floor, read whole: %.1f us)%s\n", n,
                    run.stopAtName * 1e6, c.at("read, no cache") * 1e6,
                    run.floorFailed ? "; the floor found the file not as laid out: its figures are void" : "");
        char line[320];
        std::snprintf(line, sizeof line,
                      "%7d  written one by one: file %.2f MB, deflated payload %.2f MB, ratio %.2f; half deleted "
                      "and written again: file %.2f MB, payload %.2f MB, ratio %.2f; all %d read back: %s",
                      n, double(afterFill) / 1e6, double(payloadFill) / 1e6, double(afterFill) / double(payloadFill),
                      double(afterChurn) / 1e6, double(payloadChurn) / 1e6, double(afterChurn) / double(payloadChurn),
                      n, stored ? "ok" : "FAILED");
        sizeLines.push_back(line);
        std::fflush(stdout);
        std::filesystem::remove(plain);
        std::filesystem::remove(synced);
    }
    std::printf("\n");
    for (const std::string& l : sizeLines)
        std::printf("%s\n", l.c_str());
    std::printf("(a) path interface without the syncs, +sync with them (two fdatasync per write); floor: the file\n"
                "and compression work the format asks of each operation, without lock and syncs, run in turn with\n"
                "(a): open the file, read the root offset and the root block, read each folder record on the key\n"
                "and inflate it whole in one call as the store does (libdeflate), checksum verified (only the\n"
                "whole stream vouches for the name's position, which picks its record offset), find the name (any\n"
                "case, one scan counting lines, no index), close; a read also reads and inflates the entry; a\n"
                "write, rename or delete deflates the entry (write), the folder and the top folder (zlib, store's\n"
                "parameters, stream reset, not set up anew) and writes them with pwrite to a scratch file (a\n"
                "delete also reads the size prefix of the block it frees). All three read rows have the same\n"
                "floor. sqlite: synchronous=OFF, one statement per operation. \"read\": the folder and the entry\n"
                "were read before (the store's cache, SQLite's pages); \"read, new entry\": the folder was read\n"
                "before, the entry not; \"read, no cache\": the cache switched off, as the first read of a folder\n"
                "in a process; \"entry inflate\": the entry's own inflate alone, the least a read of an entry not\n"
                "read before must do, against SQLite's whole lookup; \"lookups stopping at the name\": the read\n"
                "floor with folder inflates (zlib, 4 KB a step) that stop once the name came out, shown only\n"
                "(unverified, so not the target). Medians of %d sampled operations of each kind per N, in %s.\n",
                Samples, dir.c_str());
    std::printf("targets: a/floor <= 1.3 for every operation; read a/sqlite < 1\n");
    std::filesystem::remove_all(dir);
    return 0;
}
