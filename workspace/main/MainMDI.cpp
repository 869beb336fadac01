#include "workspace/main/MainMDI.h"
#include "workspace/main/MainPeers.h"

#include "workspace/main/Application.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/main/MainMDIUi.h"
#include "workspace/setup/MixInstall.h"
#include "workspace/main/Placement.h"
#include "workspace/text/TextWin.h"
#include "transport/TMixMessage.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/GuiUtil.h"
#include "core/MixmastDlg.h"
#include "core/Mixmaster.h"
#include "core/PGPpassEx.h"
#include "core/Pack.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "core/Wiper.h"
#include "platform/ByteText.h"
#include "platform/Secrets.h"
#include "platform/DurableFile.h"
#include "platform/ProgramPaths.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "platform/Registry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workspace {

namespace {

TMainForm* theMainForm = nullptr;

// Why decrypting the secure file at start failed, from the job's results.
std::string DecryptFailureReason(int result, int code)
{
    switch (code) {
    case 0: return result == 1 ? "The decrypted database file is missing." : "Decryption was cancelled.";
    case -2: return "The pass phrase is wrong.";
    case -1: return "The file can't be read as an encrypted database.";
    case 1: return "The decrypted database could not be written.";
    case 2: return "The file is not an OpenPGP message.";
    case 3: return "The file does not contain user data.";
    default: return "Decryption failed (code " + std::to_string(code) + ").";
    }
}

using platform::BaseName;

// A byte copy that truncates an existing target (the empty database case).
bool CopyWhole(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = platform::OpenPrivateFile(to, O_WRONLY | O_CREAT | O_TRUNC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n == 0)
            break;
        if (n < 0 || ::write(out, block, size_t(n)) != n) {
            ok = false;
            break;
        }
    }
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

void ProductBox(const std::string& text)
{
    platform::ShowMessageBox(text, core::kProductName, platform::MB_OK, nullptr);
}

using mainunits::Key;

// False when the top folder of the database, or a folder in it, cannot be
// read: every folder would look empty and every write would fail.
bool FoldersRead(const std::string& file)
{
    // A file that cannot be opened throws, as every later access would.
    core::TFileManager manager(file);
    core::TFileManager::TOperation operation(manager);
    core::TFMindex top(manager, nullptr, {});
    if (!top.Loaded() || manager.ErrorCode() != core::DbOk)
        return false;
    for (int i = 0; i < top.Count(); ++i) {
        const std::string name = top.Name(i);
        if (top.RecordType(name) == 1) {
            core::TFMindex folder(manager, &top, name);
            if (!folder.Loaded())
                return false;
        }
        if (manager.ErrorCode() != core::DbOk)
            return false;
    }
    return true;
}

} // namespace

TMainForm* MainForm() { return theMainForm; }

TMainForm::TMainForm(QWidget* owner)
    : QMainWindow(owner), ui_(std::make_unique<Ui>()), peers_(std::make_unique<TPeers>())
{
    theMainForm = this;
    RegisterMainFace(this);
    setObjectName(QStringLiteral("MainForm"));
    platform::SetDefaultBoxOwner(this);
    BuildMenus();
    BuildClientArea();
    BuildToolPanel();
    BuildStatusBar();
    try {
        startResult_ = Startup();
        starting_ = false;
    } catch (...) {
        // Never leave the decrypted database behind; the ".pgp" is untouched.
        if (decryptedAtStart_)
            core::WipeFile(core::MainDbFile(), 10);
        startResult_ = StartResult::Exit0;
        theMainForm = nullptr;
        RegisterMainFace(nullptr);
        platform::SetDefaultBoxOwner(nullptr);
        throw;
    }
}

TMainForm::~TMainForm()
{
    if (startResult_ != StartResult::Exit0) {
        FormDestroy();
        transport::PurgePoolFiles();
    }
    // The children go first, while this window can still take their
    // messages; closed ones waiting for deletion included.
    if (mdiArea_) {
        disconnect(mdiArea_, nullptr, this, nullptr);
        for (auto it = childMenus_.begin(); it != childMenus_.end(); ++it)
            disconnect(it.key(), &QObject::destroyed, this, nullptr);
        childMenus_.clear();
        QList<QPointer<QMdiSubWindow>> children;
        for (QMdiSubWindow* child : mdiArea_->findChildren<QMdiSubWindow*>())
            children.append(child);
        for (const QPointer<QMdiSubWindow>& child : children)
            delete child.data();
    }
    if (theMainForm == this)
        theMainForm = nullptr;
    if (MainFace() == this)
        RegisterMainFace(nullptr);
    if (platform::DefaultBoxOwner() == this)
        platform::SetDefaultBoxOwner(nullptr);
}

