/*
 * Decides whether a downloaded update may be used and orders version texts. Both signature checks
 * load the key file into a fresh RNP context, run a verify operation and pass its result to one
 * shared routine that judges the signatures and then the keys behind them. A signed manifest is
 * parsed only after that routine has accepted it, and the parsed fields are then held against the
 * file's name, kind and digest. Failures return false with a reason in why, so a caller must read
 * the manifest first and match the file second. Version comparison is separate and works purely on
 * text.
 */
#include "workspace/setup/UpdateVerify.h"

#include "core/Settings.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/PrivateFile.h"

#include <openssl/evp.h>

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace workspace {

std::string UpdateKeyFile() { return core::GetSetting("UpdateKeyFile", core::ProgramDir() + "LWupdate.asc"); }

namespace {

// Frees what RNP handed out, whatever path leaves the check.
struct Ffi {
    rnp_ffi_t ffi = nullptr;
    // Each pointer starts null and is filled as a check proceeds, so an early return leaves the
    // destructor only what was really created.
    rnp_input_t keys = nullptr, data = nullptr, sig = nullptr;
    rnp_op_verify_t op = nullptr;
    rnp_output_t out = nullptr;
    std::vector<rnp_key_handle_t> handles;
    ~Ffi()
    {
        // Key handles, the operation and its streams go before the FFI, because they were made
        // from it or refer to it; destroying the FFI first would leave them dangling.
        for (rnp_key_handle_t k : handles)
            rnp_key_handle_destroy(k);
        if (op)
            rnp_op_verify_destroy(op);
        if (out)
            rnp_output_destroy(out);
        for (rnp_input_t in : {keys, data, sig})
            if (in)
                rnp_input_destroy(in);
        if (ffi)
            rnp_ffi_destroy(ffi);
    }
};

// The key file's public keys in a new FFI; false and why on failure.
bool LoadKeys(Ffi& r, const std::string& keyFile, std::string& why)
{
    if (!platform::FileExists(keyFile)) {
        why = "The update key file is missing: " + keyFile;
        return false;
    }
    // The new FFI starts with empty key rings, so only keys from keyFile can match a signature,
    // not those of a user's own key ring.
    if (rnp_ffi_create(&r.ffi, RNP_KEYSTORE_GPG, RNP_KEYSTORE_GPG) != RNP_SUCCESS) {
        why = "The signature checker cannot start.";
        return false;
    }
    if (rnp_input_from_path(&r.keys, keyFile.c_str()) != RNP_SUCCESS ||
        rnp_load_keys(r.ffi, RNP_KEYSTORE_GPG, r.keys, RNP_LOAD_SAVE_PUBLIC_KEYS) != RNP_SUCCESS) {
        why = "The update key file cannot be read: " + keyFile;
        return false;
    }
    return true;
}

// A key that signs today: RNP accepts a signature made while the key was
// valid, but an expired or revoked key must no longer vouch for anything.
bool KeyValidNow(Ffi& r, rnp_key_handle_t key, std::string& why)
{
    bool revoked = false, valid = false;
    uint64_t till = 0;
    // A failed query counts the same as a bad answer here and in the next two tests: the key is
    // refused unless RNP positively clears it.
    if (rnp_key_is_revoked(key, &revoked) != RNP_SUCCESS || revoked) {
        why = "The signing key is revoked.";
        return false;
    }
    // RNP reports the largest 64-bit value for a key that does not expire, so such a key passes,
    // and 0 for one that was never valid, which fails. A key whose end equals the current second
    // is already refused.
    if (rnp_key_valid_till64(key, &till) != RNP_SUCCESS || till <= uint64_t(std::time(nullptr))) {
        why = "The signing key has expired.";
        return false;
    }
    if (rnp_key_is_valid(key, &valid) != RNP_SUCCESS || !valid) {
        why = "The signing key is not valid.";
        return false;
    }
    // A subkey is only as good as its primary key, so the primary is found by its grip and put
    // through the same tests. The recursion ends there, since a primary key is not a subkey.
    bool sub = false;
    if (rnp_key_is_sub(key, &sub) == RNP_SUCCESS && sub) {
        char* grip = nullptr;
        rnp_key_handle_t primary = nullptr;
        if (rnp_key_get_primary_grip(key, &grip) != RNP_SUCCESS || !grip ||
            rnp_locate_key(r.ffi, "grip", grip, &primary) != RNP_SUCCESS || !primary) {
            rnp_buffer_destroy(grip);
            why = "The signing key's primary key is missing.";
            return false;
        }
        rnp_buffer_destroy(grip);
        // Stored before the recursive call, so the handle is freed however that call ends.
        r.handles.push_back(primary);
        return KeyValidNow(r, primary, why);
    }
    return true;
}

// Every signature of the executed operation good, by a key valid now.
bool SignaturesGood(Ffi& r, rnp_result_t result, std::string& why)
{
    // Stays 0 if the count cannot be read, which then ends in refusal. Without this test the loop
    // below would run zero times and raise no objection to unsigned data.
    size_t count = 0;
    rnp_op_verify_get_signature_count(r.op, &count);
    if (count == 0) {
        why = "The signature file holds no signature.";
        return false;
    }
    // One bad signature refuses the whole file, even when another one beside it is good.
    for (size_t i = 0; i < count; ++i) {
        rnp_op_verify_signature_t s = nullptr;
        if (rnp_op_verify_get_signature_at(r.op, i, &s) != RNP_SUCCESS ||
            rnp_op_verify_signature_get_status(s) != RNP_SUCCESS) {
            why = "A signature is not good.";
            return false;
        }
        rnp_key_handle_t key = nullptr;
        if (rnp_op_verify_signature_get_key(s, &key) != RNP_SUCCESS || !key) {
            why = "A signature is not good.";
            return false;
        }
        r.handles.push_back(key);
        if (!KeyValidNow(r, key, why))
            return false;
    }
    // The overall result is tested last so that the loop can give a more exact reason first; it
    // still catches an operation that failed although each signature looked good.
    if (result != RNP_SUCCESS) {
        why = "The signature check failed.";
        return false;
    }
    return true;
}

// "Name: value" lines; every field once, none missing.
bool ParseManifest(const std::string& text, TUpdateManifest& m, std::string& why)
{
    // Ties each manifest name to the member it fills. On a false return, members read before the
    // failure keep their values, so m counts only after true.
    struct Field {
        const char* name;
        std::string* value;
        bool seen = false;
    } fields[] = {{"Name", &m.name}, {"Kind", &m.kind}, {"Version", &m.version}, {"SHA256", &m.sha256}};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Only the first colon splits the line, so a value may itself contain colons. Lines
        // without a colon and names not in the table are skipped.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = platform::TrimSpaces(line.substr(0, colon));
        for (Field& f : fields)
            if (key == f.name) {
                // A repeated field is refused rather than letting the first or last one win, so a
                // manifest has a single reading.
                if (f.seen) {
                    why = "The manifest names " + key + " twice.";
                    return false;
                }
                f.seen = true;
                *f.value = platform::TrimSpaces(line.substr(colon + 1));
            }
    }
    for (const Field& f : fields)
        if (!f.seen || f.value->empty()) {
            why = std::string("The manifest does not give ") + f.name + ".";
            return false;
        }
    // FileSha256 writes lower-case digits and the sums are compared as text, so a manifest in
    // upper case must be folded first.
    for (char& c : m.sha256)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

std::string FileSha256(const std::string& file, bool& ok)
{
    ok = false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return {};
    }
    char buf[65536];
    // The last, short read sets the end-of-file state but still delivers bytes, hence the gcount
    // test instead of testing the stream after reading.
    while (in) {
        in.read(buf, sizeof buf);
        if (in.gcount() > 0)
            EVP_DigestUpdate(ctx, buf, size_t(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Only a loop that ended at end of file counts; a read error leaves ok false, skips the final
    // step and keeps n at 0, so the result is empty. An empty file is valid and gives the digest
    // of no data.
    ok = in.eof() && EVP_DigestFinal_ex(ctx, md, &n) == 1;
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

// The leading number of a field (leading zeros dropped) and the rest.
void SplitField(const std::string& field, std::string& number, std::string& tail)
{
    // "09b2" gives number "9" and tail "b2"; "b2" gives "0" and "b2"; an empty field gives "0" and
    // no tail.
    size_t i = 0;
    while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])))
        ++i;
    number = field.substr(0, i);
    tail = field.substr(i);
    while (number.size() > 1 && number[0] == '0')
        number.erase(0, 1);
    if (number.empty())
        number = "0";
}

int CompareNumbers(const std::string& a, const std::string& b)
{
    // Relies on SplitField having dropped leading zeros: the longer number is then the larger, so
    // "10" beats "9", and equal lengths compare correctly as text. Staying with strings means no
    // digit count can overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

std::vector<std::string> Fields(const std::string& v)
{
    // Yields at least one field, even for an empty text; "1..2" gives "1", "" and "2".
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t dot = v.find('.', at);
        out.push_back(v.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (dot == std::string::npos)
            return out;
        at = dot + 1;
    }
}

int CompareTails(const std::string& a, const std::string& b)
{
    // An empty tail is the later one: "9" against "9b2" returns 1, as a release follows its
    // pre-releases.
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
    size_t i = 0, j = 0;
    while (i < a.size() && !std::isdigit(static_cast<unsigned char>(a[i])))
        ++i;
    while (j < b.size() && !std::isdigit(static_cast<unsigned char>(b[j])))
        ++j;
    // Letters decide first, so "b2" comes before "rc1"; with equal letters the number decides, so
    // "b10" comes after "b9", which plain text order would reverse.
    if (int c = a.substr(0, i).compare(b.substr(0, j)); c != 0)
        return c < 0 ? -1 : 1;
    std::string na, ta, nb, tb;
    SplitField(a.substr(i), na, ta);
    SplitField(b.substr(j), nb, tb);
    if (int c = CompareNumbers(na, nb); c != 0)
        return c;
    // Whatever follows the number is compared as plain text.
    return ta.compare(tb) < 0 ? -1 : ta == tb ? 0 : 1;
}

} // namespace

bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& keyFile,
                             std::string& why)
{
    Ffi r;
    if (!LoadKeys(r, keyFile, why))
        return false;
    if (!platform::FileExists(signature)) {
        why = "The signature is missing: " + signature;
        return false;
    }
    if (rnp_input_from_path(&r.data, file.c_str()) != RNP_SUCCESS ||
        rnp_input_from_path(&r.sig, signature.c_str()) != RNP_SUCCESS ||
        rnp_op_verify_detached_create(&r.op, r.ffi, r.data, r.sig) != RNP_SUCCESS) {
        why = "The update or its signature cannot be read.";
        return false;
    }
    return SignaturesGood(r, rnp_op_verify_execute(r.op), why);
}

