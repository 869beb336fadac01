// The writer of the crash tests: a fixed sequence of operations on three
// folders, the same in the child that is killed and in the test's model.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace dbcrash {

struct Op {
    std::string folder;
    std::string name;
    bool remove = false;
    std::string data; // 2-4 KB of text when written
};

inline uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline Op OpNumber(uint64_t i)
{
    const uint64_t x = Mix(i);
    Op op;
    op.folder = "Box " + std::to_string(x % 3);
    op.name = "Entry " + std::to_string((x >> 8) % 12);
    op.remove = (x >> 16) % 5 == 0;
    if (!op.remove) {
        static const char letters[] = "etaoinshrdlucmfwypvbgkjqxz     ETAOIN,.";
        op.data.resize(2048 + size_t((x >> 20) % 2048));
        uint64_t y = Mix(x);
        for (size_t k = 0; k < op.data.size(); ++k) {
            y = y * 6364136223846793005ull + 1442695040888963407ull;
            op.data[k] = (k % 72 == 71) ? '\n' : letters[(y >> 33) % (sizeof letters - 1)];
        }
    }
    return op;
}

// What the file holds after a run of operations: path "folder/name" to bytes.
using Model = std::map<std::string, std::string>;

inline void Apply(Model& model, const Op& op)
{
    const std::string path = op.folder + "/" + op.name;
    if (op.remove)
        model.erase(path);
    else
        model[path] = op.data;
}

} // namespace dbcrash
