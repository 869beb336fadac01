// The main window's controls, shared by its units (private to workspace/).
#pragma once

#include "workspace/main/MainMDI.h"

#include "core/DataBuf.h"
#include "core/DbPath.h"
#include "core/FileMan.h"
#include "core/Version.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workspace {

// Small helpers the main window's units share.
namespace mainunits {

inline const std::string& Db() { return core::MainDbFile(); }

inline std::string Key(std::string_view a, std::string_view b)
{
    return core::JoinKey({std::string(a), std::string(b)});
}

// True when the folder of the main database holds at least one entry.
inline bool HasLines(std::string_view key) { return core::ReadDbList(key, nullptr, Db()); }

// A regular file by this name (platform::FileExists).
bool FileExistsHere(std::string_view name);

// The buffer that holds the secure-mode pass phrase: its bytes are zeroed
// whenever it lets them go (replaced, cleared or freed).
inline std::unique_ptr<core::TDataBuf> NewPassphraseBuffer()
{
    auto buffer = std::make_unique<core::TDataBuf>();
    buffer->SetWipe(true);
    return buffer;
}

} // namespace mainunits

struct TMainForm::Ui {
    // Tool panel.
    QToolBar* ToolPanel = nullptr;
    QToolButton* NewMessageBtn = nullptr;
    QToolButton* NewArticleBtn = nullptr;
    QToolButton* NewNoteBtn = nullptr;
    QToolButton* OpenTemplateBtn = nullptr;
    QToolButton* OpenMessageBtn = nullptr;
    QToolButton* NotesBtn = nullptr;
    QToolButton* OpenQueueBtn = nullptr;
    QToolButton* OpenProbsBtn = nullptr;
    QToolButton* CheckBtn = nullptr;
    QAction* CheckBtnSlot = nullptr; // the tool bar's place of CheckBtn
    QToolButton* MailboxBtn = nullptr;
    QToolButton* CutBtn = nullptr;
    QToolButton* CopyBtn = nullptr;
    QToolButton* PasteBtn = nullptr;
    QToolButton* AddressBtn = nullptr;
    QToolButton* RemailerBtn = nullptr;
    QCheckBox* UpdateStatsBox = nullptr;
    QToolButton* ExplorerBtn = nullptr;
    QToolButton* OfficeBtn = nullptr;
    std::vector<QAction*> DecorSlots; // the decorative buttons' places, and their separator

    // Status bar.
    QLabel* HintPanel = nullptr;
    QLabel* CaretPanel = nullptr;

    QTimer* SendTimer = nullptr;
    QTimer* TestHookTimer = nullptr;

    // Menus.
    QMenu* FileMenu = nullptr;
    QMenu* FileNewMenu = nullptr;
    QMenu* FileOpenMenu = nullptr;
    QMenu* FileSaveDefaultMenu = nullptr;
    QMenu* FileSessionLogsMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* ToolsMenu = nullptr;
    QMenu* MailboxMenu = nullptr;
    QMenu* ClipboardMenu = nullptr;
    QMenu* PgpMenu = nullptr;
    QMenu* WindowMenu = nullptr;
    QMenu* HelpMenu = nullptr;

    // File.
    QAction* FileSendMessageItem = nullptr;
    QAction* FileSendLaterItem = nullptr;
    QAction* FileCheckMailItem = nullptr;
    QAction* FileNewItem = nullptr;
    QAction* FileNewMessageItem = nullptr;
    QAction* FileNewArticleItem = nullptr;
    QAction* FileNewNoteItem = nullptr;
    QAction* FileNewBugReportItem = nullptr;
    QAction* FileOpenItem = nullptr;
    QAction* FileOpenTemplateItem = nullptr;
    QAction* FileOpenDraftItem = nullptr;
    QAction* FileOpenNoteItem = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* FileSaveAsTemplateItem = nullptr;
    QAction* FileSaveAsDefaultItem = nullptr;
    QAction* FileSaveDefMessageItem = nullptr;
    QAction* FileSaveDefArticleItem = nullptr;
    QAction* FileMessageQueueItem = nullptr;
    QAction* FileProblemQueueItem = nullptr;
    QAction* FileSmtpLogItem = nullptr;
    QAction* FileSessionLogsItem = nullptr;
    QAction* FileSmtpLogsItem = nullptr;
    QAction* FilePop3LogsItem = nullptr;
    QAction* FilePrintItem = nullptr;
    QAction* FilePackItem = nullptr;
    QAction* FileSecureModeItem = nullptr;
    QAction* FileExitItem = nullptr;

    // View: the Mixmaster files, each with its file name as data.
    QAction* ViewErrlogItem = nullptr;
    QAction* ViewPubringMixItem = nullptr;
    QAction* ViewMlistItem = nullptr;
    QAction* ViewType2Item = nullptr;
    QAction* ViewPubringAscItem = nullptr;
    QAction* ViewRlistItem = nullptr;

    // Tools.
    QAction* ToolsAddressBookItem = nullptr;
    QAction* ToolsPopAccountsItem = nullptr;
    QAction* ToolsRemailersItem = nullptr;
    QAction* ToolsUpdateOnSendItem = nullptr;
    QAction* ToolsOptionsItem = nullptr;

    // Mailbox: the first five actions are fixed.
    QAction* MailboxMailboxesItem = nullptr;
    QAction* MailboxOutboxItem = nullptr;
    QAction* MailboxInboxItem = nullptr;
    QAction* MailboxSeparator = nullptr;
    QAction* MailboxNewItem = nullptr;

    // Clipboard.
    QAction* ClipReplyItem = nullptr;
    QAction* ClipFollowupItem = nullptr;
    QAction* ClipReceiveSeparator = nullptr;
    QAction* ClipReceiveItem = nullptr;

    // Window.
    QAction* WindowTileItem = nullptr;
    QAction* WindowCascadeItem = nullptr;
    QAction* WindowArrangeItem = nullptr;
    QAction* WindowListSeparator = nullptr;

    // Help.
    QAction* HelpStartItem = nullptr;
    QAction* HelpStartPop3Item = nullptr;
    QAction* HelpPop3Separator = nullptr;
    QAction* HelpUpdateItem = nullptr;
    QAction* HelpAboutItem = nullptr;

    // Every menu item with a rule, under the top menu whose opening asks it.
    std::vector<std::pair<QMenu*, std::pair<QAction*, const MenuRow*>>> ruled;
};

} // namespace workspace
