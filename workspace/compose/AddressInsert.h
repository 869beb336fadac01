// Tools > Address Book: the picked addresses go into a compose window's header.
#pragma once

#include "platform/StringList.h"

namespace workspace {

class TTextEditor;

// The picked lines replace the header of their name, else go before the
// first "Newsgroups: " or "Subject: " line or the empty line; with none,
// nowhere.
void InsertAddressLines(TTextEditor& editor, const platform::TStringList& picked);

} // namespace workspace
