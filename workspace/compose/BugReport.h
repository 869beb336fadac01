// File > New > Bug Report: a template's lines with the report's recipients,
// subject and the version block.
#pragma once

#include "platform/StringList.h"

namespace workspace {

// The To and Subject lines rewritten, and the version block after the first
// empty line.
platform::TStringList BugReportLines(platform::TStringList lines);

} // namespace workspace
