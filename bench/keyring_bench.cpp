// The PGP plug-in's key database over a ring of 10,000 keys against gpg
// listing the same ring. The ring is made once with RNP (Ed25519 keys with
// distinct short IDs) and kept in the build tree. Prints both medians and
// their ratio; checks that both count every key.
#include "core/Mixmaster.h"
#include "pgpplugin/Pgp.h"
#include "platform/MessageBox.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The exit status compares both counts with this number. A ring already in the cache is reused as
// it is, so after a change here the cached file has to go.
constexpr int kKeys = 10000;
// Odd, so that the median is a run that was really measured.
constexpr int kRuns = 5;

// Writes to a ".part" file and renames it at the end, so a ring under its final name is a complete
// one; main takes the file's mere existence as proof of that.
bool MakeRing(const std::string& path)
{
    rnp_ffi_t ffi = nullptr;
    if (rnp_ffi_create(&ffi, "GPG", "GPG") != RNP_SUCCESS)
        return false;
    std::set<std::string> shortIds;
    // The set's size ends the loop, not i: a repeated short ID costs one more pass, while i keeps
    // rising and the user IDs stay distinct.
    for (int i = 0; static_cast<int>(shortIds.size()) < kKeys; ++i) {
        rnp_key_handle_t key = nullptr;
        const std::string uid = "Bench " + std::to_string(i) + " <bench" + std::to_string(i) + "@example.org>";
        if (rnp_generate_key_ex(ffi, "EDDSA", nullptr, 0, 0, nullptr, nullptr, uid.c_str(), nullptr, &key) !=
            RNP_SUCCESS)
            return false;
        char* id = nullptr;
        rnp_key_get_keyid(key, &id);
        // The key ID is 16 hex digits and the short ID its last 8: "0123456789ABCDEF" gives
        // "89ABCDEF".
        const std::string shortId = std::string(id).substr(8);
        rnp_buffer_destroy(id);
        // A key whose short ID is taken leaves the ring again, both halves, or the saved file
        // would hold more than kKeys keys.
        if (!shortIds.insert(shortId).second)
            rnp_key_remove(key, RNP_KEY_REMOVE_PUBLIC | RNP_KEY_REMOVE_SECRET);
        rnp_key_handle_destroy(key);
    }
    rnp_output_t out = nullptr;
    const std::string temp = path + ".part";
    bool ok = rnp_output_to_path(&out, temp.c_str()) == RNP_SUCCESS &&
        rnp_save_keys(ffi, "GPG", out, RNP_LOAD_SAVE_PUBLIC_KEYS) == RNP_SUCCESS;
    // Closes the file before the rename below gives it its final name.
    rnp_output_destroy(out);
    rnp_ffi_destroy(ffi);
    return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// gpg's listing of the ring in a fresh home: the number of "pub" records.
int GpgCount(const std::string& ring, const std::string& home)
{
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // gpg warns about a home that others can enter.
    chmod(home.c_str(), 0700);
    const std::string command = "GNUPGHOME='" + home + "' gpg --batch --no-default-keyring --keyring '" + ring +
        "' --list-keys --with-colons 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return -1;
    int count = 0;
    char line[4096];
    // Searching backwards from position 0 can match only at the line's start, so this counts
    // primary keys and passes over "sub:" and "uid:" records.
    while (std::fgets(line, sizeof line, p) != nullptr)
        if (std::string(line).rfind("pub:", 0) == 0)
            ++count;
    pclose(p);
    // Stops the daemons gpg may have started for this home, since the next call deletes the folder
    // under them.
    std::system(("GNUPGHOME='" + home + "' gpgconf --kill all 2>/dev/null").c_str());
    return count;
}

} // namespace

int main()
{
    // The ring and gpg's home stay in the benchmark's own build folder.
    const std::string cache = std::string(LW_BENCH_BINARY_DIR) + "/keyring-cache";
    std::filesystem::create_directories(cache);
    const std::string ring = cache + "/ring10000.pgp";
    if (!std::filesystem::exists(ring)) {
        std::printf("making the ring of %d keys (once)...\n", kKeys);
        if (!MakeRing(ring)) {
            std::fprintf(stderr, "cannot make the ring\n");
            return 1;
        }
    }
    // RTLD_NOW resolves all symbols here, so a library that lacks one fails before the timing
    // starts.
    void* mix = dlopen(LW_MIXLIB_SO, RTLD_NOW | RTLD_LOCAL);
    void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (mix == nullptr || crypto == nullptr) {
        std::fprintf(stderr, "cannot load the libraries\n");
        return 1;
    }
    core::SetMixModule(mix);
    core::SetCryptoModule(crypto);
    // A message box would wait for a click; this one is logged and answered with OK.
    platform::SetBoxShower([](const platform::BoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.c_str());
        return platform::IDOK;
    });

    std::vector<double> ours, theirs;
    int ourCount = 0, gpgCount = 0;
    for (int run = 0; run <= kRuns; ++run) { // run 0 warms up
        auto start = std::chrono::steady_clock::now();
        {
            // The inner block destroys the database before the clock is read, so its clean-up is
            // timed with its loading.
            const pgpplugin::TPgpDb db(ring, "");
            ourCount = db.Count();
        }
        const double a = Seconds(start);
        start = std::chrono::steady_clock::now();
        gpgCount = GpgCount(ring, cache + "/gnupg");
        const double b = Seconds(start);
        if (run > 0) {
            ours.push_back(a);
            theirs.push_back(b);
        }
    }
    std::printf("keys: key database %d, gpg %d (expected %d)\n", ourCount, gpgCount, kKeys);
    std::printf("key database: %.3f s median of %d runs\n", Median(ours), kRuns);
    std::printf("gpg --list-keys: %.3f s median of %d runs\n", Median(theirs), kRuns);
    std::printf("ratio key database / gpg: %.4f\n", Median(ours) / Median(theirs));
    // Only the counts of the last run decide the exit status; the times never do.
    return ourCount == kKeys && gpgCount == kKeys ? 0 : 1;
}
