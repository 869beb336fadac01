// Clipboard > Receive: a message on the clipboard is stored in the inbox and
// opened; any other text opens in a text window.
#include "workspace/main/MainMDI.h"

#include "workspace/mail/MsgInWin.h"
#include "workspace/main/MainMDIUi.h"
#include "workspace/text/TextWin.h"

#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>

namespace workspace {

using namespace mainunits;

void TMainForm::ClipboardReceiveClick()
{
    const QString clip = QGuiApplication::clipboard()->text();
    if (!AcceptWidgetText(clip, this))
        return;
    std::string bytes;
    platform::FromWidgetText(clip, bytes);
    platform::TStringList lines(bytes);
    core::THeaderManager headers(&lines);
    if ((headers.HasHeader("From: ") || headers.HasHeader("Reply-To:")) && headers.HasHeader("To: ")) {
        const std::string name = StoreReceived(lines);
        OpenIncomingMessage("inbox", name);
        return;
    }
    platform::ShowMessageBox("Clipboard does not appear to contain\nan email message!", "Can't Receive Clipboard",
                             platform::MB_OK, this);
    auto* window = new TTextWin(this);
    window->LoadText("Clipboard Contents...", lines);
    ShowTextChild(window);
}

} // namespace workspace
