// The shared constants, byte for byte, and the names derived from the
// program's path.
#include <gtest/gtest.h>

#include "core/Version.h"
#include "platform/ProgramPaths.h"

using namespace core;

namespace {

// Two tables drive these tests. The first feeds a program path through InitProgramPaths and
// InitVersion and compares the resulting file names, which live in process-wide state, so the
// setup has to run before any name is read. The second compares shared constants with hand-typed
// bytes and needs no setup. The row names become part of the test names, so within a table they
// have to be unique and made of letters, digits and underscores.
struct DerivedRow {
    const char* name;
    const char* exe;
    // Keeps its trailing slash, so a file name can be appended directly: "/opt/Apps/" for
    // "/opt/Apps/lw".
    const char* dir;
    const char* main;
    const char* pool;
    const char* install;
    // Has to end in the four characters ".bak", because the expected secure file name is cut from
    // this one.
    const char* backup;
    const char* temp;
};

class DerivedNames : public ::testing::TestWithParam<DerivedRow> {};

TEST_P(DerivedNames, FromTheProgramPath)
{
    const DerivedRow& r = GetParam();
    // The path is replaced for every row. When several rows run in one process, InitVersion has to
    // rebuild the names of the row before, or that row's paths would show up here.
    platform::InitProgramPaths(r.exe);
    InitVersion();
    EXPECT_EQ(ProgramPath(), r.exe);
    EXPECT_EQ(ProgramDir(), r.dir);
    EXPECT_EQ(MainDbFile(), r.main);
    EXPECT_EQ(PoolDbFile(), r.pool);
    EXPECT_EQ(InstallDbFile(), r.install);
    // Dropping the last four characters turns "/opt/Apps/lw.pgp.bak" into "/opt/Apps/lw.pgp", so
    // the row needs no separate field for it. A backup name shorter than four characters would
    // make the unsigned subtraction wrap.
    EXPECT_EQ(SecureFile(), std::string(r.backup).substr(0, std::string(r.backup).size() - 4));
    EXPECT_EQ(SecureBackupFile(), r.backup);
    EXPECT_EQ(SecureTempFile(), r.temp);
}

// Only a dot in the last path component starts an extension: "/opt/Apps/LW.exe" gives
// "/opt/Apps/LW.dbc", while "/opt/a.b/lw" gives "/opt/a.b/lw.dbc" and not "/opt/a.dbc". Upper and
// lower case pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, DerivedNames,
    ::testing::Values(DerivedRow{"no_extension", "/opt/Apps/lw", "/opt/Apps/", "/opt/Apps/lw.dbc", "/opt/Apps/lw.dpc",
                                 "/opt/Apps/lw.ini", "/opt/Apps/lw.pgp.bak", "/opt/Apps/lw.pgp.tmp"},
                      DerivedRow{"extension_replaced", "/opt/Apps/LW.exe", "/opt/Apps/", "/opt/Apps/LW.dbc",
                                 "/opt/Apps/LW.dpc", "/opt/Apps/LW.ini", "/opt/Apps/LW.pgp.bak",
                                 "/opt/Apps/LW.pgp.tmp"},
                      DerivedRow{"dotted_directory", "/opt/a.b/lw", "/opt/a.b/", "/opt/a.b/lw.dbc", "/opt/a.b/lw.dpc",
                                 "/opt/a.b/lw.ini", "/opt/a.b/lw.pgp.bak", "/opt/a.b/lw.pgp.tmp"},
                      DerivedRow{"mixed_case_directory_kept", "/Home/Mixed Case/LW", "/Home/Mixed Case/",
                                 "/Home/Mixed Case/LW.dbc", "/Home/Mixed Case/LW.dpc", "/Home/Mixed Case/LW.ini",
                                 "/Home/Mixed Case/LW.pgp.bak", "/Home/Mixed Case/LW.pgp.tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// One constant and the exact bytes it must have. A constant without a row here is not checked by
// this table.
struct GoldenRow {
    const char* name;
    // A view carries its own length, so extra bytes at the end, even a NUL, take part in the
    // comparison. It does not own the characters, which must outlive the row.
    std::string_view constant;
    // Take care with hex escapes, which swallow every hex digit that follows. "\x0aERRLOG" in one
    // literal would read the E as part of the escape, so the ClientConfig row splits the literal
    // there. For the same reason 0xFF is added as a char before "article", whose a is a hex digit.
    std::string bytes;
};

class Golden : public ::testing::TestWithParam<GoldenRow> {};

// The explicit std::string copies the full view, so both sides are compared by length and content
// and a mismatch prints both texts. High bytes such as 0xAD are compared as raw bytes, with no
// character set involved.
TEST_P(Golden, Bytes) { EXPECT_EQ(std::string(GetParam().constant), GetParam().bytes); }

// The names stored files and the Mixmaster files rely on: a changed byte
// loses the user's data or settings. Each row's bytes are typed by hand, not
// copied from the header. Texts the user only sees are pinned by the tests of
// the windows that show them.
INSTANTIATE_TEST_SUITE_P(
    Rows, Golden,
    ::testing::Values(
        GoldenRow{"MainDbExt", kMainDbExt, ".dbc"}, GoldenRow{"PoolDbExt", kPoolDbExt, ".dpc"},
        GoldenRow{"InstallDbExt", kInstallDbExt, ".ini"}, GoldenRow{"SecureExt", kSecureExt, ".pgp"},
        GoldenRow{"BackupSuffix", kBackupSuffix, ".bak"}, GoldenRow{"TempSuffix", kTempSuffix, ".tmp"},
        GoldenRow{"OrgSuffix", kOrgSuffix, ".org"}, GoldenRow{"ProductName", kProductName, "Lanternwick"},
        GoldenRow{"RegistryKey", kRegistryKey, "Software\x5cLanternwick"},
        GoldenRow{"Initialization", kDbInitialization, "Initialization"}, GoldenRow{"Notes", kDbNotes, "Notes"},
        GoldenRow{"Drafts", kDbDrafts, "Drafts"}, GoldenRow{"Messages", kDbMessages, "Messages"},
        GoldenRow{"Templates", kDbTemplates, "Templates"}, GoldenRow{"AddressBook", kDbAddressBook, "Address Book"},
        GoldenRow{"Mailboxes", kDbMailboxes, "Mailboxes"}, GoldenRow{"MailQueue", kDbMailQueue, "Mail Queue"},
        GoldenRow{"ProblemsQueue", kDbProblemsQueue, "Problems Queue"},
        GoldenRow{"MailboxMenu", kDbMailboxMenu, "Mailbox Menu"}, GoldenRow{"MailboxPos", kDbMailboxPos, "Mailbox Pos"},
        GoldenRow{"StatsUrls", kDbStatsUrls, "StatsURLs"}, GoldenRow{"HttpInfo", kDbHttpInfo, "Http Info"},
        GoldenRow{"FtpProxy", kDbFtpProxy, "Ftp Proxy"}, GoldenRow{"UpdateSites", kDbUpdateSites, "Update Sites"},
        GoldenRow{"SmtpLog", kDbSmtpLog, "SmtpLog"}, GoldenRow{"Pop3Log", kDbPop3Log, "Pop3Log"},
        GoldenRow{"PopAccounts", kDbPopAccounts, "Pop Accounts"}, GoldenRow{"MixPool", kDbMixPool, "MixPool"},
        GoldenRow{"MixmasterFolder", kDbMixmaster, "Mixmaster"}, GoldenRow{"RandomPool", kDbRandomPool, "RandomPool"},
        GoldenRow{"ClientCfg", kDbClientCfg, "ClientCfg"}, GoldenRow{"Exe", kDbExe, "exe"},
        GoldenRow{"Unzipping", kDbUnzipping, "unzipping"},
        GoldenRow{"DefaultMessage", kDbDefaultMessage, std::string("default") + char(0xFF) + "message"},
        GoldenRow{"DefaultArticle", kDbDefaultArticle, std::string("default") + char(0xFF) + "article"},
        GoldenRow{"UpdateOnSend", kSetUpdateOnSend, "UpdateOnSend"}, GoldenRow{"QteMarks", kSetQteMarks, "QteMarks"},
        GoldenRow{"StatsMinUpdates", kSetStatsMinUpdates, "StatsMinUpdates"},
        GoldenRow{"WordWrap", kSetWordWrap, "WordWrap"},
        GoldenRow{"WordWrapShowBox", kSetWordWrapShowBox, "WordWrapShowBox"},
        GoldenRow{"SendWrapChars", kSetSendWrapChars, "SendWrapChars"},
        GoldenRow{"SendWrapCharsCount", kSetSendWrapCharsCount, "SendWrapCharsCount"},
        GoldenRow{"SendWrapWin", kSetSendWrapWin, "SendWrapWin"},
        GoldenRow{"SendWrapNot", kSetSendWrapNot, "SendWrapNot"}, GoldenRow{"FontName", kSetFontName, "FontName"},
        GoldenRow{"FontSize", kSetFontSize, "FontSize"},
        GoldenRow{"MixRegistryKey", kMixRegistryKey, "Software\x5cMixmaster"},
        GoldenRow{"MixDirValue", kMixDirValue, "MixDir"}, GoldenRow{"MixExe", kMixExe, "mix"},
        GoldenRow{"MixLib", kMixLib, "mixlib.so"}, GoldenRow{"MixTmp", kMixTmp, "mix.tmp.LW"},
        GoldenRow{"MixCfg", kMixCfg, "mix.cfg"}, GoldenRow{"MlistTxt", kMlistTxt, "mlist.txt"},
        GoldenRow{"PubringMix", kPubringMix, "pubring.mix"}, GoldenRow{"Type2List", kType2List, "type2.list"},
        GoldenRow{"RlistTxt", kRlistTxt, "rlist.txt"}, GoldenRow{"PubringAsc", kPubringAsc, "pubring.asc"},
        GoldenRow{"ClientConfig", kClientConfig,
                  "###### Client Config ######\x0d\x0aSENDMAIL outfile\x0d\x0a"
                  "ERRLOG errlog\x0d\x0aREMAIL n"},
        GoldenRow{"WordWrapLine", kWordWrapLine, "Word-Wrap: "}, GoldenRow{"NewNote", kNewNote, "New Note"},
        GoldenRow{"FieldSeparator", kFieldSeparator, std::string(1, char(0xAD))},
        GoldenRow{"IncomingMark", kIncomingMark, std::string(1, char(0xA8))},
        GoldenRow{"OutgoingMark", kOutgoingMark, std::string(1, char(0xA9))},
        GoldenRow{"VersionText", kVersionText, ".9b2"}, GoldenRow{"PgpPlugin", kPgpPluginFile, "LWpgp.so"},
        GoldenRow{"Pop3Plugin", kPop3PluginFile, "LWpop3.so"}, GoldenRow{"Startwise", kStartwiseDoc, "Startwise.rtf"},
        GoldenRow{"StartwisePop3", kStartwisePop3Doc, "Startwise.Pop3.rtf"},
        GoldenRow{"TestHookFile", kTestHookFile, "0TestMessageRtc.txt"},
        GoldenRow{"BugReportRecipients", kBugReportRecipients, "bugs@lanternwick.invalid,dev@lanternwick.invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
