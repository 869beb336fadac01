// The check that stands between a downloaded update and running or
// unpacking it: a manifest signed by a key of the publisher's public key
// file that names the file, its kind, its version and its SHA-256.
#pragma once

#include <string>

namespace workspace {

// The publisher's public key file (setting "UpdateKeyFile").
std::string UpdateKeyFile();

// True when the signature file holds at least one signature and every one
// is good and made by a key of keyFile (public keys only are read) that is
// neither expired nor revoked now. Otherwise false, and why says what failed.
bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& keyFile,
                             std::string& why);

// What a release's manifest says about the file beside it.
struct TUpdateManifest {
    std::string name;    // the file's name on the site
    std::string kind;    // "setup" (LW*.run) or "plugin" (LW*.zip)
    std::string version; // the release's version text
    std::string sha256;  // 64 hex digits
};

// Reads a signed manifest (clear-signed or signed OpenPGP message) under the
// same rules as VerifyDetachedSignature; only the signed text is parsed.
bool ReadSignedManifest(const std::string& manifestFile, const std::string& keyFile, TUpdateManifest& manifest,
                        std::string& why);

// The kind a file name's extension asks for, or empty.
std::string UpdateKindOf(const std::string& name);

// True when file is the one the manifest describes under the name it was
// requested by: the same name, the kind of its extension and its SHA-256.
bool FileMatchesManifest(const std::string& file, const std::string& name, const TUpdateManifest& manifest,
                         std::string& why);

// Orders two version texts: negative when a is older than b, 0 when equal.
// Dot-separated fields compare in turn (a missing or empty field is 0); in a
// field the leading number counts first, then a tail ("b2" of "9b2", a
// pre-release) ranks before no tail, and tails compare letters then number.
int CompareVersions(const std::string& a, const std::string& b);

} // namespace workspace
