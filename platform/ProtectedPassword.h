// Passwords kept in stored texts ("Pop Accounts", proxy settings) are never
// kept in the clear: AES-256-GCM under a random per-user key that lives in a
// file of mode 0600 beside the registry file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The key file: the registry file's folder + "/passwords.key".
std::string PasswordKeyFile(); // empty when there is no private folder

// base64 of nonce (12 bytes), ciphertext and tag (16 bytes); an empty
// password stays empty. Nothing when the key cannot be read or created.
std::optional<std::string> ProtectPassword(std::string_view clear);

// The clear password; an empty text gives an empty password. Nothing when
// the text was not protected under this user's key (or was changed).
std::optional<std::string> UnprotectPassword(std::string_view stored);

// True when a stored text has the form of a protected one and the key file
// it needs is gone: it cannot be read, and it is no clear password either.
bool ProtectedWithLostKey(std::string_view stored);

} // namespace platform
