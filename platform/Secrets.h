// The one wipe of a secret held in memory.
#pragma once

#include <cstddef>
#include <string>

class QByteArray;
class QString;

namespace platform {

// Overwrites size bytes at data with zeros in a way the compiler keeps.
void WipeBytes(void* data, size_t size);

// Overwrites a string that held a secret with blanks and empties it. Qt's
// strings are detached first, so other copies keep their text.
void BurnString(std::string& s);
void BurnString(QByteArray& s);
void BurnString(QString& s);

} // namespace platform
