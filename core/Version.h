// The shared constants: file names, database folder and entry names, setting
// names, Mixmaster names and the product's identity, each spelled once.
// Database names are part of the file format: never change a byte.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Derived names, computed by InitVersion() from the program location
// (call platform::InitProgramPaths() first). Empty before.
void InitVersion();
const std::string& ProgramPath();      // the program file, case kept
const std::string& ProgramDir();       // its directory, trailing '/'
const std::string& MainDbFile();       // ".dbc"
const std::string& PoolDbFile();       // ".dpc"
const std::string& InstallDbFile();    // ".ini", a database file
const std::string& SecureFile();       // ".pgp"
const std::string& SecureBackupFile(); // ".pgp.bak"
const std::string& SecureTempFile();   // ".pgp.tmp"

inline constexpr std::string_view kMainDbExt = ".dbc";
inline constexpr std::string_view kPoolDbExt = ".dpc";
inline constexpr std::string_view kInstallDbExt = ".ini";
inline constexpr std::string_view kSecureExt = ".pgp";
inline constexpr std::string_view kBackupSuffix = ".bak";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::string_view kOrgSuffix = ".org"; // previous version of a rewritten Mixmaster file

inline constexpr std::string_view kProductName = "Lanternwick";
inline constexpr std::string_view kRegistryKey = "Software\\Lanternwick";

// Database folders and entries.
inline constexpr std::string_view kDbInitialization = "Initialization";
inline constexpr std::string_view kDbNotes = "Notes";
inline constexpr std::string_view kDbDrafts = "Drafts";
inline constexpr std::string_view kDbMessages = "Messages"; // earlier name of Drafts
inline constexpr std::string_view kDbTemplates = "Templates";
inline constexpr std::string_view kDbAddressBook = "Address Book";
inline constexpr std::string_view kDbMailboxes = "Mailboxes";
inline constexpr std::string_view kDbMailQueue = "Mail Queue";
inline constexpr std::string_view kDbProblemsQueue = "Problems Queue";
inline constexpr std::string_view kDbMailboxMenu = "Mailbox Menu";
inline constexpr std::string_view kDbMailboxPos = "Mailbox Pos";
inline constexpr std::string_view kDbStatsUrls = "StatsURLs";
inline constexpr std::string_view kDbHttpInfo = "Http Info";
inline constexpr std::string_view kDbFtpProxy = "Ftp Proxy"; // entry and setting
inline constexpr std::string_view kDbUpdateSites = "Update Sites";
inline constexpr std::string_view kDbSmtpLog = "SmtpLog";
inline constexpr std::string_view kDbPop3Log = "Pop3Log";
inline constexpr std::string_view kDbPopAccounts = "Pop Accounts";
inline constexpr std::string_view kDbMixPool = "MixPool"; // in the pool database file
// In the install database file.
inline constexpr std::string_view kDbMixmaster = "Mixmaster";
inline constexpr std::string_view kDbRandomPool = "RandomPool";
inline constexpr std::string_view kDbClientCfg = "ClientCfg";
inline constexpr std::string_view kDbExe = "exe";
inline constexpr std::string_view kDbUnzipping = "unzipping"; // entry in "exe" and the extracted file
// Keys in the main database file.
inline constexpr std::string_view kDbDefaultMessage = "default\xFF"
                                                      "message";
inline constexpr std::string_view kDbDefaultArticle = "default\xFF"
                                                      "article";

// Setting names.
inline constexpr std::string_view kSetUpdateOnSend = "UpdateOnSend";
inline constexpr std::string_view kSetQteMarks = "QteMarks";
inline constexpr std::string_view kSetStatsMinUpdates = "StatsMinUpdates";
inline constexpr std::string_view kSetWordWrap = "WordWrap";
inline constexpr std::string_view kSetWordWrapShowBox = "WordWrapShowBox";
inline constexpr std::string_view kSetSendWrapChars = "SendWrapChars";
inline constexpr std::string_view kSetSendWrapCharsCount = "SendWrapCharsCount";
inline constexpr std::string_view kSetSendWrapWin = "SendWrapWin";
inline constexpr std::string_view kSetSendWrapNot = "SendWrapNot";
inline constexpr std::string_view kSetFontName = "FontName"; // read, never written
inline constexpr std::string_view kSetFontSize = "FontSize"; // read, never written

// Mixmaster.
inline constexpr std::string_view kMixRegistryKey = "Software\\Mixmaster";
inline constexpr std::string_view kMixDirValue = "MixDir";
inline constexpr std::string_view kMixExe = "mix";
inline constexpr std::string_view kMixLib = "mixlib.so";
inline constexpr std::string_view kMixTmp = "mix.tmp.LW";
inline constexpr std::string_view kMixCfg = "mix.cfg";
inline constexpr std::string_view kMixOutPattern = "out*.txt";
inline constexpr std::string_view kMlistTxt = "mlist.txt";
inline constexpr std::string_view kPubringMix = "pubring.mix";
inline constexpr std::string_view kType2List = "type2.list";
inline constexpr std::string_view kRlistTxt = "rlist.txt";
inline constexpr std::string_view kPubringAsc = "pubring.asc";
// The stored client configuration; CR LF between lines, nothing after the last.
inline constexpr std::string_view kClientConfig =
    "###### Client Config ######\r\nSENDMAIL outfile\r\nERRLOG errlog\r\nREMAIL n";

// Texts and markers.
inline constexpr std::string_view kWordWrapLine = "Word-Wrap: ";
inline constexpr std::string_view kNewNote = "New Note";
inline constexpr std::string_view kNewMessage = "New Message";
inline constexpr std::string_view kNewUsenetArticle = "New Usenet Article";
inline constexpr std::string_view kMixmasterChain = "Mixmaster Chain";
inline constexpr std::string_view kMailboxTitle = "Date Who Subject S";
inline constexpr std::string_view kCurses = "Curses!";
inline constexpr std::string_view kFieldSeparator = "\xAD";
inline constexpr std::string_view kIncomingMark = "\xA8";
inline constexpr std::string_view kOutgoingMark = "\xA9";

// Identity and program files.
inline constexpr std::string_view kVersionText = ".9b2";
inline constexpr std::string_view kPgpPluginFile = "LWpgp.so";
inline constexpr std::string_view kPop3PluginFile = "LWpop3.so";
inline constexpr std::string_view kStartwiseDoc = "Startwise.rtf";
inline constexpr std::string_view kStartwisePop3Doc = "Startwise.Pop3.rtf";
inline constexpr std::string_view kTestHookFile = "0TestMessageRtc.txt";
// Two addresses joined by a comma, fixed when the program is built.
extern const std::string_view kBugReportRecipients;

} // namespace core
