// What the POP3 plug-in "LWpop3.so" receives from the host: the main window
// as a plain abstract class. The order of the 22 operations is the plug-in's
// ABI and never changes; Perform, the message path, comes after them.
//
// The exports the host looks up in the plug-in (extern "C"):
//   void GetPop3Mail(core::TPop3Host* mainWindow, void* appWindow, unsigned char mode);
//   const char* GetPop3Name();
//   const char* GetPop3Version();
// mode 0 fetches mail, 1 shows the POP accounts dialog. appWindow is the
// host's main QWidget*, for parenting the plug-in's dialogs. Returned texts
// stay the plug-in's; the host copies them at once.
//
// Texts in the records are zero-terminated 8-bit strings. A text returned in
// Result stays valid until the same operation is called again. The host keeps
// "Pop Accounts" as the plug-in hands it: store passwords in it protected.
#pragma once

#include "core/HostMessages.h"

namespace core {

class TPop3Host {
public:
    virtual void UMQueueChanged(TMessage& message) = 0;       // 1  WM_USER+1
    virtual void UMProblemsChanged(TMessage& message) = 0;    // 2  WM_USER+2
    virtual void UMStatsDue(TMessage& message) = 0;           // 3  WM_USER+3
    virtual void UMEnableUpdateOnSend(TMessage& message) = 0; // 4  WM_USER+4
    virtual void UMEditState(TMessage& message) = 0;          // 5  WM_USER+6
    virtual void UMMixErrLog(TMessage& message) = 0;          // 6  WM_USER+7
    virtual void UMOpenProblems(TMessage& message) = 0;       // 7  WM_USER+8
    virtual void UMOpenQueue(TMessage& message) = 0;          // 8  WM_USER+9
    virtual void UMSetUpdateOnSend(TMessage& message) = 0;    // 9  WM_USER+5
    virtual void UMMailboxMenu(TMessage& message) = 0;        // 10 WM_USER+10
    virtual void UMInsertFileName(TMessage& message) = 0;     // 11 WM_USER+11
    virtual void UMCaretPos(TMessage& message) = 0;           // 12 WM_USER+12
    virtual void UMStoreInbox(TMessage& message) = 0;         // 13 WM_USER+15
    virtual void UMOpenInbox(TMessage& message) = 0;          // 14 WM_USER+16
    virtual void UMPop3Log(TMessage& message) = 0;            // 15 WM_USER+17
    virtual void AccessPopAccounts(TMessage& message) = 0;    // 16 no number
    virtual void UMSendNow(TMessage& message) = 0;            // 17 WM_USER+18
    virtual void UMSetCursor(TMessage& message) = 0;          // 18 WM_USER+19
    virtual void UMDbAccess(TMessage& message) = 0;           // 19 WM_USER+20
    virtual void UMStatusText(TMessage& message) = 0;         // 20 WM_USER+21
    virtual void UMNop(TMessage& message) = 0;                // 21 WM_USER+22
    virtual void SecureDataFileNow(TMessage& message) = 0;    // 22 no number

    // A synchronous send through the main window's message dispatch.
    virtual intptr_t Perform(int msg, intptr_t wParam, intptr_t lParam) = 0;

protected:
    // The plug-in never deletes the host.
    ~TPop3Host() = default;
};

} // namespace core
