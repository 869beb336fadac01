// The database store against SQLite and against its own floor, the zlib work
// each operation must do. For N entries of 2 KB in one folder: write all,
// read all, rename all, delete all. Prints figures; never fails on them.
//   lw_bench_db [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/FileMan.h"
#include "platform/MessageBox.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* Ops[] = {"write", "read", "rename", "delete"};
constexpr int EntrySize = 2048;

// results[N][impl][op] in seconds
std::map<int, std::map<std::string, std::map<std::string, double>>> results;

std::string Name(int i) { return "Entry " + std::to_string(100000 + i); }
std::string NewName(int i) { return "Renamed " + std::to_string(100000 + i); }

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

std::string ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lw-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
}

template <class F>
double Seconds(F&& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Report(benchmark::State& state, const std::string& impl, int n, const std::map<std::string, double>& t)
{
    double total = 0;
    for (const auto& [op, s] : t) {
        state.counters[op + "_s"] = s;
        total += s;
    }
    state.SetIterationTime(total);
    results[n][impl] = t;
}

// (a) the path interface.
void PathInterface(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        const std::string dir = ScratchDir();
        const std::string file = dir + "/bench.dbc";
        const std::string folder = std::string("Bench") + core::KeySeparator;
        std::vector<std::string> data;
        for (int i = 0; i < n; ++i)
            data.push_back(Data(i));
        std::map<std::string, double> t;
        t["write"] = Seconds([&] {
            for (int i = 0; i < n; ++i) {
                core::TDataBuf buf(data[size_t(i)].data(), EntrySize);
                core::WriteDbEntry(folder + Name(i), &buf, file);
            }
        });
        t["read"] = Seconds([&] {
            for (int i = 0; i < n; ++i) {
                core::TDataBuf buf;
                core::ReadDbEntry(folder + Name(i), buf, file);
                benchmark::DoNotOptimize(buf.Data());
            }
        });
        t["rename"] = Seconds([&] {
            for (int i = 0; i < n; ++i)
                core::RenameDbEntry(folder + Name(i), NewName(i), file);
        });
        t["delete"] = Seconds([&] {
            for (int i = 0; i < n; ++i)
                core::WriteDbEntry(folder + NewName(i), nullptr, file);
        });
        Report(state, "path", n, t);
        std::filesystem::remove_all(dir);
    }
}

// (b) SQLite: one table, one transaction (autocommit statement) per operation.
void Sqlite(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        const std::string dir = ScratchDir();
        sqlite3* db = nullptr;
        sqlite3_open((dir + "/bench.sqlite").c_str(), &db);
        // The store does not fsync either; compare like with like.
        sqlite3_exec(db, "PRAGMA synchronous=OFF; CREATE TABLE t(k TEXT PRIMARY KEY COLLATE NOCASE, v BLOB);",
                     nullptr, nullptr, nullptr);
        auto prepare = [&](const char* sql) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
            return s;
        };
        sqlite3_stmt* ins = prepare("INSERT INTO t(k, v) VALUES(?, ?)");
        sqlite3_stmt* sel = prepare("SELECT v FROM t WHERE k = ?");
        sqlite3_stmt* ren = prepare("UPDATE t SET k = ? WHERE k = ?");
        sqlite3_stmt* del = prepare("DELETE FROM t WHERE k = ?");
        std::vector<std::string> data;
        for (int i = 0; i < n; ++i)
            data.push_back(Data(i));
        auto run = [](sqlite3_stmt* s) {
            while (sqlite3_step(s) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_blob(s, 0));
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        };
        std::map<std::string, double> t;
        t["write"] = Seconds([&] {
            for (int i = 0; i < n; ++i) {
                const std::string k = Name(i);
                sqlite3_bind_text(ins, 1, k.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_blob(ins, 2, data[size_t(i)].data(), EntrySize, SQLITE_STATIC);
                run(ins);
            }
        });
        t["read"] = Seconds([&] {
            for (int i = 0; i < n; ++i) {
                const std::string k = Name(i);
                sqlite3_bind_text(sel, 1, k.c_str(), -1, SQLITE_TRANSIENT);
                run(sel);
            }
        });
        t["rename"] = Seconds([&] {
            for (int i = 0; i < n; ++i) {
                const std::string k = Name(i), nk = NewName(i);
                sqlite3_bind_text(ren, 1, nk.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ren, 2, k.c_str(), -1, SQLITE_TRANSIENT);
                run(ren);
            }
        });
        t["delete"] = Seconds([&] {
            for (int i = 0; i < n; ++i) {
                const std::string k = NewName(i);
                sqlite3_bind_text(del, 1, k.c_str(), -1, SQLITE_TRANSIENT);
                run(del);
            }
        });
        for (sqlite3_stmt* s : {ins, sel, ren, del})
            sqlite3_finalize(s);
        sqlite3_close(db);
        Report(state, "sqlite", n, t);
        std::filesystem::remove_all(dir);
    }
}

