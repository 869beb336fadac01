/*
 * Puts picked address lines into the header of the text in an editor, working on a copy of its
 * lines that is written back once.
 */
#include "workspace/compose/AddressInsert.h"

#include "workspace/text/TextWin.h"

#include "core/THeaderManager.h"
#include "platform/ByteText.h"
#include "platform/Names.h"

namespace workspace {

void InsertAddressLines(TTextEditor& editor, const platform::TStringList& picked)
{
    if (picked.IsEmpty())
        return;
    platform::TStringList lines = editor.Lines();
    // Four characters are enough to tell the headers apart: "To: ", "Cc: " and "Bcc:". Only the
    // first picked line is looked at, so the others are taken to belong to the same header.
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
