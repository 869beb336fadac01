#include "workspace/Application.h"

#include "core/Version.h"
#include "platform/MessageBox.h"

#include <exception>

namespace workspace {

TLwApplication::TLwApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TLwApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException(nullptr);
    }
    return false;
}

void ShowException(const char* what)
{
    platform::ShowMessageBox(what && *what ? what : "Unknown error", core::kProductName,
                             platform::MB_OK | platform::MB_ICONERROR, nullptr);
}

} // namespace workspace
