// A library that has only two of the Mixmaster names, so a test can tell a
// missing name from a missing module.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int mix_send(void) { return 42; }

__attribute__((visibility("default"))) int rnd_mouse(uint32_t msg, uintptr_t, intptr_t lparam)
{
    return msg == 0x200 ? static_cast<int>(lparam & 0x7F) : -5;
}
}
