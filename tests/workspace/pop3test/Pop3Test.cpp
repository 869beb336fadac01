// A POP3 plug-in for tests: inside GetPop3Mail it sends every message of the
// main window's interface and calls both direct operations, through the
// vtable slots the interface fixes, and reports what came back.
#include "core/Pop3Host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using core::TMessage;
using core::TPop3Host;

namespace {

std::string report;

void Note(const std::string& line) { report += line + "\n"; }

// Slot n (1-based) of the interface, called by its place in the table and
// not by its name, as an outside plug-in sees it.
void CallSlot(TPop3Host* host, int slot, TMessage& message)
{
    using Op = void (*)(TPop3Host*, TMessage&);
    Op* table = *reinterpret_cast<Op**>(host);
    table[slot - 1](host, message);
}

TMessage Record(intptr_t w, intptr_t l)
{
    TMessage m;
    m.WParam = w;
    m.LParam = l;
    return m;
}

intptr_t Text(const char* text) { return reinterpret_cast<intptr_t>(text); }

const char* kMessage = "From: Alice <alice@example.invalid>\r\nTo: bob@example.invalid\r\n"
                       "Subject: fixed size\r\n\r\nbody\r\n";

void CheckMail(TPop3Host* host)
{
    // 16 AccessPopAccounts: write, then read back.
    TMessage write = Record(1, Text("user bob\r\npass hunter2\r\n"));
    CallSlot(host, 16, write);
    TMessage read = Record(0, 0);
    CallSlot(host, 16, read);
    const char* accounts = reinterpret_cast<const char*>(read.Result);
    Note(std::string("accounts=") +
         (accounts && std::strcmp(accounts, "user bob\r\npass hunter2\r\n") == 0 ? "ok" : "bad"));

    // 13 UMStoreInbox by slot, then the same message twice through the message path.
    TMessage store = Record(0, Text(kMessage));
    CallSlot(host, 13, store);
    Note("storeinbox-slot=" + std::to_string(store.Result));
    Note("storeinbox-1=" + std::to_string(host->Perform(core::UM_STOREINBOX, 0, Text(kMessage))));
    Note("storeinbox-2=" + std::to_string(host->Perform(core::UM_STOREINBOX, 0, Text(""))));

    Note("openinbox=" + std::to_string(host->Perform(core::UM_OPENINBOX, 0, 0)));
    Note("pop3log=" +
         std::to_string(host->Perform(core::UM_POP3LOG, 0,
                                      Text("+OK ready\r\nUSER bob\r\nPASS hunter2\r\n+OK 1 message\r\nQUIT"))));

    // 19 UMDbAccess: write into new folders, read back, read a folder.
    host->Perform(core::UM_DBACCESS, 2,
                  Text("Pop3Test\xFFstate\xFF"
                       "seen\r\nuidl-1\r\nuidl-2"));
    const char* seen = reinterpret_cast<const char*>(host->Perform(core::UM_DBACCESS, 1,
                                                                   Text("Pop3Test\xFFstate\xFF"
                                                                        "seen")));
    Note(std::string("dbaccess-read=") + (seen ? seen : "(null)"));
    TMessage folder = Record(1, Text("Pop3Test\xFFstate"));
    CallSlot(host, 19, folder);
    Note(std::string("dbaccess-folder=") + (folder.Result ? reinterpret_cast<const char*>(folder.Result) : "(null)"));

    Note("setcursor=" + std::to_string(host->Perform(core::UM_SETCURSOR, -11, 0)));
    host->Perform(core::UM_SETCURSOR, 0, 0);
    Note("setupdateonsend=" + std::to_string(host->Perform(core::UM_SETUPDATEONSEND, 1, 0)));
    Note("mixerrlog=" + std::to_string(host->Perform(core::UM_MIXERRLOG, 0, 0)));
    Note("nop=" + std::to_string(host->Perform(core::UM_NOP, 0, 0)));

    // 12 UMCaretPos by slot: the status bar shows it.
    TMessage caret = Record(7, 3);
    CallSlot(host, 12, caret);
    // 22 SecureDataFileNow.
    TMessage secure = Record(1, 0);
    CallSlot(host, 22, secure);
    Note("securenow=" + std::to_string(secure.Result));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void GetPop3Mail(TPop3Host* host, void*, unsigned char mode)
{
    report.clear();
    if (!host)
        return;
    if (mode == 0)
        CheckMail(host);
    else
        Note("accounts-dialog");
}

__attribute__((visibility("default"))) const char* GetPop3Name() { return "LWpop3 test plug-in"; }
__attribute__((visibility("default"))) const char* GetPop3Version() { return "1.2t"; }
__attribute__((visibility("default"))) const char* Pop3TestReport() { return report.c_str(); }
}

// Tells the tests when the host unloads the plug-in.
__attribute__((destructor)) static void Unloaded()
{
    if (const char* log = std::getenv("LW_TEST_UNLOAD_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fputs("LWpop3\n", f);
            std::fclose(f);
        }
    }
}