TMainForm::StartResult TMainForm::Startup()
{
    const std::string& dir = core::ProgramDir();
    // Every data file is named in full; the current directory only serves
    // the file dialogs. One that cannot be entered cannot be read either.
    if (!QDir::setCurrent(platform::PathText(dir))) {
        ProductBox(std::string(core::kProductName) + " cannot enter its program directory \"" + dir + "\" and ends.");
        return StartResult::Exit0;
    }
    setWindowTitle(platform::PathText(std::string(core::kProductName) + " " + std::string(core::kVersionText)));
    QCoreApplication::setApplicationName(platform::PathText(core::kProductName));

    if (!CheckIniFile())
        return StartResult::Exit0;
    // Before anything reads the database: a swap that a stop cut short.
    core::RecoverReplacedDatabase(core::MainDbFile(), core::SecureFile());

    // Opened at its first use when its file can be found without opening it.
    if (const std::string mixDir = core::GetMixDir(); core::CryptoLibraryFound(mixDir))
        core::SetCryptoLibraryDir(mixDir);
    else
        core::SetCryptoModule(core::LoadCryptoLibrary(mixDir));

    unsigned char quit = 0;
    core::SetMixModule(LoadMixmaster(quit));
    if (quit) {
        SaveRandomPool();
        return StartResult::QuitAfterInstall;
    }

    LoadPgpPlugin();
    LoadPop3Plugin();
    passphrase_ = mainunits::NewPassphraseBuffer();

    const StartResult database = OpenMainDatabase();
    if (database != StartResult::Run) {
        passphrase_.reset();
        return database;
    }

    if (!FoldersRead(core::MainDbFile()))
        core::ReportDamagedDataFile(core::MainDbFile(), nullptr);

    dataDate_ = core::FileModifiedTime(core::MainDbFile());
    RestorePlacement();
    ui_->HintPanel->clear();
    ui_->CaretPanel->clear();

    const bool updateOnSend = platform::IntegerOr(core::GetSetting(core::kSetUpdateOnSend, "1"), 0) != 0;
    ui_->ToolsUpdateOnSendItem->setChecked(updateOnSend);
    ui_->UpdateStatsBox->setChecked(updateOnSend);

    SetQueueButtons();
    errLogSnapshot_ = std::make_unique<platform::TStringList>();
    RebuildMailboxMenu();
    UpdateFileMenu(false);
    core::CreateSharedHeaderManager();

    if (!mixKeyPresent_ || !core::MixModule())
        DisableMixmasterUI();

    transport::PurgePoolFiles();
    RenameOldMessages();

    if (platform::FileExists(dir + std::string(core::kTestHookFile))) {
        ui_->TestHookTimer->start();
        testFlag_ = 1;
    }
    return StartResult::Run;
}

bool TMainForm::CheckIniFile()
{
    if (platform::FileExists(core::InstallDbFile()))
        return true;
    const std::string f = BaseName(core::InstallDbFile());
    const std::string lw(core::kProductName);
    const std::string text = lw + "'s '" + f + "' file is missing. You will need to replace\n" +
        "it from the distribution zip file you installed the program from.\n\n" +
        "Clue: Though the file you downloaded had a '.exe'\n" +
        "extension, it was, in fact, a self-extracting ZIP file. To\n" + "extract just the '" + f +
        "' file, open the distribution zip file with\n" + "a zip program, such as Winzip, and extract just '" + f +
        "'.\n" + "Then place that file in " + lw + "'s home directory.\n\n" +
        "Alternatively, you can simply re-install " + lw + " to the\n" +
        "same directory as before. That will solve the problem and\n" + "your current data file will be preserved.";
    platform::ShowMessageBox(text, lw + " Ini Error", platform::MB_OK, nullptr);
    return false;
}

bool TMainForm::MixZipPresent()
{
    QDir dir(platform::PathText(core::ProgramDir()));
    const auto filter = QDir::Files | QDir::Hidden | QDir::System;
    if (!dir.entryList({QStringLiteral("mix29*.zip")}, filter).isEmpty())
        return true;
    return !dir.entryList({QStringLiteral("mix3*.zip")}, filter).isEmpty();
}

