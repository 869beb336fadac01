// The fuzz build has no Mixmaster jobs: enciphering fails, as it does
// without the library.
#include "core/BlockCipher.h"

namespace core {

int EncryptBlock(unsigned char*&, int32_t&, const unsigned char*, int32_t) { return -1; }
int DecryptBlock(unsigned char*&, int32_t&, const unsigned char*, int32_t) { return -1; }

} // namespace core
