// The one refusal of widget text that the 8-bit table cannot hold.
#pragma once

#include <string>
#include <string_view>

class QString;
class QWidget;

namespace platform {

// Empty when every character can be stored, else a sentence naming the
// first one that cannot.
std::string UnstorableTextRefusal(const QString& text);
// The same refusal in a box with this caption; true, and no box, when every
// character can be stored.
bool AcceptStorableText(const QString& text, QWidget* owner, std::string_view caption);

} // namespace platform