void* TMainForm::LoadMixmaster(unsigned char& quit)
{
    quit = 0;
    void* handle = nullptr;
    const std::string& dir = core::ProgramDir();
    const std::string lw(core::kProductName);
    // A registry that cannot be used says why once; its missing key is then
    // no sign of a first start, so nothing is installed into it.
    if (const std::string problem = platform::RegistryProblem(); !problem.empty()) {
        mixKeyPresent_ = false;
        ProductBox(problem + "\n\nRemailer chaining and secure mode will not be available.");
        return nullptr;
    }
    mixKeyPresent_ = platform::TRegistry().KeyExists(core::kMixRegistryKey);

    if (!mixKeyPresent_ && MixZipPresent() && RunMixInstall() == 1) {
        quit = 1;
        return nullptr;
    }

    if (mixKeyPresent_) {
        platform::TRegistry reg;
        std::string mixDir;
        if (reg.OpenKey(core::kMixRegistryKey, false))
            mixDir = reg.ReadString(core::kMixDirValue).value_or("");
        // The Mix directory by its full name (an empty one means the program
        // directory); one that is missing never puts mix.cfg elsewhere.
        const std::string current = mixDir.empty()
            ? dir
            : QDir(platform::PathText(mixDir)).absolutePath().toLocal8Bit().toStdString() + "/";

        const std::string cfg = current + std::string(core::kMixCfg);
        if (!platform::FileExists(cfg)) {
            platform::TStringList lines;
            // Reading an empty database file would write its header, and the
            // install payload would then never be copied in.
            if (core::FileSizeByName(core::MainDbFile()) > 0)
                core::ReadDbStrings(lines, Key(core::kDbMixmaster, core::kDbClientCfg), core::MainDbFile());
            if (lines.IsEmpty())
                lines.Add(core::kClientConfig);
            WriteMixConfig(cfg, lines);
        }

        // Absolute paths only: the Mix directory, then the program directory.
        std::string error;
        handle = core::LoadMixLibrary(current, &error);
        if (!handle && current != dir)
            handle = core::LoadMixLibrary(dir);
        if (!handle) {
            ProductBox(
                std::string("Unable to locate ") + std::string(core::kMixLib) + ".\n" + "System Error: " + error +
                "\n\n" + "Remailer chaining and secure mode will not be available.\n\n" +
                "Mixmaster DLL's must be in either a directory listed in\n" + "your computer's PATH statement OR in " +
                lw + "'s home\n" + "directory, (need not be listed in PATH)");
        }
    } else {
        ProductBox("Unable to locate mixmaster registry key!\n"
                   "Remailer chaining and secure mode will not be available.\n\n"
                   "If you place 'mix29b12.zip' (or higher) in " +
                   lw + "'s\n" + "home directory, and start " + lw + " again, mixmaster\n" +
                   "will be installed automatically!");
    }
    return handle;
}

// A plug-in is opened at its first use: the window needs only to know that
// it is there. One that cannot be opened then hides its commands, as a
// missing one does at start.
void TMainForm::LoadPgpPlugin()
{
    const std::string file = core::ProgramDir() + std::string(core::kPgpPluginFile);
    if (!core::PluginPresent(file)) {
        HidePgpUI();
        return;
    }
    core::SetPgpPluginFile(file, &TMainForm::PgpPluginFailed, &TMainForm::PgpPluginOpened);
}

void TMainForm::LoadPop3Plugin()
{
    const std::string file = core::ProgramDir() + std::string(core::kPop3PluginFile);
    if (core::PluginPresent(file))
        core::SetPop3PluginFile(file, &TMainForm::Pop3PluginFailed);
    else
        HidePop3UI();
}

// The initialisation start-up owes the plug-in, with the library modules as
// they are now (the crypto library, too, may only now be opened).
void TMainForm::PgpPluginOpened()
{
    if (theMainForm)
        core::CallPgpInit(core::MixModule(), core::CryptoModule(), theMainForm, theMainForm);
}

void TMainForm::PgpPluginFailed()
{
    if (theMainForm)
        theMainForm->HidePgpUI();
}

void TMainForm::Pop3PluginFailed()
{
    if (!theMainForm)
        return;
    theMainForm->HidePop3UI();
    theMainForm->RebuildMailboxMenu(); // "inbox" is listed again
}

