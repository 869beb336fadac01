// The child of the crash test: runs the operations from a given number on,
// and reports each one on standard output once its call has returned.
//   lw_db_writer FILE FIRST
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "dbcrash.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string file = argv[1];
    for (uint64_t i = std::strtoull(argv[2], nullptr, 10);; ++i) {
        const dbcrash::Op op = dbcrash::OpNumber(i);
        const std::string key = op.folder + core::KeySeparator + op.name;
        // Every third operation also overwrites the blocks it gives back.
        const auto write = i % 3 == 0 ? core::WriteDbSecretEntry : core::WriteDbEntry;
        int code = 0;
        if (op.remove) {
            code = write(key, nullptr, file);
        } else {
            core::TDataBuf buffer(op.data.data(), static_cast<int32_t>(op.data.size()));
            code = write(key, &buffer, file);
        }
        const std::string line = (code == 0 ? "done " : "failed ") + std::to_string(i) + "\n";
        if (::write(1, line.data(), line.size()) != ssize_t(line.size()) || code != 0)
            return 1;
    }
}
