// Finding the key for a recipient or signer text in an RNP session.
#pragma once

#include "pgp_rnp.h"

#include <string>
#include <string_view>
#include <vector>

namespace outside::mix::pgp {

// The key that does usage for one recipient or signer text; RSA keys first.
Key FindKey(Session& s, std::string_view who, const char* usage, bool need_secret);
// The signer for pgp_mailenc: an address is looked for as "<address>" first.
Key FindSigner(Session& s, std::string_view who);
// The recipients' lines of b, trimmed, empty ones left out.
std::vector<std::string> RecipientLines(const BUFFER* b);

} // namespace outside::mix::pgp
