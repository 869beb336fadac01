/*
 * Converts both ways between single bytes and UTF-16 units, one for one, so a text keeps its
 * length. Only 0x80 to 0x9F goes through the table; elsewhere the byte and the code unit have the
 * same value. The string functions apply the two character functions in turn.
 */
#include "platform/Cp1252.h"

namespace platform {

namespace {

// 0x80-0x9F; the five bytes Windows-1252 leaves undefined keep their C1 code.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

std::optional<unsigned char> UnicodeToCp1252(char16_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<unsigned char>(ch);
    // The index of the match is the offset from 0x80: U+2122 stands at index 25 and gives 0x99.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == ch)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

QString ToWidgetText(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(bytes[i])));
    return text;
}

bool FromWidgetText(const QString& text, std::string& out)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    // A character beyond U+FFFF arrives as two surrogates; neither is in the table, so the whole
    // conversion fails.
    for (QChar ch : text) {
        std::optional<unsigned char> b = UnicodeToCp1252(ch.unicode());
        if (!b)
            return false;
        bytes.push_back(static_cast<char>(*b));
    }
    out = std::move(bytes);
    return true;
}

std::optional<QChar> FirstUnmappable(const QString& text)
{
    for (QChar ch : text)
        if (!UnicodeToCp1252(ch.unicode()))
            return ch;
    return std::nullopt;
}

} // namespace platform