bool ReadSignedManifest(const std::string& manifestFile, const std::string& keyFile, TUpdateManifest& manifest,
                        std::string& why)
{
    manifest = {};
    Ffi r;
    if (!LoadKeys(r, keyFile, why))
        return false;
    if (!platform::FileExists(manifestFile)) {
        why = "The signed manifest is missing: " + manifestFile;
        return false;
    }
    // The memory output holds at most 65536 bytes, which bounds the size of the signed text.
    if (rnp_input_from_path(&r.sig, manifestFile.c_str()) != RNP_SUCCESS ||
        rnp_output_to_memory(&r.out, 1 << 16) != RNP_SUCCESS ||
        rnp_op_verify_create(&r.op, r.ffi, r.sig, r.out) != RNP_SUCCESS) {
        why = "The signed manifest cannot be read.";
        return false;
    }
    // Must come before the buffer is read: execution fills r.out, and its text means nothing until
    // the signatures are accepted.
    if (!SignaturesGood(r, rnp_op_verify_execute(r.op), why))
        return false;
    uint8_t* buf = nullptr;
    size_t len = 0;
    if (rnp_output_memory_get_buf(r.out, &buf, &len, false) != RNP_SUCCESS) {
        why = "The signed manifest cannot be read.";
        return false;
    }
    // The buffer was requested without a copy and still belongs to r.out, so the text is copied
    // into a string while r is alive.
    return ParseManifest(std::string(reinterpret_cast<const char*>(buf), len), manifest, why);
}

