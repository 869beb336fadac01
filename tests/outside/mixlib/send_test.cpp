// mix_send and rnd_mouse against the files they leave in the Mix directory.
// Each case loads its own copy of mixlib.so from a fresh directory, so the
// library's Mix directory (MIXPATH, else where it was loaded from) is known.
#include "mixlib.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Drives the pool sender and the mouse-fed random pool from outside: a case lays out mix.cfg and a
// pool folder in a scratch directory, loads a copy of mixlib.so from there with dlopen, calls it
// through looked-up function pointers and then compares return codes with the files left behind.
// The directory and MIXPATH must be settled before a Lib is built, because the library fixes its
// Mix directory at load. Environment, resource limits and mapped libraries belong to the whole
// process, so cases that depend on them clear the variable first or work in a child process.
std::string ReadFile(const fs::path& p)
{
    // A file that can't be opened reads as an empty string, so a missing output shows up as a
    // failed comparison instead of an exception.
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    // Binary mode keeps the bytes exact, including the \r\n in kConfig. The stream closes on
    // return, so the library sees the complete file.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Wipes what an earlier run left, since an old out1.txt would shift the numbers the tests expect.
// The name must be unique to its caller: a second call with the same name deletes the first one's
// files.
fs::path FreshDir(const std::string& name)
{
    const char* t = std::getenv("LW_TEST_TMP");
    // Outside ctest, the test's own folder in the build tree, as ctest gives it.
    const fs::path dir = fs::path(t != nullptr ? t : LW_BINARY_DIR "/test-tmp/mixlib_send") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// One loaded copy of the library.
class Lib {
public:
    // The copy gives the library its own path and file, so the loader treats it as a separate
    // object with its own static state. A second copy in the same directory needs another file
    // name, or it would overwrite the one still mapped. A failed load is recorded with the
    // non-fatal ADD_FAILURE, as fatal assertions can't be used in a constructor; send and mouse
    // are then null.
    explicit Lib(const fs::path& dir, const std::string& file = "mixlib.so")
    {
        const fs::path so = dir / file;
        fs::copy_file(MIXLIB_SO, so, fs::copy_options::overwrite_existing);
        handle_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr)
            ADD_FAILURE() << dlerror();
        send = reinterpret_cast<mix_send_fn>(Sym("mix_send"));
        mouse = reinterpret_cast<rnd_mouse_fn>(Sym("rnd_mouse"));
    }
    ~Lib() { Close(); }
    // Clearing the handle makes a repeated call harmless, so the destructor may follow an explicit
    // Close. The function pointers are not cleared and must not be called afterwards.
    void Close()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
        handle_ = nullptr;
    }
    // Gives null both when the load failed and when the library has no such symbol.
    void* Sym(const char* name) { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }
    mix_send_fn send = nullptr;
    rnd_mouse_fn mouse = nullptr;

private:
    void* handle_ = nullptr;
};

class MixSend : public testing::Test {
protected:
    // A MIXPATH inherited from the caller's environment would send the library to another
    // directory than the one the test fills.
    void SetUp() override { unsetenv("MIXPATH"); }
    // Also exercises the config reader: a comment line, \r\n line ends and a last line with no
    // line end at all.
    static constexpr const char* kConfig =
        "###### Client Config ######\r\nSENDMAIL outfile\r\nERRLOG errlog\r\nREMAIL n";
};

// The hop is the only part that varies, so the content of an out file tells which pool mail it
// came from.
std::string Mail(const std::string& hop)
{
    return "From: nobody\nTo: " + hop + "\n\n::\nRemailer-Type: Mixmaster\n\n-----BEGIN REMAILER MESSAGE-----\n";
}

