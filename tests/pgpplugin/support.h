// What the plug-in's tests share: the real library loaded into the core
// binding, byte-level packet builders, and gpg's own listing of a keyring.
#pragma once

#include <string>
#include <vector>

namespace pgptest {

// Loads "mixlib.so" and "libcrypto.so.3" into the binding (once).
void LoadLibraries();

// An old-format packet with a two-byte length.
std::string OldPacket(int tag, const std::string& body);
// A v3 RSA key body with the given modulus and exponent 65537.
std::string V3KeyBody(const std::string& modulus);

struct ListedKey {
    std::string keyId; // field 5 of the "pub" record, 16 hex digits
    std::vector<std::string> userIds;
};
// The public keys of the ring as gpg lists them in a fresh home.
std::vector<ListedKey> GpgListing(const std::string& ring);

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
// A new empty directory inside LW_TEST_TMP, with a trailing "/".
std::string FreshDir(const std::string& name);

// Key directories for one test, named by PGPPATH and MIXDIR: the fixture
// rings as "pubring.pgp"/"secring.pgp", and a remailer ring "pubring.asc"
// (armoured) with a v3 remailer key and a copy of Alice's key. LW_HOME names
// home, whose "LW.dbc" starts as a copy of the install database.
struct KeyDirs {
    std::string pgp, mix, home;
    std::string remailerId; // 16 hex digits
};
KeyDirs MakeKeyDirs(const std::string& name);
// The 16-digit ID of the fixture person's primary key ("alice", ...).
std::string FixtureKeyId(const std::string& who);

} // namespace pgptest
