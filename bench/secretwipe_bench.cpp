// Cost of the wiping write path against an ordinary write of the same lines:
// both rewrite one entry in a file of other entries, with the syncs on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "platform/Names.h"

namespace {

// For an even count this is the upper of the two middle values: of 200 rounds, the 101st in order.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double Seconds(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string file = dir + "/secretwipe_bench.dbc";
    // Entries left by an interrupted run would change the size of the file being measured.
    std::remove(file.c_str());
    for (int i = 0; i < 500; ++i) {
        platform::TStringList lines("Line=" + std::to_string(i) + std::string(200, 'x') + "\r\n");
        // The literal is split after \xFF because a hex escape runs on over hex digits and would
        // swallow the E.
        core::WriteDbStrings("Entries\xFF"
                             "E" +
                                 std::to_string(i),
                             &lines, file);
    }
    const int rounds = 200;
    std::vector<double> plain, secret;
    for (int i = 0; i < rounds; ++i) {
        // The round number makes the text differ from the last round's, while both writes of one
        // round get the same lines.
        platform::TStringList lines("ProxyHost=h\r\nProxyPswd=p1:" + std::to_string(i) + "\r\nProxyUser=u\r\n");
        // Both writes use one key, so from the second write on each replaces an existing entry.
        plain.push_back(Seconds([&] { core::WriteDbStrings("Http Info", &lines, file); }));
        secret.push_back(Seconds([&] { core::WriteDbSecretStrings("Http Info", &lines, file); }));
    }
    std::printf("rewrite of one entry, %d rounds, median us: ordinary %.1f, wiping %.1f (x%.2f)\n", rounds,
                Median(plain) * 1e6, Median(secret) * 1e6, Median(secret) / Median(plain));
    std::remove(file.c_str());
    return 0;
}
