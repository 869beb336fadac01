// A fresh scratch directory under the test's LW_TEST_TMP, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class ScratchDir {
public:
    ScratchDir()
    {
        const char* root = std::getenv("LW_TEST_TMP");
        std::filesystem::path base = root ? root : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "scratch-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern must be a writable string and not
        // a constant.
        path_ = ::mkdtemp(pattern.data());
    }
    // The overload with an error code is used because an exception thrown from a destructor would
    // end the program.
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
