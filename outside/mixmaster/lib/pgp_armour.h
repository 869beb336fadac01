// Reading and writing armour: where a message starts, its checksum, and the
// armour as the library hands it out.
#pragma once

#include "mixlib.h"

#include <string>
#include <string_view>

namespace outside::mix::pgp {

// Armour as the library hands it out: LF line ends, and no armour header that
// names the software (a remailer's input must not tell who wrote it).
std::string CleanArmour(std::string_view in);

// Where an OpenPGP message starts in text or bytes, and what kind it is.
struct Found {
    int code = PGP_DEC_OK; // PGP_DEC_NOTPGP / PGP_DEC_NODATA / PGP_DEC_UNREADABLE when not a message
    std::string_view message;
};
Found FindMessage(std::string_view all);

// false when an armoured message carries a checksum that does not match, so a
// damaged message is not taken for a wrong pass phrase. RNP takes the armour
// off but only warns of a checksum that does not match, so the check is ours.
bool ArmourChecksumMatches(std::string_view block);

} // namespace outside::mix::pgp
