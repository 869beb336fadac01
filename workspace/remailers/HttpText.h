// What the HTTP document tool reads from a server's answer, apart from the
// window: the document's length and the text kept of an HTML page.
#pragma once

#include "platform/StringList.h"

#include <cstdint>
#include <string>

namespace workspace {

// True when the line is a "Content-Length" header; length is then its
// value, or 0 (unknown) when that is not a positive integer.
bool ContentLength(const std::string& line, double& length);

// How much of an expected length has arrived, 0 to 100; 0 while the length
// is unknown.
int ProgressPercent(double received, double expected);

// Keeps the lines strictly between the first line that is just "<PRE>" and
// the last that is just "</PRE>", when the text holds "<HTML>", "<PRE>" and
// "</PRE>" at all.
void StripHtml(platform::TStringList& lines);

// A line as the markup test sees it: blanks and control characters trimmed,
// upper-cased.
std::string MarkerOf(const std::string& line);

} // namespace workspace