TEST_F(MixSend, CopiesEveryPoolMailInNameOrderToNewOutFiles)
{
    const fs::path dir = FreshDir("order");
    WriteFile(dir / "mix.cfg", kConfig);
    fs::create_directories(dir / "pool");
    WriteFile(dir / "pool" / "m2b", Mail("b@x"));
    WriteFile(dir / "pool" / "m1a", Mail("a@x"));
    WriteFile(dir / "pool" / "m10", Mail("ten@x"));
    // Taking 1 and 3 leaves gaps, which shows that numbering uses the first free number and
    // doesn't just continue after the highest.
    WriteFile(dir / "pool" / "out1.txt", "older one");
    WriteFile(dir / "pool" / "out3.txt", "older three");
    WriteFile(dir / "pool" / "p77", "partial");
    // The link's target is a regular file, so a check that followed links would wrongly take mlink
    // for a mail.
    WriteFile(dir / "elsewhere", "not in the pool");
    fs::create_symlink(dir / "elsewhere", dir / "pool" / "mlink");
    fs::create_directories(dir / "pool" / "mdir");

    Lib lib(dir);
    ASSERT_NE(lib.send, nullptr);
    EXPECT_EQ(lib.send(), MIX_SEND_OK);
    // strcmp order: "m10" < "m1a" < "m2b"; numbers 2, 4, 5 were free.
    EXPECT_EQ(ReadFile(dir / "pool" / "out2.txt"), Mail("ten@x"));
    EXPECT_EQ(ReadFile(dir / "pool" / "out4.txt"), Mail("a@x"));
    EXPECT_EQ(ReadFile(dir / "pool" / "out5.txt"), Mail("b@x"));
    EXPECT_EQ(ReadFile(dir / "pool" / "out1.txt"), "older one");
    EXPECT_EQ(ReadFile(dir / "pool" / "out3.txt"), "older three");
    for (const char* gone : {"m2b", "m1a", "m10"})
        EXPECT_FALSE(fs::exists(dir / "pool" / gone)) << gone;
    EXPECT_TRUE(fs::exists(dir / "pool" / "p77"));
    EXPECT_TRUE(fs::is_symlink(dir / "pool" / "mlink")) << "links are not pool mails";
    EXPECT_TRUE(fs::is_directory(dir / "pool" / "mdir"));
    // Three mails fill 2, 4 and 5; a sixth file would mean that something else in the pool was
    // sent too.
    EXPECT_FALSE(fs::exists(dir / "pool" / "out6.txt"));
    for (const char* out : {"out2.txt", "out4.txt", "out5.txt"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir / "pool" / out).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << out;
    }
    // p77, mlink and mdir are still there, so empty here means holding no mail to send.
    EXPECT_EQ(lib.send(), MIX_SEND_OK) << "an empty pool is fine";
    EXPECT_FALSE(fs::exists(dir / "errlog"));
}

TEST_F(MixSend, NamesStayUniquePastTenThousand)
{
    const fs::path dir = FreshDir("many");
    WriteFile(dir / "mix.cfg", kConfig);
    fs::create_directories(dir / "pool");
    // Each temporary stream creates an empty file and closes it at once, which makes out1.txt to
    // out10000.txt all taken.
    for (int i = 1; i <= 10000; ++i)
        std::ofstream(dir / "pool" / ("out" + std::to_string(i) + ".txt"));
    WriteFile(dir / "pool" / "mlast", Mail("z@x"));
    Lib lib(dir);
    EXPECT_EQ(lib.send(), MIX_SEND_OK);
    EXPECT_EQ(ReadFile(dir / "pool" / "out10001.txt"), Mail("z@x"));
    // Still zero bytes, so the last taken name was not reused for the mail.
    EXPECT_EQ(fs::file_size(dir / "pool" / "out10000.txt"), 0u);
}

struct ConfigCase {
    // Used both for the scratch directory and as the gtest case name, so it may hold only letters,
    // digits and underscores.
    const char* name;
    const char* config; // nullptr: no mix.cfg
    // True for the configs with an ERRLOG line; without one, no errlog file may appear.
    bool logged;
};