// (c) the floor: exactly the deflate and inflate calls each operation of (a)
// makes, with the store's parameters, and nothing else timed.
class ZlibFloor {
public:
    double seconds = 0;

    std::string Deflate(const std::string& raw)
    {
        std::string out(size_t(double(raw.size()) * 1.2 + 16), '\0');
        const auto t0 = Clock::now();
        z_stream zs{};
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        zs.avail_in = uInt(raw.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, Z_FINISH);
        deflateEnd(&zs);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        out.resize(out.size() - zs.avail_out);
        return out;
    }

    void Inflate(const std::string& packed, size_t rawLength)
    {
        std::string out(rawLength + 1, '\0');
        const auto t0 = Clock::now();
        z_stream zs{};
        inflateInit2(&zs, 15);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        zs.avail_in = uInt(packed.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(rawLength);
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(out.data());
    }
};

std::string FolderText(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + "\r\n";
    return text + '\0';
}

void Floor(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::map<std::string, double> t;
        std::vector<std::string> names;
        std::vector<std::string> packedEntries;
        const std::string topText = FolderText({"Bench"});
        std::string packedTop, packedFolder, folderText;
        ZlibFloor z;
        // Every walk inflates the top folder and "Bench"; every save deflates
        // "Bench" and then the top folder.
        auto walk = [&] {
            z.Inflate(packedTop, topText.size());
            z.Inflate(packedFolder, folderText.size());
        };
        auto save = [&] {
            folderText = FolderText(names);
            packedFolder = z.Deflate(folderText);
            packedTop = z.Deflate(topText);
        };
        for (int i = 0; i < n; ++i) {
            if (i > 0) // the first write finds an empty file
                walk();
            packedEntries.push_back(z.Deflate(Data(i)));
            names.push_back(Name(i));
            save();
        }
        t["write"] = z.seconds;
        z.seconds = 0;
        for (int i = 0; i < n; ++i) {
            walk();
            z.Inflate(packedEntries[size_t(i)], EntrySize);
        }
        t["read"] = z.seconds;
        z.seconds = 0;
        for (int i = 0; i < n; ++i) {
            walk();
            names[size_t(i)] = NewName(i);
            save();
        }
        t["rename"] = z.seconds;
        z.seconds = 0;
        for (int i = 0; i < n; ++i) {
            walk();
            names.erase(names.begin());
            save();
        }
        t["delete"] = z.seconds;
        Report(state, "floor", n, t);
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {100, 1000, 10000})
        b->Arg(n);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(PathInterface)->Apply(Sizes);
BENCHMARK(Sqlite)->Apply(Sizes);
BENCHMARK(Floor)->Apply(Sizes);

void PrintRatios()
{
    std::printf("\n%7s %-7s %12s %12s %12s %9s %9s\n", "N", "op", "path (s)", "sqlite (s)", "floor (s)", "a/b", "a/c");
    for (auto& [n, byImpl] : results) {
        for (const char* op : Ops) {
            auto get = [&](const char* impl) {
                auto it = byImpl.find(impl);
                return it == byImpl.end() ? -1.0 : it->second[op];
            };
            const double a = get("path"), b = get("sqlite"), c = get("floor");
            std::printf("%7d %-7s %12.4f %12.4f %12.4f %9.2f %9.2f\n", n, op, a, b, c, (a > 0 && b > 0) ? a / b : 0.0,
                        (a > 0 && c > 0) ? a / c : 0.0);
        }
    }
    std::printf("(a) path interface, (b) SQLite, synchronous=OFF, one transaction per operation, "
                "(c) the zlib work of (a) alone.\n");
}

} // namespace

int main(int argc, char** argv)
{
    platform::SetBoxShower([](const platform::BoxRequest& r) {
        std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str());
        return platform::IDOK;
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
