// The plug-in's entry points. Nothing may throw across them.
#include "core/Pop3Host.h"
#include "outside/pop3/Pop3Check.h"
#include "outside/pop3/PopAccountsDlg.h"
#include "platform/MessageBox.h"
#include "platform/MessageBoxGui.h"

#include <QWidget>
#include <cstdio>
#include <exception>

namespace {

constexpr int kReplyTimeoutMs = 60000;
bool running = false;

void ShowAccounts(core::TPop3Host* host, QWidget* owner)
{
    outside::TPopAccountsDlg dlg(host, owner);
    dlg.exec();
}

void CheckMail(core::TPop3Host* host, QWidget* owner)
{
    std::vector<outside::TPopAccount> accounts = outside::ReadAccounts(host);
    if (accounts.empty())
        return ShowAccounts(host, owner);
    outside::TPop3CheckForm form(
        host, std::move(accounts),
        [](outside::TPop3Limits limits) {
            limits.replyTimeoutMs = kReplyTimeoutMs;
            return outside::NewPop3Client(limits);
        },
        owner);
    form.exec();
    if (form.StoredAny())
        host->Perform(core::UM_OPENINBOX, 0, 0);
}

} // namespace

extern "C" {

// Mode 0 checks the mail, mode 1 opens the accounts; a higher mode or a null host does nothing.
__attribute__((visibility("default"))) void GetPop3Mail(core::TPop3Host* host, void* appWindow, unsigned char mode)
{
    // A nested call (from a message sent back to the host) returns at once.
    if (running || !host || mode > 1)
        return;
    running = true;
    try {
        auto* owner = static_cast<QWidget*>(appWindow);
        platform::InstallWidgetMessageBoxes();
        platform::SetDefaultBoxOwner(owner);
        if (mode == 0)
            CheckMail(host, owner);
        else
            ShowAccounts(host, owner);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "LWpop3: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "LWpop3: unexpected failure\n");
    }
    // Reached after a caught exception too; otherwise one failure would block every later call.
    running = false;
}

__attribute__((visibility("default"))) const char* GetPop3Name()
{
    // Static, so the pointer stays valid after the return.
    static const char name[] = "LWpop3 POP3 Mail";
    return name;
}

__attribute__((visibility("default"))) const char* GetPop3Version()
{
    static const char version[] = "1.0";
    return version;
}
}