class MixSendConfig : public MixSend, public testing::WithParamInterface<ConfigCase> {};

TEST_P(MixSendConfig, OnlyOutfileIsSupported)
{
    const fs::path dir = FreshDir(std::string("cfg_") + GetParam().name);
    if (GetParam().config != nullptr)
        WriteFile(dir / "mix.cfg", GetParam().config);
    fs::create_directories(dir / "pool");
    WriteFile(dir / "pool" / "m1", Mail("a@x"));
    Lib lib(dir);
    // Refusal must come before the pool is touched: the mail stays as it was and no out file is
    // created.
    EXPECT_EQ(lib.send(), MIX_SEND_NOTSUP);
    EXPECT_EQ(ReadFile(dir / "pool" / "m1"), Mail("a@x"));
    EXPECT_FALSE(fs::exists(dir / "pool" / "out1.txt"));
    EXPECT_EQ(fs::exists(dir / "errlog"), GetParam().logged);
    if (GetParam().logged) {
        EXPECT_NE(ReadFile(dir / "errlog").find("SENDMAIL"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MixSendConfig,
                         testing::Values(ConfigCase{"sendmail_program",
                                                    "SENDMAIL /usr/lib/sendmail -t\nERRLOG errlog\n", true},
                                         ConfigCase{"no_sendmail_line", "# nothing\nERRLOG errlog\n", true},
                                         ConfigCase{"no_errlog", "SENDMAIL /usr/sbin/sendmail -t\n", false},
                                         ConfigCase{"no_mix_cfg", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MixSend, NoPoolFolderIsNothingToSend)
{
    const fs::path dir = FreshDir("nopool");
    // With a valid config in place, the absent pool folder is the only thing left that could make
    // the call fail.
    WriteFile(dir / "mix.cfg", kConfig);
    Lib lib(dir);
    EXPECT_EQ(lib.send(), MIX_SEND_OK);
}

TEST_F(MixSend, FailedCopyKeepsThePoolMailAndLeavesNoPartOutFile)
{
    const fs::path dir = FreshDir("fail");
    WriteFile(dir / "mix.cfg", kConfig);
    fs::create_directories(dir / "pool");
    // Four times the limit set in the child, so the copy breaks off partway and not at its start.
    const std::string big(4000, 'x');
    WriteFile(dir / "pool" / "m1", big);
    Lib lib(dir);
    ASSERT_NE(lib.send, nullptr);
    // A child that may write only 1,000 bytes per file: the copy must fail.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ kills the process. Ignored, it lets the write past the limit fail
        // with an error that the library can handle and report.
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lim = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit carries the verdict to the parent without running destructors or exit handlers, so
        // the child neither unloads the library nor flushes the test output it inherited.
        _exit(lib.send() == MIX_SEND_ERR ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(dir / "pool" / "m1"), big);
    EXPECT_FALSE(fs::exists(dir / "pool" / "out1.txt"));
    // The log is written under the same 1,000-byte limit, and its entry has to name the out file
    // that failed.
    EXPECT_NE(ReadFile(dir / "errlog").find("out1.txt"), std::string::npos) << ReadFile(dir / "errlog");
    // Without the limit the same mail goes out whole.
    EXPECT_EQ(lib.send(), MIX_SEND_OK);
    EXPECT_EQ(ReadFile(dir / "pool" / "out1.txt"), big);
    EXPECT_FALSE(fs::exists(dir / "pool" / "m1"));
}

TEST_F(MixSend, MixPathWinsOverTheLibraryFolder)
{
    // This folder gets neither mix.cfg nor a pool, so out1.txt can only appear if MIXPATH was
    // followed.
    const fs::path where = FreshDir("loaded_here");
    const fs::path mixdir = FreshDir("mixpath_dir");
    WriteFile(mixdir / "mix.cfg", kConfig);
    fs::create_directories(mixdir / "pool");
    WriteFile(mixdir / "pool" / "m1", Mail("a@x"));
    setenv("MIXPATH", mixdir.c_str(), 1);
    Lib lib(where);
    unsetenv("MIXPATH"); // decided at load, so this no longer matters
    EXPECT_EQ(lib.send(), MIX_SEND_OK);
    EXPECT_EQ(ReadFile(mixdir / "pool" / "out1.txt"), Mail("a@x"));
}

bool Mapped(const char* soname)
{
    // RTLD_NOLOAD returns a handle only for a library that is already mapped and never loads it. A
    // handle found this way adds a reference, which dlclose gives back so that the check changes
    // nothing.
    void* h = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr)
        dlclose(h);
    return h != nullptr;
}

// Loading the library and sending the pool must stay cheap: libcrypto comes in
// with the first call that needs it, RNP with the first OpenPGP call, and then
// both work.
TEST_F(MixSend, CryptoAndOpenPgpComeInOnlyAtTheirFirstCall)
{
    // Stops here if anything run earlier in this process left either library mapped, as the later
    // checks would then prove nothing.
    ASSERT_FALSE(Mapped("librnp.so.0") || Mapped("libcrypto.so.3")) << "this test needs a process without them";
    const fs::path dir = FreshDir("lazy");
    WriteFile(dir / "mix.cfg", kConfig);
    fs::create_directories(dir / "pool");
    WriteFile(dir / "pool" / "m1", Mail("a@x"));
    Lib lib(dir);
    ASSERT_EQ(lib.send(), MIX_SEND_OK);
    EXPECT_FALSE(Mapped("libcrypto.so.3")) << "loading and sending need no crypto";
    auto buf_new = reinterpret_cast<buf_new_fn>(lib.Sym("buf_new"));
    auto buf_appends = reinterpret_cast<buf_appends_fn>(lib.Sym("buf_appends"));
    auto buf_free = reinterpret_cast<buf_free_fn>(lib.Sym("buf_free"));
    auto encode = reinterpret_cast<encode_fn>(lib.Sym("encode"));
    auto pgp_encrypt = reinterpret_cast<pgp_encrypt_fn>(lib.Sym("pgp_encrypt"));
    auto pgp_decrypt = reinterpret_cast<pgp_decrypt_fn>(lib.Sym("pgp_decrypt"));
    ASSERT_TRUE(buf_new && buf_appends && buf_free && encode && pgp_encrypt && pgp_decrypt);
    BUFFER* data = buf_new();
    BUFFER* pass = buf_new();
    buf_appends(data, "plain text\n");
    buf_appends(pass, "pass phrase");
    // Encodes in place: the 11 bytes become 16 base64 characters with one "=". From here on pass
    // holds that text, and it serves as the pass phrase for both encrypting and decrypting.
    EXPECT_EQ(encode(pass, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pass->data), static_cast<size_t>(pass->length)), "cGFzcyBwaHJhc2U=");
    EXPECT_TRUE(Mapped("libcrypto.so.3"));
    EXPECT_FALSE(Mapped("librnp.so.0")) << "sending and the buffer functions need no OpenPGP";

    EXPECT_EQ(pgp_encrypt(PGP_MODE_CONV_TEXT, data, pass, nullptr, nullptr, nullptr, nullptr), MIX_OK);
    EXPECT_TRUE(Mapped("librnp.so.0"));
    // 27 is the length of the armour's opening line. The call has replaced the plain text in data
    // with the message, and pgp_decrypt below turns it back.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data->data), 27), "-----BEGIN PGP MESSAGE-----");
    EXPECT_EQ(pgp_decrypt(data, pass, nullptr, nullptr, nullptr), PGP_DEC_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data->data), static_cast<size_t>(data->length)), "plain text\n");
    buf_free(data);
    buf_free(pass);
    // kConfig names an error log, so its absence shows that none of these calls reported anything.
    EXPECT_FALSE(fs::exists(dir / "errlog"));
}

// A library that is missing or lacks a function fails only the calls that need
// it, each with its error code and a line in the error log; sending still works.
struct MissingCase {
    const char* name;
    const char* fake;   // the stand-in that takes the library's name
    const char* logged; // what the error log must name
};

class MissingLibrary : public MixSend, public testing::WithParamInterface<MissingCase> {};

// Runs in a fresh process (the death-test child): step numbers say what failed.
[[noreturn]] void CallsWithoutTheLibrary(const fs::path& dir, const std::string& fake)
{
    // Has to come before the Lib. The loader matches a requested name against libraries already
    // mapped, so a later request for this name finds the fake. The handle is deliberately kept
    // open to hold it there.
    if (dlopen((std::string(FAKE_DIR) + "/" + fake).c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
        std::_Exit(10);
    Lib lib(dir);
    auto buf_new = reinterpret_cast<buf_new_fn>(lib.Sym("buf_new"));
    auto buf_appends = reinterpret_cast<buf_appends_fn>(lib.Sym("buf_appends"));
    auto encode = reinterpret_cast<encode_fn>(lib.Sym("encode"));
    auto decode = reinterpret_cast<decode_fn>(lib.Sym("decode"));
    auto pgp_encrypt = reinterpret_cast<pgp_encrypt_fn>(lib.Sym("pgp_encrypt"));
    auto pgp_decrypt = reinterpret_cast<pgp_decrypt_fn>(lib.Sym("pgp_decrypt"));
    if (lib.send() != MIX_SEND_OK || !fs::exists(dir / "pool" / "out1.txt"))
        std::_Exit(11);
    BUFFER *data = buf_new(), *pass = buf_new(), *out = buf_new();
    buf_appends(data, "text");
    buf_appends(pass, "pass");
    // A prefix test: "libcrypto.so.3" gives true, "librnp.so.0" gives false.
    const bool crypto = fake.rfind("libcrypto", 0) == 0;
    // Fails when success and crypto agree: with the fake libcrypto encode must return an error,
    // with the fake librnp it must return 0. For example, a return of 0 with crypto true compares
    // true with true and exits with 12.
    if ((encode(data, 0) == 0) == crypto)
        std::_Exit(12);
    if ((decode(data, out) == 0) == crypto)
        std::_Exit(13);
    // The same rule turned round: -1 is required with the fake libcrypto and forbidden otherwise.
    if ((lib.mouse(MIX_WM_MOUSEMOVE, 0, 7) == -1) != crypto)
        std::_Exit(14);
    if (!crypto) {
        // A failed encryption must leave the caller's text exactly as it was, so the bytes are
        // kept for comparison.
        const std::string before(reinterpret_cast<char*>(data->data), static_cast<size_t>(data->length));
        if (pgp_encrypt(PGP_MODE_CONV_TEXT, data, pass, nullptr, nullptr, nullptr, nullptr) != PGP_ERR_FAIL)
            std::_Exit(15);
        if (std::string(reinterpret_cast<char*>(data->data), static_cast<size_t>(data->length)) != before)
            std::_Exit(16);
        BUFFER* armour = buf_new();
        buf_appends(armour, "-----BEGIN PGP MESSAGE-----\n\nhQEMA1234\n-----END PGP MESSAGE-----\n");
        if (pgp_decrypt(armour, pass, nullptr, nullptr, nullptr) != PGP_DEC_UNREADABLE)
            std::_Exit(17);
    }
    std::_Exit(0);
}

TEST_P(MissingLibrary, OnlyTheCallsThatNeedItFail)
{
    const fs::path dir = FreshDir(std::string("missing_") + GetParam().name);
    WriteFile(dir / "mix.cfg", kConfig);
    fs::create_directories(dir / "pool");
    WriteFile(dir / "pool" / "m1", Mail("a@x"));
    // The child starts afresh, without the real library mapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs the test binary again and repeats this body up to
    // here, FreshDir included, before making the call. The parent therefore reads the error log
    // only after the child has ended.
    EXPECT_EXIT(CallsWithoutTheLibrary(dir, GetParam().fake), testing::ExitedWithCode(0), "");
    EXPECT_NE(ReadFile(dir / "errlog").find(GetParam().logged), std::string::npos) << ReadFile(dir / "errlog");
}

// The expected log texts stop after the function prefix, so the cases don't depend on which
// function is found missing first.
INSTANTIATE_TEST_SUITE_P(Table, MissingLibrary,
                         testing::Values(MissingCase{"openpgp", "librnp.so.0", "librnp.so.0 has no rnp_"},
                                         MissingCase{"crypto", "libcrypto.so.3", "libcrypto.so.3 has no EVP_"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- rnd_mouse ---

int32_t Pos(int x, int y) { return y * 65536 + x; }

TEST(RndMouse, FillsToOneHundredAndKeepsThePoolFile)
{
    // These tests use no fixture, so they clear MIXPATH themselves.
    unsetenv("MIXPATH");
    const fs::path dir = FreshDir("rnd");
    Lib lib(dir);
    ASSERT_NE(lib.mouse, nullptr);
    EXPECT_EQ(lib.mouse(MIX_WM_MOUSEMOVE, 0, Pos(1, 1)), 0);
    // Repeats the position just sent; the result is the level that the following checks start
    // from.
    const int same = lib.mouse(MIX_WM_MOUSEMOVE, 0, Pos(1, 1));
    EXPECT_EQ(lib.mouse(0x201, 0, Pos(7, 7)), same) << "other messages feed nothing";
    int last = same, percent = same;
    int moves = 1;
    // x grows with every step, so no position equals the one before it. The bound of 2000 ends the
    // loop if the pool never fills, and the check for 100 then fails.
    for (int i = 2; percent < 100 && i < 2000; ++i, ++moves) {
        percent = lib.mouse(MIX_WM_MOUSEMOVE, 0, Pos(i, i % 300));
        EXPECT_GE(percent, last);
        last = percent;
    }
    EXPECT_EQ(percent, 100);
    EXPECT_GT(moves, 100) << "filled far too fast";
    EXPECT_EQ(lib.mouse(MIX_WM_MOUSEMOVE, 0, Pos(5000, 1)), 100);
    struct stat st {};
    // The library is still loaded here, so the file must come from the call that filled the pool
    // and not from unloading.
    ASSERT_EQ(stat((dir / "mixrand.bin").c_str(), &st), 0) << "saved once full";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir / "mixrand.bin.new"));

    // A later load finds the pool full.
    Lib again(dir, "mixlib-again.so");
    // Message 0 is not a mouse move, so the call only reports the level.
    EXPECT_EQ(again.mouse(0, 0, 0), 100);
}

TEST(RndMouse, UnloadSavesAndTheSameMovesGiveDifferentPools)
{
    unsetenv("MIXPATH");
    std::string files[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path dir = FreshDir("rnd_same" + std::to_string(run));
        {
            // The inner scope ends this copy's life before the file is read, as five moves are far
            // from filling the pool and only unloading saves it.
            Lib lib(dir);
            for (int i = 0; i < 5; ++i)
                lib.mouse(MIX_WM_MOUSEMOVE, 0, Pos(i, i));
        } // unloading writes the pool
        files[run] = ReadFile(dir / "mixrand.bin");
        ASSERT_EQ(files[run].size(), 68u);
        Lib again(dir, "mixlib-again.so");
        // Integer division: 500 / 256 gives 1, so the second load must report 1 percent.
        EXPECT_EQ(again.mouse(0, 0, 0), 5 * 100 / 256);
    }
    // Both runs made identical moves, so equal pools would mean that the moves alone decide the
    // content. The last 4 of the 68 bytes are left out of the comparison.
    EXPECT_NE(files[0].substr(0, 64), files[1].substr(0, 64)) << "the system's randomness is mixed in";
}

} // namespace
