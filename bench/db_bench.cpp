// The database store against its own floor (the zlib work each operation
// must do) and against SQLite, at N entries of 2 KB in one folder. For each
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
#include <filesystem>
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
#include "core/FolderCache.h"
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

// (c) the floor: exactly the deflate and inflate calls each operation of (a)
// must make with the store's parameters, on streams set up once and reset
// between uses as the store keeps its own, nothing else timed. A write,
// rename or delete rewrites "Bench" and the top folder, so it inflates both
// whole and deflates both; a read looks two names up, so its inflates stop
// at the first match, and then inflates the entry.
class Floor {
public:
    double seconds = 0;

    Floor()
    {
        deflateInit2(&deflate_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
        inflateInit2(&inflate_, 15);
    }
    ~Floor()
    {
        deflateEnd(&deflate_);
        inflateEnd(&inflate_);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    std::string Deflate(const std::string& raw)
    {
        std::string out(size_t(double(raw.size()) * 1.2 + 16), '\0');
        const auto t0 = Clock::now();
        deflate_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        deflate_.avail_in = uInt(raw.size());
        deflate_.next_out = reinterpret_cast<Bytef*>(out.data());
        deflate_.avail_out = uInt(out.size());
        deflate(&deflate_, Z_FINISH);
        const size_t produced = out.size() - deflate_.avail_out;
        deflateReset(&deflate_);
        seconds += Seconds(t0);
        out.resize(produced);
        return out;
    }

    void Inflate(const std::string& packed, size_t rawLength)
    {
        std::string out(rawLength + 1, '\0');
        const auto t0 = Clock::now();
        inflate_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        inflate_.avail_in = uInt(packed.size());
        inflate_.next_out = reinterpret_cast<Bytef*>(out.data());
        inflate_.avail_out = uInt(rawLength);
        inflate(&inflate_, Z_FINISH);
        inflateReset(&inflate_);
        seconds += Seconds(t0);
    }

    // Inflates a folder's names a piece at a time until the line "name"
    // has come out whole: a lookup needs no more of them.
    void InflateUntil(const std::string& packed, size_t rawLength, const std::string& name)
    {
        std::string out(rawLength + 1, '\0');
        const std::string line = "\r\n" + name + "\r\n";
        const auto t0 = Clock::now();
        inflate_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        inflate_.avail_in = uInt(packed.size());
        inflate_.next_out = reinterpret_cast<Bytef*>(out.data());
        size_t searched = 0;
        for (;;) {
            const size_t done = size_t(inflate_.next_out - reinterpret_cast<Bytef*>(out.data()));
            inflate_.avail_out = uInt(std::min<size_t>(4096, rawLength - done));
            const int rc = inflate(&inflate_, Z_NO_FLUSH);
            const size_t now = size_t(inflate_.next_out - reinterpret_cast<Bytef*>(out.data()));
            // The first name has no line end before it.
            if (searched == 0 && now >= name.size() + 2 && out.compare(0, name.size() + 2, name + "\r\n") == 0)
                break;
            const size_t from = searched >= line.size() ? searched - line.size() : 0;
            if (out.find(line, from) < now)
                break;
            searched = now;
            if (rc != Z_OK || now >= rawLength)
                break;
        }
        inflateReset(&inflate_);
        seconds += Seconds(t0);
    }

private:
    z_stream deflate_{};
    z_stream inflate_{};
};

std::string FolderText(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + "\r\n";
    return text + '\0';
}

// The zlib state of (c): the folder as the store holds it.
struct FloorState {
    Floor z;
    std::vector<std::string> names;
    std::string topText = FolderText({Folder});
    std::string folderText, packedTop, packedFolder, someEntry;

    explicit FloorState(int n, const std::string& entry)
    {
        for (int i = 0; i < n; ++i)
            names.push_back(Name(i));
        folderText = FolderText(names);
        packedTop = z.Deflate(topText);
        packedFolder = z.Deflate(folderText);
        someEntry = z.Deflate(entry);
    }
    void Walk()
    {
        z.Inflate(packedTop, topText.size());
        z.Inflate(packedFolder, folderText.size());
    }
    void Lookup(const std::string& name)
    {
        z.InflateUntil(packedTop, topText.size(), Folder);
        z.InflateUntil(packedFolder, folderText.size(), name);
    }
    void Save()
    {
        folderText = FolderText(names);
        packedFolder = z.Deflate(folderText);
        packedTop = z.Deflate(topText);
    }
    // The zlib time of one operation; f changes the names untimed.
    template <class F>
    double Time(F&& f)
    {
        z.seconds = 0;
        f();
        return z.seconds;
    }
};

struct Results {
    Times path, synced, floor;
    double entryInflate = 0; // the inflate of the entry alone
};

// (a), (a) with syncs and (c), one operation of each in turn, so that other
// work on the machine weighs on all three alike.
Results RunInterleaved(const std::string& plain, const std::string& synced, const Plan& p,
                       const std::vector<std::string>& data)
{
    FloorState c(p.n, data[0]);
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
    for (int i : p.fresh) {
        both([&](const std::string& file) {
            core::TDataBuf buf(data[size_t(i)].data(), EntrySize);
            core::WriteDbEntry(Key(Name(i)), &buf, file);
        });
        tc.push_back(c.Time([&] {
            c.Walk();
            c.z.Deflate(data[size_t(i)]);
            c.names.push_back(Name(i));
            c.Save();
        }));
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
    auto readFloor = [&](int i) {
        tc.push_back(c.Time([&] {
            c.Lookup(Name(i));
            c.z.Inflate(c.someEntry, EntrySize);
        }));
    };
    // Without the folder cache: every read inflates the folder anew.
    core::SetFolderCache(false);
    for (int i : p.read) {
        both(read(i));
        readFloor(i);
    }
    finish("read, no cache");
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
            both(read(i));
            readFloor(i);
            te.push_back(c.Time([&] { c.z.Inflate(c.someEntry, EntrySize); }));
        }
        finish(pass);
    }
    r.entryInflate = median(te);
    for (int i : p.renamed) {
        both([&](const std::string& file) { core::RenameDbEntry(Key(Name(i)), NewName(i), file); });
        tc.push_back(c.Time([&] {
            c.Walk();
            *std::find(c.names.begin(), c.names.end(), Name(i)) = NewName(i);
            c.Save();
        }));
    }
    finish("rename");
    for (int i : p.renamed) {
        both([&](const std::string& file) { core::WriteDbEntry(Key(NewName(i)), nullptr, file); });
        tc.push_back(c.Time([&] {
            c.Walk();
            c.names.erase(std::find(c.names.begin(), c.names.end(), NewName(i)));
            c.Save();
        }));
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
        const Results run = RunInterleaved(plain, synced, p, data);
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
    std::printf("(a) path interface without the syncs, +sync with them (two fdatasync per write), floor: the zlib\n"
                "work the format asks of each operation (streams reset, not set up anew; a lookup inflates\n"
                "only up to its name), run in turn with (a); sqlite: synchronous=OFF, one statement per\n"
                "operation. \"read\": the folder and the entry were read before (the store's cache, SQLite's\n"
                "pages); \"read, new entry\": the folder was read before, the entry not; \"read, no cache\":\n"
                "the cache switched off; \"entry inflate\": the entry's own inflate alone, the least a read\n"
                "of an entry not read before must do, against SQLite's whole lookup. Medians of %d sampled\n"
                "operations of each kind per N, in %s.\n",
                Samples, dir.c_str());
    std::printf("targets: a/floor <= 1.3 for every operation; read a/sqlite < 1 at 10,000 entries\n");
    std::filesystem::remove_all(dir);
    return 0;
}
