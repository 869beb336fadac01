/*
 * Answers for two setup tools: the update wizard shows a box and reports a cancel with an empty
 * path, while the Mixmaster setup silently returns 2, not installed.
 */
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

std::string RunUpdateWizard(QWidget*, bool& cancelled)
{
    NotYet("The update wizard");
    cancelled = true;
    return {};
}

int RunMixInstall() { return 2; }

} // namespace workspace