TMainForm::StartResult TMainForm::OpenMainDatabase()
{
    const std::string& dbc = core::MainDbFile();
    if (core::FileSizeByName(dbc) > 0)
        return StartResult::Run;
    if (!platform::FileExists(core::SecureFile())) {
        CopyWhole(core::InstallDbFile(), dbc);
        return StartResult::Run;
    }
    if (!core::MixmasterAvailable()) {
        ProductBox("Mixmaster is not available.\nCannot decrypt datafile!\n\nQuitting");
        return StartResult::Exit0;
    }
    std::string phrase;
    if (!core::AskDecryptPassphrase(phrase))
        return StartResult::Exit0;
    passphrase_->SetData(phrase.data(), int32_t(phrase.size()));
    platform::BurnString(phrase);
    decrypting_ = true;
    const bool opened = OpenSecureDataFile(*passphrase_);
    decrypting_ = false;
    if (!opened) {
        // A partial plain file would be taken as the database next time.
        if (core::FileSizeByName(dbc) > 0)
            core::WipeFile(dbc, 10);
        // The Part's text, then why on a line of its own.
        ProductBox("Unable to open datafile: " + BaseName(core::SecureFile()) + "  Quitting!" +
                   (decryptFailure_.empty() ? std::string() : "\n" + decryptFailure_));
        return StartResult::Exit0;
    }
    decryptedAtStart_ = true;
    return StartResult::Run;
}

void TMainForm::RestorePlacement()
{
    platform::TRegistry reg;
    int state = 0;
    if (reg.OpenKey(core::kRegistryKey, false)) {
        windowPos_ = reg.ReadString("WindowPos").value_or("");
        // A missing or unreadable state is the normal state.
        state = WindowStateValue(reg.ReadInteger("WindowState").value_or(0));
        if (reg.ValueExists("Update"))
            reg.DeleteValue("Update");
    }
    if (windowPos_.empty())
        windowPos_ = std::string(kDefaultWindowPos);
    QRect screen(0, 0, 1024, 768);
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    const TPlacement p = ClampPlacement(windowPos_, screen.width(), screen.height());
    move(p.left, p.top);
    resize(p.width, p.height);
    if (state == 1)
        setWindowState(Qt::WindowMinimized);
    else if (state == 2)
        setWindowState(Qt::WindowMaximized);
}

void TMainForm::RenameOldMessages()
{
    const std::string& db = core::MainDbFile();
    platform::TStringList old;
    if (!core::ReadDbList(core::kDbMessages, &old, db))
        return;
    platform::TStringList drafts;
    if (!core::ReadDbList(core::kDbDrafts, &drafts, db)) {
        // An empty "Drafts" name would stand beside the renamed folder.
        core::WriteDbStrings(core::kDbDrafts, nullptr, db);
        core::RenameDbEntry(core::kDbMessages, core::kDbDrafts, db);
        return;
    }
    // Both hold entries: the old ones move into "Drafts" under free names.
    for (int i = 0; i < old.Count(); ++i) {
        platform::TStringList lines;
        if (core::ReadDbStrings(lines, Key(core::kDbMessages, old[i]), db) != core::DbOk)
            return;
        std::string name = old[i];
        for (int n = 2; drafts.IndexOf(name) >= 0; ++n)
            name = old[i] + " (" + std::to_string(n) + ")";
        if (core::WriteDbStrings(Key(core::kDbDrafts, name), &lines, db) != core::DbOk)
            return;
        drafts.Add(name);
    }
    core::WriteDbStrings(core::kDbMessages, nullptr, db);
}

void TMainForm::HidePgpUI() { ui_->PgpMenu->menuAction()->setVisible(false); }

void TMainForm::HidePop3UI()
{
    // The tool bar closes the gap the hidden button leaves.
    ui_->CheckBtnSlot->setVisible(false);
    ui_->FileCheckMailItem->setVisible(false);
    ui_->ToolsPopAccountsItem->setVisible(false);
    ui_->FileSessionLogsItem->setVisible(false);
    ui_->FileSmtpLogsItem->setVisible(false);
    ui_->FilePop3LogsItem->setVisible(false);
    ui_->MailboxInboxItem->setVisible(false);
    ui_->ClipReceiveSeparator->setVisible(false);
    ui_->ClipReceiveItem->setVisible(false);
    ui_->HelpStartPop3Item->setVisible(false);
    ui_->HelpPop3Separator->setVisible(false);
    ui_->FileSmtpLogItem->setVisible(true);
}

