// Tools > Address Book: the picked addresses go into the active compose
// window's header.
#include "workspace/main/MainMDI.h"

#include "workspace/options/AddrsDlg.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/main/MainMDIUi.h"
#include "workspace/text/TextWin.h"

#include "core/THeaderManager.h"
#include "platform/ByteText.h"
#include "platform/Names.h"

namespace workspace {

using namespace mainunits;

void TMainForm::AddressBookClick()
{
    QMdiSubWindow* child = ActiveChild();
    const bool compose = IsComposeWindow(child);
    platform::TStringList picked;
    if (!PickAddresses(compose ? 2 : 3, picked) || !compose)
        return;
    TTextWin* window = AsTextWin(child);
    if (!window)
        return;
    setUpdatesEnabled(false);
    InsertAddressLines(*window->Editor(), picked);
    setUpdatesEnabled(true);
    PlaceCaret(child);
}

void InsertAddressLines(TTextEditor& editor, const platform::TStringList& picked)
{
    if (picked.IsEmpty())
        return;
    platform::TStringList lines = editor.Lines();
    std::string name = platform::FoldName(picked.Text().substr(0, 4));
    core::THeaderManager headers(&lines);
    int at = headers.RemoveHeader(name, &lines);
    if (at < 0) {
        for (int i = 0; i < lines.Count(); ++i) {
            const std::string l = platform::FoldName(lines[i]);
            if (platform::BeginsWith(l, "newsgroups: ") || platform::BeginsWith(l, "subject: ") || l.empty()) {
                at = i;
                break;
            }
        }
    }
    if (at < 0)
        return; // no place for them: the picked addresses are dropped
    for (int i = 0; i < picked.Count(); ++i)
        lines.Insert(at + i, picked[i]);
    editor.SetLines(lines);
    editor.document()->setModified(true);
}

} // namespace workspace