std::string UpdateKindOf(const std::string& name)
{
    auto ends = [&](const char* ext) {
        const std::string e(ext);
        // The strict size test means a bare ".run" has no kind. Case matters too, so "LW9.ZIP"
        // yields an empty kind.
        return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    return ends(".run") ? "setup" : ends(".zip") ? "plugin" : "";
}

bool FileMatchesManifest(const std::string& file, const std::string& name, const TUpdateManifest& manifest,
                         std::string& why)
{
    // Without the name test, a correctly signed manifest for one release file could be paired with
    // another. The cheap text tests come before hashing the whole file.
    if (manifest.name != name) {
        why = "The manifest is for " + manifest.name + ", not for " + name + ".";
        return false;
    }
    const std::string kind = UpdateKindOf(name);
    if (kind.empty() || manifest.kind != kind) {
        why = "The manifest calls the file a " + manifest.kind + ", but its name asks for a " +
            (kind.empty() ? std::string("known kind") : kind) + ".";
        return false;
    }
    bool ok = false;
    const std::string sum = FileSha256(file, ok);
    if (!ok) {
        why = "The update cannot be read: " + file;
        return false;
    }
    if (sum != manifest.sha256) {
        why = "The file's SHA-256 is not the one the manifest gives.";
        return false;
    }
    return true;
}

int CompareVersions(const std::string& a, const std::string& b)
{
    const std::vector<std::string> fa = Fields(a), fb = Fields(b);
    // Runs to the longer list and fills the shorter with empty fields, so "1.2" equals "1.2.0".
    // "1.10" is newer than "1.9" because 10 and 9 compare as numbers, and the first differing
    // field decides.
    for (size_t i = 0; i < std::max(fa.size(), fb.size()); ++i) {
        std::string na, ta, nb, tb;
        SplitField(i < fa.size() ? fa[i] : std::string(), na, ta);
        SplitField(i < fb.size() ? fb[i] : std::string(), nb, tb);
        if (int c = CompareNumbers(na, nb); c != 0)
            return c;
        if (int c = CompareTails(ta, tb); c != 0)
            return c;
    }
    return 0;
}

} // namespace workspace
