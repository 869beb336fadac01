// Labels for 8-bit text on its way out: the editor's bytes are Windows-1252,
// so a body with bytes above 0x7F is declared as such (RFC 2045, 2046) and
// a header value with them becomes encoded words (RFC 2047). Bytes of a
// body are never changed; a 7-bit message is left exactly as it is.
#pragma once

#include "platform/StringList.h"

#include <string>
#include <string_view>

namespace transport {

using platform::TStringList;

// The charset of the editor's 8-bit text.
constexpr const char* kEightBitCharset = "windows-1252";

// A byte above 0x7F somewhere in the lines.
bool HasEightBit(const TStringList& lines, int from = 0, int to = -1);

// Every header field with a byte above 0x7F in its value is written as
// encoded words, folded within 76 characters; address fields only in their
// display names. Remailer pseudo-headers stay as they are.
void EncodeHeaderWords(TStringList& header);

// A header without a Content-Type over a body with 8-bit bytes gets
// MIME-Version 1.0, text/plain in windows-1252 and the 8bit encoding label.
void LabelEightBitBody(TStringList& header, const TStringList& body);

} // namespace transport
