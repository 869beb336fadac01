// The bytes a pass phrase reaches OpenPGP as. RFC 4880 §3.7 and every
// current implementation take UTF-8; the program handed over Windows-1252
// bytes before, so what it wrote then (the secure-mode database, texts,
// keys protected under them) opens with those bytes only.
#pragma once

#include "platform/Secrets.h"

#include <QString>

#include <string>
#include <string_view>

namespace core {

// The UTF-8 bytes of typed text, with no copy of them left behind.
std::string PassphraseUtf8(const QString& text);
// The Windows-1252 bytes of a UTF-8 pass phrase when they differ from it
// (some character above U+007F that the table holds); empty otherwise.
std::string LegacyPassphrase(std::string_view utf8);

// Runs open with the UTF-8 pass phrase and, when that gives badPass and an
// older form exists, once more with the Windows-1252 bytes; that copy is
// burnt before the result is returned. New text is written with UTF-8 only.
template <typename Open>
int OpenWithPassphrase(std::string_view utf8, int badPass, Open open)
{
    int result = open(utf8);
    if (result != badPass)
        return result;
    std::string legacy = LegacyPassphrase(utf8);
    if (!legacy.empty())
        result = open(std::string_view(legacy));
    platform::BurnString(legacy);
    return result;
}

} // namespace core
