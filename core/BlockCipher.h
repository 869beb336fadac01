// Enciphering of a buffer's bytes in memory, done by the Mixmaster jobs.
#pragma once

#include <cstdint>

namespace core {

// Both replace bytes and length by a new block on success (allocated with
// new[], a NUL behind the data; the old block is zeroed and released) and
// return 0; on failure (no Mixmaster library) they return non-zero and
// leave both as they were, so enciphering never pretends to work.
int EncryptBlock(unsigned char*& bytes, int32_t& length, const unsigned char* key, int32_t keyLength);
int DecryptBlock(unsigned char*& bytes, int32_t& length, const unsigned char* key, int32_t keyLength);

} // namespace core
