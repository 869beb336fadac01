#include "workspace/LaterEntries.h"

#include "platform/MessageBox.h"

#include <string_view>

namespace workspace {

namespace {

void NotYet(std::string_view feature)
{
    platform::CoreMessageBox(std::string(feature) + " is not available yet.", "Lanternwick",
                             platform::MB_OK | platform::MB_ICONINFORMATION);
}

} // namespace


static std::function<bool(const std::string&, const std::string&)>& IncomingHook()
{
    static std::function<bool(const std::string&, const std::string&)> hook;
    return hook;
}

void SetOpenIncomingHook(std::function<bool(const std::string&, const std::string&)> hook)
{
    IncomingHook() = std::move(hook);
}

bool OpenIncomingMessage(const std::string& mailbox, const std::string& entryName)
{
    if (IncomingHook())
        return IncomingHook()(mailbox, entryName);
    NotYet("The message window");
    return false;
}

void ClipboardReply(bool) { NotYet("Replying from the clipboard"); }
void ClipboardFollowup(bool) { NotYet("Following up from the clipboard"); }

std::string ChooseTemplate(const std::string&, int)
{
    NotYet("Choosing a template");
    return {};
}


std::string RunUpdateWizard(QWidget*, bool& cancelled)
{
    NotYet("The update wizard");
    cancelled = true;
    return {};
}

int RunMixInstall() { return 2; }

} // namespace workspace
