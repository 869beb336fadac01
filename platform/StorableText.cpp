#include "platform/StorableText.h"

#include "platform/Cp1252.h"
#include "platform/MessageBox.h"

#include <QString>

namespace platform {

std::string UnstorableTextRefusal(const QString& text)
{
    const std::optional<QChar> bad = FirstUnmappable(text);
    if (!bad)
        return {};
    // A surrogate pair is one character to the reader.
    const qsizetype at = text.indexOf(*bad);
    char32_t code = bad->unicode();
    if (bad->isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        code = QChar::surrogateToUcs4(*bad, text[at + 1]);
    const QString hex = QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
    // Boxes and the status line take 8-bit text: the character goes by its number.
    return "The character U+" + hex.toStdString() +
        " cannot be stored: only the characters of the Windows-1252 set can.";
}

bool AcceptStorableText(const QString& text, QWidget* owner, std::string_view caption)
{
    const std::string refusal = UnstorableTextRefusal(text);
    if (refusal.empty())
        return true;
    ShowMessageBox(refusal, caption, MB_OK, owner);
    return false;
}

} // namespace platform
