// The MDI main window: start-up and shutdown, the message interface the
// children and the POP3 plug-in use, and the menus, tool panel and status bar.
#pragma once

#include "core/Pop3Host.h"
#include "workspace/face/MainFace.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;

namespace core {
class TDataBuf;
}
namespace platform {
class TStringList;
}

namespace workspace {

using core::TMessage;

class TMainForm;
struct TPeers;

// Releases the Mixmaster library, the crypto library and both plug-ins, in
// this order; after the main window and every widget of a plug-in are gone.
void ReleaseModules();

// The one main window of the process; null before it is made and after it
// is gone.
TMainForm* MainForm();

// The main window's own Edit items that a text window's Edit menu replaces
// while that window is active.
struct TEditActions {
    QAction* undo = nullptr;
    QAction* cut = nullptr;
    QAction* copy = nullptr;
    QAction* paste = nullptr;
    QAction* selectAll = nullptr;
};

class TMainForm : public QMainWindow, public core::TPop3Host, public TMainFace {
    Q_OBJECT

public:
    // How the constructor's start-up ended.
    enum class StartResult {
        Run,              // show the window and run the message loop
        Exit0,            // end at once with exit code 0, nothing stored or closed
        QuitAfterInstall, // never shown; destroyed without a close query
    };

    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // The store's changes reach the mailbox and text windows.
    void MailboxChanged(const std::string& mailbox) override;
    void StoredEntryMoved(const std::string& oldKey, const std::string& newKey) override;
    QWidget* MailboxWindow(std::string_view mailbox) const override;

    StartResult Started() const { return startResult_; }
    // An end without asking the children (a termination signal): the close's
    // own work (placement, securing and wiping, the seed) still runs, then the
    // process ends at once, whatever nested loop it was in.
    void EndSession();
    // The close's own work of EndSession, without ending the process.
    void SecureForEnd();
    bool ClosedFinally() const { return closedFinally_; }

    // The message map: the 20 numbers go to the operations below; every other
    // number (WM_USER+13 and +14 included) leaves Result 0.
    virtual void Dispatch(TMessage& message);
    intptr_t Perform(int msg, intptr_t wParam, intptr_t lParam) override;

    // The main window's own virtual operations, in their fixed order.
    void UMQueueChanged(TMessage& message) override;
    void UMProblemsChanged(TMessage& message) override;
    void UMStatsDue(TMessage& message) override;
    void UMEnableUpdateOnSend(TMessage& message) override;
    void UMEditState(TMessage& message) override;
    void UMMixErrLog(TMessage& message) override;
    void UMOpenProblems(TMessage& message) override;
    void UMOpenQueue(TMessage& message) override;
    void UMSetUpdateOnSend(TMessage& message) override;
    void UMMailboxMenu(TMessage& message) override;
    void UMInsertFileName(TMessage& message) override;
    void UMCaretPos(TMessage& message) override;
    void UMStoreInbox(TMessage& message) override;
    void UMOpenInbox(TMessage& message) override;
    void UMPop3Log(TMessage& message) override;
    void AccessPopAccounts(TMessage& message) override;
    void UMSendNow(TMessage& message) override;
    void UMSetCursor(TMessage& message) override;
    void UMDbAccess(TMessage& message) override;
    void UMStatusText(TMessage& message) override;
    void UMNop(TMessage& message) override;
    void SecureDataFileNow(TMessage& message) override;

    // --- For the MDI children ---
    QWidget* Widget() override { return this; }
    QMdiArea* MdiArea() const override { return mdiArea_; }
    QMdiSubWindow* AddChild(QMdiSubWindow* child) override;
    // The child whose caption is exactly this text, or null.
    QMdiSubWindow* FindChildByCaption(const QString& caption) const;
    QMdiSubWindow* ActiveChild() const override;
    // cut, copy and paste are the items the tool panel's edit buttons run.
    void RegisterEditMenu(QMdiSubWindow* child, QMenu* editMenu, QAction* cut, QAction* copy, QAction* paste) override;
    // The frame's own (disabled) Edit menu and its items.
    QMenu* FrameEditMenu() const { return editMenu_; }
    const TEditActions& FrameEditActions() const { return editActions_; }

    // Status panel 0 (hints and status texts) and panel 1 (caret position).
    void SetStatusText(std::string_view text);
    QLabel* StatusPanel(int index) const;

    // --- Commands and state other windows use ---
    void UpdateFileMenu(bool textWindowActive);
    void RebuildMailboxMenu();
    void OpenFromSection(const std::string& folder);
    // The second half of OpenFromSection: the chosen entry of the folder used.
    void OpenStoredEntry(const std::string& folder, const std::string& name, platform::TStringList lines);
    void OpenTextFileWindow(const std::string& path);
    void StorePop3Log(const std::string& text);

