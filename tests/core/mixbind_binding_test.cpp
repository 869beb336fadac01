// The Mixmaster library binding: the wrappers' fixed values without a module
// and without a name, the Mix directory, the buffer helpers over the real
// library, file reading and writing, and the runs of "mix" against a
// program that records what it was given.
#include "core/Mixmaster.h"

#include "core/TConsoleApp.h"
#include "mixbind/scratch.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPaths.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace core;
using mixbind::Exists;
using mixbind::ReadAll;
using mixbind::Scratch;
using mixbind::WriteAll;

namespace {

// Puts a module in place for one test and takes it away afterwards.
class ModuleScope {
public:
    // The member initialiser reads the current module before the body replaces it, so scopes nest:
    // an inner one puts back what the outer one had set. The handle is only borrowed and is not
    // closed here.
    explicit ModuleScope(void* handle) : previous_(MixModule()) { SetMixModule(handle); }
    ~ModuleScope() { SetMixModule(previous_); }

private:
    void* previous_;
};

// The static local opens the library on the first call and keeps the handle, or a null after a
// failure, for the whole run. RTLD_LOCAL keeps its names out of the global lookup, so they are
// reached through the handle.
void* RealLibrary()
{
    static void* handle = ::dlopen(MIXBIND_MIXLIB, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// This module exports just mix_send and rnd_mouse, neither of which the fallback table uses, so
// every row of that table meets a missing name here.
void* PartialLibrary()
{
    static void* handle = ::dlopen(MIXBIND_PARTIAL, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// ---- fallback table ------------------------------------------------------

struct FallbackRow {
    // Becomes part of the test's name, so it must be unique and hold nothing but letters, digits
    // and underscores.
    const char* name;
    // Widens each wrapper's result to long long, so that int and pointer results fit one table. It
    // runs inside the test, after the module for that case is set.
    std::function<long long()> call;
    long long noModule;
    long long noName;
};

// A buffer record of our own: the wrappers must not touch it when they fall back.
MixBuffer g_dummy{};

// The rows fall into two kinds: some wrappers give 0 in both cases, the others give -1 without a
// module but 0 when only the name is missing. buf_new is reduced to "not null", so its 0 stands
// for a null pointer.
std::vector<FallbackRow> FallbackRows()
{
    // The lambdas copy this pointer and run long after the function has returned, which works
    // because the record has static storage.
    MixBuffer* b = &g_dummy;
    return {
        {"buf_new", [] { return (long long)(MixBufNew() != nullptr); }, 0, 0},
        {"buf_free", [b] { return (long long)MixBufFree(b); }, 0, 0},
        {"buf_reset", [b] { return (long long)MixBufReset(b); }, 0, 0},
        {"buf_append", [b] { return (long long)MixBufAppend(b, "x", 1); }, 0, 0},
        {"buf_write", [b] { return (long long)MixBufWrite(b, stdout); }, 0, 0},
        {"pgp_mailenc", [b] { return (long long)MixPgpMailEnc(1, b, "s", b, "", ""); }, 0, 0},
        {"pgp_encrypt", [b] { return (long long)MixPgpEncrypt(20, b, b, nullptr, nullptr, "", nullptr); }, 0, 0},
        {"pgp_decrypt", [b] { return (long long)MixPgpDecrypt(b, b, nullptr, nullptr, nullptr); }, 0, 0},
        {"buf_clear", [b] { return (long long)MixBufClear(b); }, -1, 0},
        {"buf_appends", [b] { return (long long)MixBufAppendS(b, "x"); }, -1, 0},
        {"buf_appendc", [b] { return (long long)MixBufAppendC(b, 'x'); }, -1, 0},
        {"buf_appendi", [b] { return (long long)MixBufAppendI(b, 1); }, -1, 0},
        {"buf_appendl", [b] { return (long long)MixBufAppendL(b, 1); }, -1, 0},
        {"buf_cat", [b] { return (long long)MixBufCat(b, b); }, -1, 0},
        {"buf_rest", [b] { return (long long)MixBufRest(b, b); }, -1, 0},
        {"buf_set", [b] { return (long long)MixBufSet(b, b); }, -1, 0},
        {"buf_getline", [b] { return (long long)MixBufGetLine(b, b); }, -1, 0},
        {"buf_getheader", [b] { return (long long)MixBufGetHeader(b, b, b); }, -1, 0},
        {"decode", [b] { return (long long)MixDecode(b, b); }, -1, 0},
        {"encode", [b] { return (long long)MixEncode(b, 64); }, -1, 0},
        {"buf_move",
         [b] {
             // There is no result to compare, so the row returns a constant 0; what it checks is
             // that the call comes back and leaves the record alone.
             MixBufMove(b, b);
             return 0LL;
         },
         0, 0},
        {"BufAppendNewline", [b] { return (long long)BufAppendNewline(b); }, -1, 0},
        {"BufSetString", [b] { return (long long)BufSetString(b, "x"); }, -1, 0},
    };
}

class Fallback : public ::testing::TestWithParam<FallbackRow> {};

TEST_P(Fallback, WithoutModule)
{
    ModuleScope scope(nullptr);
    EXPECT_EQ(GetParam().call(), GetParam().noModule);
    EXPECT_EQ(g_dummy.data, nullptr);
    EXPECT_EQ(g_dummy.length, 0);
}

// The handle is asserted first because a null one would turn this into the case without a module,
// and the rows expecting 0 here but -1 there would fail for the wrong reason.
TEST_P(Fallback, ModuleWithoutTheName)
{
    ASSERT_NE(PartialLibrary(), nullptr) << ::dlerror();
    ModuleScope scope(PartialLibrary());
    EXPECT_EQ(GetParam().call(), GetParam().noName);
    EXPECT_EQ(g_dummy.data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Wrappers, Fallback, ::testing::ValuesIn(FallbackRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FallbackRndMouse, MinusOneWithoutModuleZeroWithoutName)
{
    {
        ModuleScope scope(nullptr);
        EXPECT_EQ(MixRndMouse(0x200, 0, 5), -1);
        EXPECT_EQ(MixSend(), 0);
    }
    // Only the two names of the partial module are there, and they are called.
    ModuleScope scope(PartialLibrary());
    // 3 * 65536 + 9 is 196617, and the partial library returns its low seven bits, 9, since 65536
    // is a multiple of 128. It does so only for message 0x200 and gives -5 otherwise, so a 9 shows
    // that both arguments arrived in their places.
    EXPECT_EQ(MixRndMouse(0x200, 0, 3 * 65536 + 9), 9);
    EXPECT_EQ(MixSend(), 42);
}

TEST(Availability, NeedsBothModules)
{
    // ModuleScope covers the Mixmaster module alone, so the crypto module is saved here and put
    // back by hand at the end.
    void* crypto = CryptoModule();
    ModuleScope scope(RealLibrary());
    SetCryptoModule(nullptr);
    EXPECT_FALSE(MixmasterAvailable());
    SetCryptoModule(LoadCryptoLibrary(""));
    ASSERT_NE(CryptoModule(), nullptr);
    EXPECT_TRUE(MixmasterAvailable());
    EXPECT_TRUE(HaveMixmaster());
    // Finding a known function shows that the handle really is the crypto library and not merely
    // some non-null value.
    EXPECT_NE(::dlsym(CryptoModule(), "SHA1"), nullptr);
    SetMixModule(nullptr);
    EXPECT_FALSE(HaveMixmaster());
    SetCryptoModule(crypto);
}

struct CryptoFoundRow {
    const char* name;
    const char* mixDirCopy; // a file named so in the Mix directory; null: none
    bool mixDirGiven;
    bool found;
};

class CryptoFound : public ::testing::TestWithParam<CryptoFoundRow> {};

// The system's copy lies beside the C library on this machine, so every
// row finds one; the Mix directory's copy counts by its name alone.
TEST_P(CryptoFound, WithoutOpeningIt)
{
    // The planted copy is plain text that could not be loaded, so a check that tried to open it
    // would not count it.
    const CryptoFoundRow& row = GetParam();
    Scratch dir;
    if (row.mixDirCopy)
        WriteAll(dir.File(row.mixDirCopy), "not opened here");
    EXPECT_EQ(CryptoLibraryFound(row.mixDirGiven ? dir.Path() + "/" : std::string()), row.found);
}

INSTANTIATE_TEST_SUITE_P(Rows, CryptoFound,
                         ::testing::Values(CryptoFoundRow{"no_mix_dir", nullptr, false, true},
                                           CryptoFoundRow{"mix_dir_without_copy", nullptr, true, true},
                                           CryptoFoundRow{"mix_dir_copy", "libcrypto.so.3", true, true},
                                           CryptoFoundRow{"other_name_in_mix_dir", "libcrypto.so", true, true}),
                         [](const ::testing::TestParamInfo<CryptoFoundRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(Availability, CryptoLibraryOpensAtItsFirstUse)
{
    void* crypto = CryptoModule();
    ModuleScope scope(RealLibrary());
    SetCryptoLibraryDir("");
    EXPECT_TRUE(MixmasterAvailable()); // waiting counts as set
    // The first request after the directory is set does the opening; the second must return the
    // same handle.
    void* opened = CryptoModule();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(CryptoModule(), opened); // opened once
    EXPECT_NE(::dlsym(opened, "SHA1"), nullptr);
    EXPECT_TRUE(MixmasterAvailable());
    // The module is cleared before the handle is closed, so no closed handle stays installed. An
    // explicit null also ends the waiting state: the library is not opened again on demand.
    SetCryptoModule(nullptr);
    EXPECT_FALSE(MixmasterAvailable());
    ::dlclose(opened);
    SetCryptoModule(crypto);
}

TEST(Loading, LibraryByAbsolutePathFromARelativeDirectory)
{
    Scratch dir;
    std::filesystem::create_directory(dir.File("Mix Dir"));
    std::filesystem::copy_file(MIXBIND_MIXLIB, dir.File("Mix Dir/mixlib.so"));
    // Declared after dir and so destroyed before it: the old working directory is back before the
    // scratch directory object goes away.
    mixbind::InDirectory in(dir.Path());
    std::string error;
    void* handle = LoadMixLibrary("Mix Dir/", &error);
    ASSERT_NE(handle, nullptr) << error;
    ::dlclose(handle);
    // A failed load must return null and name the file it looked for in the error text.
    EXPECT_EQ(LoadMixLibrary("Nowhere/", &error), nullptr);
    EXPECT_NE(error.find("mixlib.so"), std::string::npos) << error;
}

// ---- GetMixDir -----------------------------------------------------------

struct MixDirRow {
    const char* name;
    std::optional<std::string> registry; // nullopt: no key at all
    // nullopt means that the variable is unset for the row, not that it is set to nothing.
    std::optional<std::string> env;
    std::string expected;
};

class MixDirTable : public ::testing::TestWithParam<MixDirRow> {};

// LW_REGISTRY points at a file in the scratch directory, so the result depends on the row and not
// on settings of the machine. The registry object lives in an inner block and is gone before
// GetMixDir reads.
TEST_P(MixDirTable, ReadsRegistryThenEnvironment)
{
    Scratch dir;
    const std::string file = dir.File("registry.ini");
    ::setenv("LW_REGISTRY", file.c_str(), 1);
    if (GetParam().registry) {
        platform::TRegistry reg(file);
        ASSERT_TRUE(reg.OpenKey("Software\\Mixmaster", true));
        ASSERT_TRUE(reg.WriteString("MixDir", *GetParam().registry));
    }
    if (GetParam().env)
        ::setenv("MIXDIR", GetParam().env->c_str(), 1);
    else
        ::unsetenv("MIXDIR");
    EXPECT_EQ(GetMixDir(), GetParam().expected);
    ::unsetenv("MIXDIR");
    ::unsetenv("LW_REGISTRY");
}

// The registry wins over the environment: "/reg/Mix" with "/env/Mix" gives "/reg/Mix/". A slash is
// added only where it is absent, so "/opt/mix" and "/opt/mix/" both end as "/opt/mix/", and letter
// case is kept.
INSTANTIATE_TEST_SUITE_P(Sources, MixDirTable,
                         ::testing::Values(MixDirRow{"ValueWithoutSlash", "/opt/mix", std::nullopt, "/opt/mix/"},
                                           MixDirRow{"ValueWithSlash", "/opt/mix/", std::nullopt, "/opt/mix/"},
                                           MixDirRow{"CaseKept", "/home/Ann/MixMaster", std::nullopt,
                                                     "/home/Ann/MixMaster/"},
                                           MixDirRow{"RegistryBeforeEnvironment", "/reg/Mix", "/env/Mix", "/reg/Mix/"},
                                           MixDirRow{"EmptyValueFallsBackToEnvironment", "", "/env/Mix", "/env/Mix/"},
                                           MixDirRow{"EnvironmentOnly", std::nullopt, "/env/Mix", "/env/Mix/"},
                                           MixDirRow{"Neither", std::nullopt, std::nullopt, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- buffer helpers over the real library --------------------------------

class BufferHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(RealLibrary(), nullptr) << ::dlerror();
        // The module must be in place before MixBufNew, which returns null without one.
        scope_.emplace(RealLibrary());
        b_ = MixBufNew();
        ASSERT_NE(b_, nullptr);
    }
    void TearDown() override
    {
        // The buffer goes first, while the library is still installed; with the module already
        // gone MixBufFree would fall back to 0 and the buffer would leak.
        MixBufFree(b_);
        scope_.reset();
    }
    // Appends to what the buffer holds and does not reset it. The count comes from the string's
    // size, so zero bytes inside are kept.
    void Fill(const std::string& bytes) { MixBufAppend(b_, bytes.data(), int32_t(bytes.size())); }

    // Optional because the scope has to begin in SetUp and end in TearDown, not with the fixture's
    // own lifetime.
    std::optional<ModuleScope> scope_;
    MixBuffer* b_ = nullptr;
};

TEST_F(BufferHelpers, BigEndianReadsAndTheirEnds)
{
    // The length is given because the bytes include zeros. They read as 01 02 = 0x0102, then FF,
    // then 00 00 01 80 = 0x180, which takes 2 + 1 + 4 = 7 bytes and leaves ptr at the end.
    Fill(std::string("\x01\x02\xFF\x00\x00\x01\x80", 7));
    EXPECT_EQ(BufGetInt16(b_), 0x0102);
    // A byte of FF must come back as 255, or it could not be told from the -1 that marks the end.
    EXPECT_EQ(BufGetByte(b_), 0xFF);
    EXPECT_EQ(BufGetInt32(b_), 0x00000180);
    EXPECT_EQ(b_->ptr, 7);
    EXPECT_EQ(BufGetByte(b_), -1);
    EXPECT_EQ(BufRewind(b_), 0);
    EXPECT_EQ(b_->ptr, 0);
}

TEST_F(BufferHelpers, Int16WithOneByteLeftKeepsThePosition)
{
    Fill("abc");
    // One of three bytes is left, too few for either read. Both must fail without consuming it, so
    // a caller can still read that byte.
    b_->ptr = 2;
    EXPECT_EQ(BufGetInt16(b_), -1);
    EXPECT_EQ(b_->ptr, 2);
    EXPECT_EQ(BufGetInt32(b_), -1);
    EXPECT_EQ(b_->ptr, 2);
}

TEST_F(BufferHelpers, GetBytesClearsTheDestination)
{
    Fill("headerBODY");
    MixBuffer* dst = MixBufNew();
    // Old content makes a missing clear visible: the next read would then give "oldheader".
    BufSetString(dst, "old");
    EXPECT_EQ(BufGetBytes(b_, dst, 6), 0);
    EXPECT_EQ(BufText(dst), "header");
    EXPECT_EQ(b_->ptr, 6);
    // Four of the ten bytes remain, so asking for five fails. The destination is emptied even
    // then, and the source position stays at 6.
    EXPECT_EQ(BufGetBytes(b_, dst, 5), -1);
    EXPECT_EQ(BufText(dst), "");
    EXPECT_EQ(b_->ptr, 6);
    MixBufFree(dst);
}

TEST_F(BufferHelpers, SetStringAndNewline)
{
    Fill("something");
    EXPECT_EQ(BufSetString(b_, "line"), 0);
    EXPECT_EQ(BufAppendNewline(b_), 0);
    EXPECT_EQ(BufText(b_), "line\n");
    // The library keeps a zero after the content that length does not count, so data can also be
    // read as a C string.
    EXPECT_EQ(b_->data[b_->length], 0);
}

// ---- BufReadFile ---------------------------------------------------------

struct ReadRow {
    const char* name;
    long long size; // -1: no file
    bool limit;
    // 0 means read, -1 an empty file, -2 a missing file and 1 a file over the limit.
    int expected;
    long long expectedLength;
    bool box;
};

class ReadFileTable : public BufferHelpers, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(ReadFileTable, SizesAndLimit)
{
    const ReadRow& row = GetParam();
    Scratch dir;
    const std::string file = dir.File("message.txt");
    if (row.size >= 0) {
        std::string bytes(size_t(row.size), 'm');
        // The step of 4093 is just short of 4096, so the marks shift within successive 4096-byte
        // blocks and a lost or swapped block shows up in the comparison. The second mark, at 4093,
        // has the value 4093 % 251 = 77.
        for (size_t i = 0; i < bytes.size(); i += 4093)
            bytes[i] = char(i % 251);
        WriteAll(file, bytes);
    }
    // Content from before must not survive: the missing and the empty file both expect a length of
    // 0.
    Fill("stale");
    platform::BoxResponder boxes;
    EXPECT_EQ(BufReadFile(b_, file, row.limit), row.expected);
    EXPECT_EQ(b_->length, row.expectedLength);
    EXPECT_EQ(boxes.Count(), row.box ? 1 : 0);
    if (row.box) {
        EXPECT_EQ(boxes.Last().text, "Message file too large. Giving up.");
        EXPECT_EQ(boxes.Last().caption, "Error");
    }
    if (row.expected == 0) {
        EXPECT_EQ(BufText(b_), ReadAll(file));
    }
}

// 2097152 is 512 blocks of 4096 bytes and 2101248 is 513. With the limit on, 2101247 is still read
// whole, while one byte more is refused with a box, though the buffer then holds those 2101248
// bytes. Without the limit even 2101255 bytes are read.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadFileTable,
                         ::testing::Values(ReadRow{"Missing", -1, true, -2, 0, false},
                                           ReadRow{"Empty", 0, true, -1, 0, false},
                                           ReadRow{"OneFullBlock", 4096, true, 0, 4096, false},
                                           ReadRow{"ShortFile", 10, true, 0, 10, false},
                                           ReadRow{"ExactlyTwoMegabytes", 2097152, true, 0, 2097152, false},
                                           ReadRow{"LastLengthReadWhole", 2101247, true, 0, 2101247, false},
                                           ReadRow{"FirstLengthRefused", 2101248, true, 1, 2101248, true},
                                           ReadRow{"WholeFileHasNoLimit", 2101248 + 7, false, 0, 2101248 + 7, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- BufWriteFile --------------------------------------------------------

TEST_F(BufferHelpers, WriteFileKeepsBytesAndIsPrivate)
{
    Scratch dir;
    const std::string file = dir.File("out.bin");
    // 6 + 7 + 1 + 3 = 17 bytes; the explicit length carries the zero byte and "end" along. Written
    // in mode "wt", the mixed line ends must still come out unchanged.
    const std::string bytes("line1\nline2\r\n\0end", 17);
    Fill(bytes);
    ASSERT_TRUE(BufWriteFile(b_, file, "wt"));
    EXPECT_EQ(ReadAll(file), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BufferHelpers, WriteFileReportsFailure)
{
    Scratch dir;
    Fill("data");
    EXPECT_FALSE(BufWriteFile(b_, dir.File("no/such/dir/out.bin"), "wb"));
    // A link in the file's place is not followed.
    const std::string target = dir.File("target");
    WriteAll(target, "keep");
    std::filesystem::create_symlink(target, dir.File("link"));
    EXPECT_FALSE(BufWriteFile(b_, dir.File("link"), "wb"));
    // The target's old text shows that the refused write did not truncate it either.
    EXPECT_EQ(ReadAll(target), "keep");
    FILE* f = MixOpenFile(dir.File("missing"), "rb");
    EXPECT_EQ(f, nullptr);
}

TEST_F(BufferHelpers, OpenFileForWritingIsPrivate)
{
    Scratch dir;
    const std::string file = dir.File("stream.txt");
    FILE* f = MixOpenFile(file, "wt");
    ASSERT_NE(f, nullptr);
    Fill("through the stream\n");
    EXPECT_EQ(MixBufWrite(b_, f), 0);
    // Closing flushes the stream's buffer; before that the file might not yet hold the text.
    std::fclose(f);
    EXPECT_EQ(ReadAll(file), "through the stream\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    f = MixOpenFile(file, "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

// ---- RunMixExe -----------------------------------------------------------

class RunMix : public BufferHelpers {
protected:
    // The base SetUp comes first because out_ needs the library. The registry file is never
    // created, so MIXDIR decides the directory, and the recorder is copied there under the name
    // "mix" to be run in its place.
    void SetUp() override
    {
        BufferHelpers::SetUp();
        mixDir_ = dir_.File("Mix Dir");
        workDir_ = dir_.File("program");
        std::filesystem::create_directory(mixDir_);
        std::filesystem::create_directory(workDir_);
        std::filesystem::copy_file(MIXBIND_RECORDER, mixDir_ + "/mix");
        std::filesystem::permissions(mixDir_ + "/mix", std::filesystem::perms::owner_all);
        record_ = dir_.File("record.txt");
        ::setenv("LW_REGISTRY", dir_.File("registry.ini").c_str(), 1);
        ::setenv("MIXDIR", mixDir_.c_str(), 1);
        ::setenv("MIXBIND_RECORD", record_.c_str(), 1);
        ::unsetenv("MIXBIND_EXIT");
        // The message file belongs beside the program, whatever the current
        // directory is.
        platform::InitProgramPaths(workDir_ + "/LW");
        // The current directory is neither the Mix directory nor the program's, so a file created
        // by a relative name would land here and be noticed.
        in_.emplace(dir_.Path());
        out_ = MixBufNew();
    }
    void TearDown() override
    {
        // Both buffers must be freed before the base TearDown ends, since it takes the library's
        // module away.
        MixBufFree(out_);
        in_.reset();
        ::unsetenv("MIXDIR");
        ::unsetenv("LW_REGISTRY");
        ::unsetenv("MIXBIND_RECORD");
        BufferHelpers::TearDown();
    }
    // The recorder writes one argument per line with the program's path first, so an argument
    // containing a line feed would appear as two.
    std::vector<std::string> RecordedArgs() const
    {
        platform::TStringList lines(ReadAll(record_));
        std::vector<std::string> args;
        for (int i = 0; i < lines.Count(); ++i)
            args.push_back(lines[i]);
        return args;
    }

    // Declared before in_, so it is destroyed after it.
    Scratch dir_;
    std::string mixDir_, workDir_, record_;
    std::optional<mixbind::InDirectory> in_;
    MixBuffer* out_ = nullptr;
};

struct ArgsRow {
    const char* name;
    int copies;
    const char* chain;
    std::vector<std::string> expected; // after the program
};

class RunMixArgs : public RunMix, public ::testing::WithParamInterface<ArgsRow> {};

TEST_P(RunMixArgs, ArgumentVector)
{
    Fill("To: someone\nSubject: hi\n\nbody\n");
    const uint32_t result = RunMixExe(b_, GetParam().chain, GetParam().copies, out_, nullptr, nullptr);
    EXPECT_EQ(result, 0u);
    std::vector<std::string> expected{mixDir_ + "/mix"};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    // The table holds just "/mix.tmp.LW", as the scratch path is not known when the rows are
    // built; the work directory is put in front here, on the local copy.
    expected.back() = workDir_ + expected.back(); // the message file by its full name
    EXPECT_EQ(RecordedArgs(), expected);
}

// "-c" appears only from two copies on and "-l" only with a chain: 3 copies over "a,b,*" give -c 3
// -l a,b,* and then the file. The row with shell characters expects the chain as a single
// argument, exactly as given.
INSTANTIATE_TEST_SUITE_P(
    Vectors, RunMixArgs,
    ::testing::Values(ArgsRow{"OneCopyNoChain", 1, "", {"/mix.tmp.LW"}},
                      ArgsRow{"ZeroCopiesCountAsOne", 0, "", {"/mix.tmp.LW"}},
                      ArgsRow{"ThreeCopiesAndChain", 3, "a,b,*", {"-c", "3", "-l", "a,b,*", "/mix.tmp.LW"}},
                      ArgsRow{"ChainOnly", 1, "remailer1,*", {"-l", "remailer1,*", "/mix.tmp.LW"}},
                      ArgsRow{"ShellCharactersStayOneArgument",
                              2,
                              "a;b $(x) `y` & c",
                              {"-c", "2", "-l", "a;b $(x) `y` & c", "/mix.tmp.LW"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunMix, MessageFileHoldsLfLinesAndIsGoneAfterwards)
{
    const std::string message = "To: x@example.org\n\nline one\nline two\n";
    Fill(message);
    EXPECT_EQ(RunMixExe(b_, "", 1, out_, nullptr, nullptr), 0u);
    // The recorder copied the message while it ran, which is the way to see its content once the
    // file has been removed.
    EXPECT_EQ(ReadAll(record_ + ".msg"), message);
    EXPECT_FALSE(Exists(workDir_ + "/mix.tmp.LW"));
    EXPECT_FALSE(Exists(dir_.File("mix.tmp.LW"))); // never in the current directory
    // The program ends its first line with CR LF and its second with LF alone. Both arrive with CR
    // LF, so a bare LF gains a CR and an existing pair is not doubled.
    EXPECT_EQ(BufText(out_), "mix says hello\r\nsecond line\r\n");
}

TEST_F(RunMix, ExitCodeInTheHighHalf)
{
    ::setenv("MIXBIND_EXIT", "2", 1);
    Fill("m\n");
    // Exit code 2 becomes 2 * 65536 = 131072, with the low half zero.
    EXPECT_EQ(RunMixExe(b_, "", 1, out_, nullptr, nullptr), 2u << 16);
    ::unsetenv("MIXBIND_EXIT");
}

TEST_F(RunMix, LeftoverMessageIsReplacedAndALinkNeverFollowed)
{
    const std::string outside = dir_.File("outside.txt");
    WriteAll(outside, "not yours");
    std::filesystem::create_symlink(outside, workDir_ + "/mix.tmp.LW");
    Fill("fresh message\n");
    EXPECT_EQ(RunMixExe(b_, "", 1, out_, nullptr, nullptr), 0u);
    EXPECT_EQ(ReadAll(record_ + ".msg"), "fresh message\n");
    EXPECT_EQ(ReadAll(outside), "not yours");
    // Exists looks at the link itself and not at its target, so a link left behind would be found
    // here.
    EXPECT_FALSE(Exists(workDir_ + "/mix.tmp.LW"));
}

struct RefusedRow {
    const char* name;
    std::string chain;
};

class RunMixRefused : public RunMix, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RunMixRefused, ChainNeverRuns)
{
    Fill("m\n");
    EXPECT_EQ(RunMixExe(b_, GetParam().chain, 1, out_, nullptr, nullptr), kRunFailed);
    // The recorder creates this file before anything else, so its absence shows that the program
    // was never started.
    EXPECT_FALSE(Exists(record_));
    EXPECT_FALSE(Exists(workDir_ + "/mix.tmp.LW"));
    EXPECT_NE(BufText(out_).find("Chain refused"), std::string::npos) << BufText(out_);
}

// Each chain holds a double quote or a control character: line feed, tab or 0x7F. Spaces,
// semicolons and dollar signs are accepted, as the argument table shows.
INSTANTIATE_TEST_SUITE_P(Chains, RunMixRefused,
                         ::testing::Values(RefusedRow{"DoubleQuote", "a\" -x \"b"}, RefusedRow{"LineFeed", "a\nb"},
                                           RefusedRow{"Tab", "a\tb"}, RefusedRow{"Delete", "a\x7F"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunMix, WithoutLibraryNothingRuns)
{
    Fill("m\n");
    // Set after Fill, because appending does nothing without a module. At the end of the test this
    // scope puts the real library back, in time for TearDown to free the buffers.
    ModuleScope none(nullptr);
    const uint32_t result = RunMixExe(b_, "", 1, out_, nullptr, nullptr);
    EXPECT_NE(result, 0u);
    // The failure must show in the high half, where an exit code would stand, so callers that look
    // only there still see it.
    EXPECT_NE(result >> 16, 0u);
    EXPECT_FALSE(Exists(record_));
}

TEST_F(RunMix, UnwritableMessageFileMeansNoRun)
{
    // A directory where the message file belongs cannot be replaced.
    std::filesystem::create_directory(workDir_ + "/mix.tmp.LW");
    Fill("m\n");
    EXPECT_EQ(RunMixExe(b_, "", 1, out_, nullptr, nullptr), kRunFailed);
    EXPECT_FALSE(Exists(record_));
    // The output buffer has to name the file that could not be written, as the return value alone
    // does not say why nothing ran.
    EXPECT_NE(BufText(out_).find("mix.tmp.LW"), std::string::npos);
}

TEST_F(RunMix, CancelledRunStillRemovesTheMessage)
{
    Fill("m\n");
    // The flag is already true when the run starts, so no timing is involved. Whether the program
    // got to start is left open; the test asks for a result other than 0 and for the message file
    // to be gone.
    const bool cancel = true;
    const uint32_t result = RunMixExe(b_, "", 1, out_, nullptr, &cancel);
    EXPECT_NE(result, 0u);
    EXPECT_FALSE(Exists(workDir_ + "/mix.tmp.LW"));
}

} // namespace
