/*
 * Compares single-byte names without regard to case, for equality, prefixes and sorting. Folding
 * one byte is the base of all three. Sorting asks for equality first, then applies English
 * collation, and falls back to the folded bytes when the collator sees no difference.
 */
#include "platform/Names.h"

#include "platform/Cp1252.h"

#include <QCollator>
#include <QLocale>

namespace platform {

// Adding 32 turns 'A' (65) into 'a' (97) and 0xC4 into 0xE4. Bytes 0x80 to 0xBF and 0xDF come back
// unchanged.
unsigned char FoldByte(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    // Latin-1 capitals, except the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    return c;
}

std::string FoldName(std::string_view s)
{
    std::string folded(s);
    for (char& c : folded)
        c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    return folded;
}

bool SameName(std::string_view a, std::string_view b)
{
    // Folding maps one byte to one byte, so names of different length can never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool BeginsWithName(std::string_view s, std::string_view prefix)
{
    // An empty prefix matches every name.
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

namespace {

// Each thread builds its own collator at its first comparison and then reuses it.
const QCollator& NameCollator()
{
    // English rules whatever the user's locale, so list order is the same everywhere.
    thread_local QCollator collator = [] {
        QCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits sort as characters: "a10" comes before "a2".
        c.setNumericMode(false);
        return c;
    }();
    return collator;
}

int Sign(int v) { return (v > 0) - (v < 0); }

} // namespace

int CompareNames(std::string_view a, std::string_view b)
{
    if (SameName(a, b))
        return 0;
    int c = Sign(NameCollator().compare(ToWidgetText(a), ToWidgetText(b)));
    if (c != 0)
        return c;
    // The collator ignores some differences; keep the order total.
    const std::string fa = FoldName(a), fb = FoldName(b);
    c = Sign(fa.compare(fb));
    return c != 0 ? c : Sign(std::string_view(a).compare(b));
}

} // namespace platform