    bool InSecureMode() const;
    // 1 when the test-hook file existed at start (read by the compose window).
    unsigned char TestFlag() const override { return testFlag_; }
    bool Pop3Loaded() const;
    bool PgpLoaded() const;

    // The setup program started after destruction (set by Help > Update).
    void SetSetupProgram(const std::string& path) { setupProgram_ = path; }
    const std::string& SetupProgram() const { return setupProgram_; }

    // The window placement text read at start (written back unchanged).
    const std::string& WindowPosText() const { return windowPos_; }

    // Secure mode's data files.
    bool SecureDataFile(core::TDataBuf& passphrase);
    bool OpenSecureDataFile(core::TDataBuf& passphrase);
    core::TDataBuf* SecurePassphrase() const { return passphrase_.get(); }
    // Remembered last-write time of the main database (0 when it is to be
    // encrypted at close whatever its date).
    int64_t RememberedDataDate() const { return dataDate_; }
    void SetRememberedDataDate(int64_t value) { dataDate_ = value; }

    // Backs up Mixmaster's random seed into the install database, once.
    static void SaveRandomPool();
    // A received message stored in "inbox" under a free name; the name.
    // code (when given) gets the database's result of the write.
    std::string StoreReceived(const platform::TStringList& lines, int* code = nullptr);

    // The peers, waits and clocks of the windows it opens.
    TPeers& Peers() { return *peers_; }

    // One row of the menu table (MainMenus.cpp) and what its rules look at.
    struct MenuRow;
    struct MenuState;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Asks every child, then closes them all; false, with none closed, when
    // one refuses.
    bool CloseChildren();
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Ui;
    struct ChildMenu {
        QPointer<QMenu> menu;
        QPointer<QAction> cut, copy, paste;
    };

    StartResult Startup();
    bool CheckIniFile();
    static bool MixZipPresent();
    void* LoadMixmaster(unsigned char& quit);
    void LoadPgpPlugin();
    void LoadPop3Plugin();
    // A named plug-in file opened, or not, at its first use.
    static void PgpPluginOpened();
    static void PgpPluginFailed();
    static void Pop3PluginFailed();
    StartResult OpenMainDatabase();
    void RestorePlacement();
    void RenameOldMessages();
    int LiveWindowState() const;
    void HidePgpUI();
    void HidePop3UI();
    void DisableMixmasterUI();
    bool FormCloseQuery();
    // The secure-mode part of the close: encrypt when changed, wipe the plain file.
    void SecureDatabaseAtClose();
    // A signal during start-up: only what keeps the database safe.
    void EndStartup();
    void FormDestroy();

    static const std::vector<MenuRow>& MenuTable();
    void BuildMenus();
    void BuildClientArea();
    void BuildToolPanel();
    void BuildStatusBar();
    void FitToolPanel();
    void ChildActivated(QMdiSubWindow* child);
    // Asks the rules of every item under this top menu.
    void MenuOpening(QMenu* top);
    void LeaveMenuBar();
    void WindowMenuOpening();
    void SetQueueButtons();
    void RunEditButton(int tag);
    void WindowArrangeClick(int tag);
    void MailboxMenuItemClick(const std::string& name);
    void NewMessageClick(bool article);
    void NewNoteClick();
    void CheckMailClick();
    void OpenLogClick(std::string_view folder);
    void PackClick();
    void AboutClick();
    static void ShowStartDocument(const std::string& path);
    void UpdateOnSendClick();
    void UpdateOnSendFollow();
    void UpdateBoxClick();
    void SecureModeClick();
    void ClipboardReceiveClick();
    void NewBugReportClick();
    void AddressBookClick();
    void SendMailNowClick();
    void HelpUpdateClick();
    void SendTimerTimer();
    void RunTestHook();
    void ArrangeIcons();

    StartResult startResult_ = StartResult::Run;
    std::unique_ptr<Ui> ui_;
    QMdiArea* mdiArea_ = nullptr;
    QMenu* editMenu_ = nullptr;
    TEditActions editActions_;
    QHash<QMdiSubWindow*, ChildMenu> childMenus_;
    QPointer<QAction> editMenuAction_; // the menu bar slot the Edit menus share

    std::unique_ptr<core::TDataBuf> passphrase_;
    int64_t dataDate_ = 0;
    std::string windowPos_;
    std::unique_ptr<platform::TStringList> errLogSnapshot_;
    std::string setupProgram_;
    unsigned char testFlag_ = 0;
    bool mixKeyPresent_ = false;
    bool decryptedAtStart_ = false;
    // Start-up runs (its dialogs and jobs may take a signal); the secure
    // file is being decrypted into the main database file.
    bool starting_ = true;
    // Why the secure file could not be opened; empty when it was.
    std::string decryptFailure_;
    bool decrypting_ = false;
    bool closedFinally_ = false;
    std::string keptDbText_;
    std::string keptPopAccounts_;
    std::unique_ptr<TPeers> peers_;
};

} // namespace workspace
