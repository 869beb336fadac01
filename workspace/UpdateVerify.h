// The check that stands between a downloaded update and running or
// unpacking it: a detached OpenPGP signature by a key of the publisher's
// public key file.
#pragma once

#include <string>

namespace workspace {

// True when the signature file holds at least one signature and every one
// is good and made by a valid key of keyFile (public keys only are read).
// Otherwise false, and why says what failed.
bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& keyFile,
                             std::string& why);

} // namespace workspace
