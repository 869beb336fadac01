// The main window's own message helpers: the clock of UM_STATSDUE and the
// POP3 log's masking. The messages themselves are on the face.
#pragma once

#include "workspace/face/MainFace.h"

#include <string>
#include <string_view>

namespace workspace {

// Local date-time as days since 1899-12-30.
double DaysNow();
// Days written in the C locale; read back from the C or the system locale,
// and 0 for anything else.
std::string FormatDays(double days);
double ReadDays(std::string_view text);
// A log line of "PASS ", "APOP " or "AUTH " (any case) with its argument masked.
std::string MaskLogSecrets(const std::string& line);

} // namespace workspace
