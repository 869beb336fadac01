// The compose window's road into the outgoing queue and on to sending: the
// header checks for chained messages, the PGP work, the wrap column.
#pragma once

#include "platform/StringList.h"

#include <string>
#include <string_view>

namespace core {
class THeaderManager;
}

namespace workspace {

using platform::TStringList;
class TMessageWin;

// The first line of blanks and control characters above any empty line
// becomes empty; true when one changed.
bool ClearSeparatorLine(TStringList& lines);
// The first header-block line over 80 characters, or -1.
int LongHeaderLine(const TStringList& lines);
// A line break and a blank after every comma followed by two more characters.
std::string FoldGroups(const std::string& groups);
// Cuts from the end up to the last line that is the mark once its trailing
// blanks are gone; never at line 0. True when cut.
bool TrimAtCutmarks(TStringList& lines, std::string_view mark);
// 0 "ok", 1 Host/From/To, 2 the Fcc value cannot name a mailbox.
int HeaderProblem(core::THeaderManager& headers);

// The steps, each over the window's editor.
bool CheckHeaderLengths(TMessageWin& w);
bool FoldNewsgroupsHeader(TMessageWin& w);
bool DoPgpJob(TMessageWin& w);
bool HeadersValid(TMessageWin& w);
bool ValidateHeaders(TMessageWin& w);
bool RunConventionalStep(TMessageWin& w);
bool ConventionalEncrypt(TMessageWin& w);
int SendWrapWidth(TMessageWin& w);
bool CheckProblemQueue(TMessageWin& w);

// The editing popup's two items.
void UpdatePopupItems(TMessageWin& w);
void PopDoPgpItemClick(TMessageWin& w);
void PopFinalFormatItemClick(TMessageWin& w);

} // namespace workspace
