// The main window's private messages as a plug-in sees them: the numbers and
// the message record. Plain C++ (no Qt), so the plug-ins and the host's
// interface for them can include it.
#pragma once

#include <cstdint>

namespace core {

constexpr int WM_USER = 0x400;

// WM_USER+13 and +14 have no handler.
enum HostMessage : int {
    UM_QUEUECHANGED = WM_USER + 1,       // Mail Queue button follows the queue
    UM_PROBLEMSCHANGED = WM_USER + 2,    // Problem Queue button follows its queue
    UM_STATSDUE = WM_USER + 3,           // W 0 ask, 1 record; R 0 or 1
    UM_ENABLEUPDATEONSEND = WM_USER + 4, // W: enabled
    UM_SETUPDATEONSEND = WM_USER + 5,    // W: checked
    UM_EDITSTATE = WM_USER + 6,          // W: text window active, L: selection length
    UM_MIXERRLOG = WM_USER + 7,          // W 0 snapshot, 1 reports, 2 errors
    UM_OPENPROBLEMS = WM_USER + 8,
    UM_OPENQUEUE = WM_USER + 9,
    UM_MAILBOXMENU = WM_USER + 10,
    UM_INSERTFILENAME = WM_USER + 11,
    UM_CARETPOS = WM_USER + 12,   // W column, L line (L < 0: none)
    UM_STOREINBOX = WM_USER + 15, // L: message text; R 1
    UM_OPENINBOX = WM_USER + 16,
    UM_POP3LOG = WM_USER + 17,    // L: session transcript
    UM_SENDNOW = WM_USER + 18,    // L: the compose window (posted)
    UM_SETCURSOR = WM_USER + 19,  // W: cursor identifier
    UM_DBACCESS = WM_USER + 20,   // W 1 read, 2 write; L key line + lines; R text
    UM_STATUSTEXT = WM_USER + 21, // W 0, L: text
    UM_NOP = WM_USER + 22,
};

// The window-message record. Texts and windows travel as pointers, so every
// field is pointer-sized.
struct TMessage {
    intptr_t Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

// Texts in L and R: zero-terminated 8-bit strings.
inline intptr_t TextParam(const char* text) { return reinterpret_cast<intptr_t>(text); }
inline const char* ParamText(intptr_t param) { return reinterpret_cast<const char*>(param); }

} // namespace core