void TMainForm::DisableMixmasterUI()
{
    ui_->FileSecureModeItem->setEnabled(false);
    for (QAction* view : {ui_->ViewErrlogItem, ui_->ViewPubringMixItem, ui_->ViewMlistItem, ui_->ViewType2Item,
                          ui_->ViewPubringAscItem, ui_->ViewRlistItem})
        view->setEnabled(false);
    ui_->ToolsRemailersItem->setEnabled(false);
    ui_->RemailerBtn->setEnabled(false);
    ui_->ToolsUpdateOnSendItem->setEnabled(false);
    ui_->ToolsUpdateOnSendItem->setChecked(false);
    ui_->UpdateStatsBox->setEnabled(false);
    ui_->UpdateStatsBox->setChecked(false);
}

bool TMainForm::InSecureMode() const { return passphrase_ && !passphrase_->IsEmpty(); }

bool TMainForm::SecureDataFile(core::TDataBuf& passphrase)
{
    const std::string& pgp = core::SecureFile();
    const std::string& bak = core::SecureBackupFile();
    const std::string& tmp = core::SecureTempFile();
    const std::string& dbc = core::MainDbFile();
    if (platform::PathTaken(tmp))
        platform::RemoveFile(tmp);
    // The new copy is made under the temporary name (the job syncs it) and
    // read back before any name of the old copies changes.
    const std::string tmpExtension = std::string(core::kSecureExt) + std::string(core::kTempSuffix);
    if (core::MixEncryptFile(passphrase, dbc, tmpExtension) != 1 || !platform::FileExists(tmp) ||
        !core::MixCheckEncryptedFile(passphrase, tmp, dbc)) {
        platform::RemoveFile(tmp); // whatever a failed job left is no copy of ours
        return false;
    }
    if (!platform::FileExists(pgp)) {
        if (platform::RenameFile(tmp, pgp))
            return platform::SyncDirectoryOf(pgp);
        platform::RemoveFile(tmp);
        return false;
    }
    // One step puts the new copy in place and the old one under the
    // temporary name; only once that is on the disk does it become the backup.
    if (platform::ExchangeFiles(tmp, pgp)) {
        if (!platform::SyncDirectoryOf(pgp))
            return false;
        platform::RenameFile(tmp, bak);
        platform::SyncDirectoryOf(bak);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        platform::RemoveFile(tmp);
        return false;
    }
    // A file system without the exchange: the old copy moves to the backup
    // name first; a stop between the renames leaves the plain file in place.
    if (!platform::RenameFile(pgp, bak)) {
        platform::RemoveFile(tmp);
        return false;
    }
    if (!platform::RenameFile(tmp, pgp)) {
        platform::RenameFile(bak, pgp);
        platform::RemoveFile(tmp);
        return false;
    }
    return platform::SyncDirectoryOf(pgp);
}

bool TMainForm::OpenSecureDataFile(core::TDataBuf& passphrase)
{
    const std::string& pgp = core::SecureFile();
    if (!platform::FileExists(pgp))
        return false;
    decryptFailure_.clear();
    if (::access(pgp.c_str(), R_OK) != 0) {
        decryptFailure_ = "The file cannot be read.";
        passphrase.Clear();
        return false;
    }
    int code = 0;
    const int result = core::MixDecryptFile(passphrase, pgp, std::string(core::kMainDbExt), &code);
    if (result == 1 && platform::FileExists(core::MainDbFile()))
        return true;
    decryptFailure_ = DecryptFailureReason(result, code);
    passphrase.Clear();
    return false;
}

void TMainForm::SaveRandomPool()
{
    const std::string seed = core::GetMixDir() + "mixrand.bin";
    if (!platform::FileExists(seed))
        return;
    const std::string key = Key(core::kDbMixmaster, core::kDbRandomPool);
    const std::string& ini = core::InstallDbFile();
    if (core::ReadDbBuf(key, nullptr, ini))
        return;
    core::TDataBuf buffer;
    buffer.LoadFromFile(seed);
    // The database opener makes the file 0600 before the seed goes in.
    core::WriteDbEntry(key, &buffer, ini);
}

