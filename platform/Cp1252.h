// The Windows-1252 table between stored 8-bit text and widget text. Every
// byte round-trips, so caret positions count bytes.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

char16_t Cp1252ToUnicode(unsigned char byte);
// The byte for a character, or nothing when the table cannot hold it.
std::optional<unsigned char> UnicodeToCp1252(char16_t ch);

QString ToWidgetText(std::string_view bytes);
// False (and out untouched) when some character has no byte.
bool FromWidgetText(const QString& text, std::string& out);
// The first character the table cannot hold, or nothing.
std::optional<QChar> FirstUnmappable(const QString& text);

} // namespace platform
