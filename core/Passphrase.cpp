/*
 * Converts typed pass phrases to UTF-8 and to their older Windows-1252 form, burning the
 * intermediate copies on the way.
 */
#include "core/Passphrase.h"

#include "platform/Cp1252.h"
#include "platform/Secrets.h"

#include <QByteArray>

namespace core {

std::string PassphraseUtf8(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    std::string out(utf8.constData(), static_cast<size_t>(utf8.size()));
    platform::BurnString(utf8);
    return out;
}

// For example, "é" is C3 A9 in UTF-8 and gives the single byte E9, while plain ASCII is the same
// in both and gives nothing.
std::string LegacyPassphrase(std::string_view utf8)
{
    bool ascii = true;
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) > 0x7F)
            ascii = false;
    if (ascii)
        return {};
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string legacy;
    // A character the table cannot hold was never typed before either.
    const bool mapped = platform::FromWidgetText(text, legacy);
    platform::BurnString(text);
    if (!mapped || legacy == utf8) {
        platform::BurnString(legacy);
        return {};
    }
    return legacy;
}

} // namespace core