int TMainForm::LiveWindowState() const
{
    if (isMinimized())
        return 1;
    if (isMaximized())
        return 2;
    return 0;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (closedFinally_) {
        event->accept();
        return;
    }
    // Every child answers its close question (and stores) before any
    // closes: one that refuses keeps every window open, the mailbox windows
    // with their lists.
    if (!CloseChildren()) {
        event->ignore();
        return;
    }
    FormCloseQuery();
    closedFinally_ = true;
    event->accept();
}

bool TMainForm::CloseChildren()
{
    const QList<QMdiSubWindow*> children = mdiArea_->subWindowList();
    QList<QPointer<TTextWin>> asked;
    for (QMdiSubWindow* child : children) {
        TTextWin* text = AsTextWin(child);
        if (!text)
            continue;
        QPointer<TTextWin> guard(text);
        if (!text->AskToClose()) {
            for (const QPointer<TTextWin>& w : asked)
                if (w)
                    w->ForgetCloseAnswer();
            return false;
        }
        if (guard)
            asked.append(guard);
    }
    // A child that cannot be asked answers by closing: it goes first. The
    // text windows have answered, and the mailbox windows never refuse.
    QList<QPointer<QMdiSubWindow>> others, rest;
    for (QMdiSubWindow* child : mdiArea_->subWindowList())
        (AsTextWin(child) || qobject_cast<TMailboxWin*>(child) ? rest : others).append(child);
    for (const QPointer<QMdiSubWindow>& child : others) {
        if (child && !child->close()) {
            for (const QPointer<TTextWin>& w : asked)
                if (w)
                    w->ForgetCloseAnswer();
            return false;
        }
    }
    for (const QPointer<QMdiSubWindow>& child : rest)
        if (child)
            child->close();
    for (QMdiSubWindow* child : mdiArea_->subWindowList())
        if (!child->isHidden())
            return false;
    return true;
}

void TMainForm::SecureForEnd()
{
    // The children are not asked: nobody may be there to answer.
    if (!closedFinally_) {
        FormCloseQuery();
        closedFinally_ = true;
    }
    hide();
}

void TMainForm::EndStartup()
{
    // Nothing was shown or placed yet: no placement is written.
    if (decrypting_) {
        // A partial plain file would be taken as the database next time.
        if (core::FileSizeByName(core::MainDbFile()) > 0)
            core::WipeFile(core::MainDbFile(), 10);
    } else if (decryptedAtStart_ && InSecureMode()) {
        SecureDatabaseAtClose();
    }
    passphrase_.reset();
}

void TMainForm::EndSession()
{
    if (starting_)
        EndStartup();
    else
        SecureForEnd();
    // A dialog, a job or a send may be running in a nested loop; the code after
    // it could write the database again and leave it plain. End here instead.
    FormDestroy();
    transport::PurgePoolFiles();
    core::FreeMixModules(); // the library keeps its random pool when it unloads
    std::fflush(nullptr);
    UnlockProgramDir();
    ::_exit(0);
}

bool TMainForm::FormCloseQuery()
{
    const std::string& dir = core::ProgramDir();
    platform::TRegistry reg;
    if (reg.OpenKey(core::kRegistryKey, false)) {
        if (!platform::FileExists(dir + "LW.dsk"))
            reg.WriteString("AppDir", dir);
        reg.WriteInteger("WindowState", LiveWindowState());
        reg.WriteString("WindowPos", windowPos_);
    }
    if (InSecureMode())
        SecureDatabaseAtClose();
    passphrase_.reset();
    SaveRandomPool();
    return true;
}

void TMainForm::SecureDatabaseAtClose()
{
    bool keepPlain = false;
    if (core::FileModifiedTime(core::MainDbFile()) != dataDate_ && !SecureDataFile(*passphrase_)) {
        platform::ShowMessageBox("Problem: Unable to secure data!", core::kProductName, platform::MB_OK, this);
        keepPlain = true;
    }
    if (!keepPlain)
        core::WipeDatabaseAside(core::MainDbFile());
}

void TMainForm::FormDestroy()
{
    const std::string unzip = core::ProgramDir() + std::string(core::kDbUnzipping);
    if (platform::FileExists(unzip))
        std::remove(unzip.c_str());
    core::FreeSharedHeaderManager();
    errLogSnapshot_.reset();
}

void ReleaseModules()
{
    core::FreeMixModules();
    core::FreePgpModule();
    core::FreePop3Module();
}

} // namespace workspace
