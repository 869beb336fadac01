// gpg as the independent OpenPGP peer of the library's tests: a private
// GNUPGHOME inside LW_TEST_TMP holding the fixture keys.
#pragma once

#include "mixlib.h"

#include <string>
#include <vector>

namespace mixtest {

std::string Fixture(const std::string& name);
std::string TestTmp();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

struct Proc {
    int code = -1;
    std::string out, err;
};
// Runs a program without a shell; stdin is /dev/null.
Proc Run(const std::vector<std::string>& argv);

class Gpg {
public:
    // Makes the home and imports the fixture rings.
    static void Start();
    // Stops the home's agent.
    static void Stop();
    // gpg --batch ... with --status-file; status holds the status lines.
    static Proc Call(std::vector<std::string> args, std::string* status = nullptr);
    static std::string Dir();
    // OpenPGP tells a wrong pass phrase by two check bytes of the message
    // alone: in about one message of 65,536 a given wrong phrase gets past
    // them and the message then reads as damaged. True when gpg stops the
    // message in file at that check under wrongPhrase.
    static bool StopsAtTheCheck(const std::string& file, const std::string& wrongPhrase);
    // Runs encrypt (which writes a message to file; false: it failed) again
    // while gpg lets wrongPhrase past the check; true once it stops there.
    template <typename Encrypt>
    static bool DrawStopped(const std::string& file, const std::string& wrongPhrase, Encrypt encrypt)
    {
        for (int draw = 0; draw < 8; ++draw) {
            if (!encrypt())
                return false;
            if (StopsAtTheCheck(file, wrongPhrase))
                return true;
        }
        return false;
    }
};

// A library buffer that frees itself.
struct Buf {
    BUFFER* b = buf_new();
    Buf() = default;
    explicit Buf(const std::string& s) { set(s); }
    ~Buf() { buf_free(b); }
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    void set(const std::string& s)
    {
        buf_reset(b);
        buf_append(b, s.data(), static_cast<int32_t>(s.size()));
    }
    std::string str() const { return std::string(reinterpret_cast<char*>(b->data), static_cast<size_t>(b->length)); }
    operator BUFFER*() const { return b; }
};

} // namespace mixtest
