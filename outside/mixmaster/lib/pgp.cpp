// OpenPGP for the library's callers, through RNP: conventional and public-key
// encryption, sign+encrypt, clear-signing and decryption. RNP itself is loaded
// at the first call (rnp_lazy.h).
#include "headerblock.h"
#include "internal.h"
#include "mixlib.h"
#include "pgp_armour.h"
#include "pgp_keys.h"
#include "pgp_rnp.h"

#include <string>
#include <string_view>
#include <vector>

namespace outside::mix {
namespace {

using namespace pgp;

constexpr const char* kCipher = "AES256";
constexpr const char* kHash = "SHA256";

bool Replace(BUFFER* data, const std::string& bytes) { return Assign(data, bytes.data(), bytes.size()); }

int EncryptConventional(int mode, BUFFER* data, const BUFFER* key)
{
    Session s;
    if (!s.ok())
        return PGP_ERR_FAIL;
    const auto phrase = View(key);
    if (phrase.empty())
        return PGP_ERR_NOKEY;
    if (!s.SetPassword(key))
        return PGP_ERR_FAIL;
    const bool armour = (mode & PGP_NOARMOR) == 0;
    Input in(View(data));
    Sink out;
    rnp_op_encrypt_t op = nullptr;
    if (rnp_op_encrypt_create(&op, s.ffi(), in.get(), out.get()) != RNP_SUCCESS)
        return PGP_ERR_FAIL;
    // RFC 4880 §3.7.1.3: iterated and salted S2K; iterations chosen by RNP.
    rnp_result_t r = rnp_op_encrypt_add_password(op, s.password().c_str(), kHash, 0, kCipher);
    if (r == RNP_SUCCESS)
        r = rnp_op_encrypt_set_cipher(op, kCipher);
    if (r == RNP_SUCCESS)
        r = rnp_op_encrypt_set_armor(op, armour);
    if (r == RNP_SUCCESS)
        r = rnp_op_encrypt_execute(op);
    rnp_op_encrypt_destroy(op);
    if (r != RNP_SUCCESS)
        return PGP_ERR_FAIL;
    const std::string result = armour ? CleanArmour(out.bytes()) : out.bytes();
    return Replace(data, result) ? MIX_OK : PGP_ERR_FAIL;
}

int EncryptToKeys(int mode, BUFFER* data, const BUFFER* recipients, const BUFFER* signer, const BUFFER* pass,
                  const char* pubring, const char* secring)
{
    Session s;
    if (!s.ok())
        return PGP_ERR_FAIL;
    const bool sign = (mode & PGP_SIGN) != 0;
    if (s.LoadRing(pubring, false) != Session::Load::kOk)
        return PGP_ERR_NOKEY;
    if (sign && s.LoadRing(secring, true) != Session::Load::kOk)
        return PGP_ERR_NOKEY;

    const std::vector<std::string> who = RecipientLines(recipients);
    if (who.empty())
        return PGP_ERR_NOKEY;
    std::vector<Key> keys;
    for (const std::string& w : who) {
        Key k = FindKey(s, w, "encrypt", false);
        if (!k)
            return PGP_ERR_NOKEY;
        keys.push_back(std::move(k));
    }
    Key signkey;
    if (sign) {
        const std::string name = Trimmed(View(signer));
        if (name.empty())
            return PGP_ERR_NOKEY;
        signkey = FindKey(s, name, "sign", true);
        if (!signkey)
            return PGP_ERR_NOKEY;
        if (!s.SetPassword(pass))
            return PGP_ERR_BADPASS;
        if (rnp_key_unlock(signkey.get(), s.password().c_str()) != RNP_SUCCESS)
            return PGP_ERR_BADPASS;
    }

    const bool armour = (mode & PGP_NOARMOR) == 0;
    Input in(View(data));
    Sink out;
    rnp_op_encrypt_t op = nullptr;
    if (rnp_op_encrypt_create(&op, s.ffi(), in.get(), out.get()) != RNP_SUCCESS)
        return PGP_ERR_FAIL;
    rnp_result_t r = RNP_SUCCESS;
    for (const Key& k : keys)
        if (r == RNP_SUCCESS)
            r = rnp_op_encrypt_add_recipient(op, k.get());
    if (r == RNP_SUCCESS && sign)
        r = rnp_op_encrypt_add_signature(op, signkey.get(), nullptr);
    if (r == RNP_SUCCESS && sign)
        r = rnp_op_encrypt_set_hash(op, kHash);
    if (r == RNP_SUCCESS)
        r = rnp_op_encrypt_set_cipher(op, kCipher);
    if (r == RNP_SUCCESS)
        r = rnp_op_encrypt_set_armor(op, armour);
    if (r == RNP_SUCCESS)
        r = rnp_op_encrypt_execute(op);
    rnp_op_encrypt_destroy(op);
    if (sign)
        rnp_key_lock(signkey.get());
    if (r == RNP_ERROR_NO_SUITABLE_KEY || r == RNP_ERROR_KEY_NOT_FOUND)
        return PGP_ERR_NOKEY;
    if (r == RNP_ERROR_BAD_PASSWORD)
        return PGP_ERR_BADPASS;
    if (r != RNP_SUCCESS)
        return PGP_ERR_FAIL;
    const std::string result = armour ? CleanArmour(out.bytes()) : out.bytes();
    return Replace(data, result) ? MIX_OK : PGP_ERR_FAIL;
}

bool LegacyCipher(std::string_view cipher)
{
    return cipher == "IDEA" || cipher == "TRIPLEDES" || cipher == "CAST5" || cipher == "BLOWFISH";
}

int Decrypt(BUFFER* data, const BUFFER* pass, BUFFER* sig, const char* pubring, const char* secring)
{
    const Found found = FindMessage(View(data));
    if (found.code != PGP_DEC_OK)
        return found.code;
    if (!ArmourChecksumMatches(found.message))
        return PGP_DEC_UNREADABLE;
    Session s;
    if (!s.ok())
        return PGP_DEC_UNREADABLE;
    if (!s.SetPassword(pass))
        return PGP_DEC_BADPASS;
    s.LoadRing(pubring, false);
    s.LoadRing(secring, true);

    Input in(found.message);
    Sink out;
    rnp_op_verify_t op = nullptr;
    if (rnp_op_verify_create(&op, s.ffi(), in.get(), out.get()) != RNP_SUCCESS)
        return PGP_DEC_UNREADABLE;
    rnp_op_verify_set_flags(op, RNP_VERIFY_IGNORE_SIGS_ON_DECRYPT);
    const rnp_result_t r = rnp_op_verify_execute(op);

    int code = PGP_DEC_OK;
    size_t count = 0;
    rnp_op_verify_get_signature_count(op, &count);
    std::string signer;
    for (size_t i = 0; i < count; ++i) {
        rnp_op_verify_signature_t vs = nullptr;
        if (rnp_op_verify_get_signature_at(op, i, &vs) != RNP_SUCCESS)
            continue;
        const rnp_result_t status = rnp_op_verify_signature_get_status(vs);
        if (status == RNP_ERROR_KEY_NOT_FOUND) {
            if (code == PGP_DEC_OK)
                code = PGP_DEC_SIGUNKNOWN;
        } else if (status != RNP_SUCCESS) {
            code = PGP_DEC_BADSIG;
        } else if (signer.empty()) {
            Key k;
            if (rnp_op_verify_signature_get_key(vs, k.out()) == RNP_SUCCESS && k) {
                Key primary;
                RnpString grip;
                if (k.Flag(rnp_key_is_sub) && rnp_key_get_primary_fprint(k.get(), grip.out()) == RNP_SUCCESS)
                    rnp_locate_key(s.ffi(), "fingerprint", std::string(grip.view()).c_str(), primary.out());
                const Key& named = primary ? primary : k;
                signer = named.Text(rnp_key_get_primary_uid);
                if (signer.empty())
                    signer = "0x" + named.Text(rnp_key_get_keyid);
            }
        }
    }
    RnpString mode, cipher;
    bool valid = false;
    const bool encrypted = rnp_op_verify_get_protection_info(op, mode.out(), cipher.out(), &valid) == RNP_SUCCESS &&
        mode.view() != "none";
    rnp_op_verify_destroy(op);

    if (r == RNP_ERROR_BAD_PASSWORD)
        return PGP_DEC_BADPASS;
    if (r != RNP_SUCCESS) {
        if (count > 0 &&
            (r == RNP_ERROR_SIGNATURE_INVALID || r == RNP_ERROR_KEY_NOT_FOUND || r == RNP_ERROR_SIGNATURE_EXPIRED ||
             r == RNP_ERROR_VERIFICATION_FAILED)) {
            return code != PGP_DEC_OK ? code : PGP_DEC_BADSIG;
        }
        return PGP_DEC_UNREADABLE;
    }
    // Without integrity protection only the old 64-bit ciphers are accepted,
    // as GnuPG does; anything newer was stripped of its MDC on the way.
    if (encrypted && !valid && !LegacyCipher(cipher.view()))
        return PGP_DEC_UNREADABLE;
    if (code != PGP_DEC_OK)
        return code;
    if (!Replace(data, out.bytes()))
        return PGP_DEC_UNREADABLE;
    if (sig != nullptr)
        Assign(sig, signer.data(), signer.size());
    return PGP_DEC_OK;
}

// The header block (headerblock.h) stays unsigned; every byte after it is signed.
size_t BodyStart(std::string_view text)
{
    const size_t end = mixlib::HeaderBlockEnd(text);
    return end == std::string_view::npos ? 0 : end; // no header block: sign it all
}

int ClearSign(BUFFER* data, const char* signer, const BUFFER* pass, const char* secring)
{
    if (signer == nullptr || Trimmed(signer).empty())
        return PGP_ERR_NOKEY;
    Session s;
    if (!s.ok())
        return PGP_ERR_FAIL;
    if (s.LoadRing(secring, true) != Session::Load::kOk)
        return PGP_ERR_NOKEY;
    Key key = FindSigner(s, Trimmed(signer));
    if (!key)
        return PGP_ERR_NOKEY;
    if (!s.SetPassword(pass))
        return PGP_ERR_BADPASS;
    if (rnp_key_unlock(key.get(), s.password().c_str()) != RNP_SUCCESS)
        return PGP_ERR_BADPASS;

    const auto text = View(data);
    const size_t start = BodyStart(text);
    std::string_view body = text.substr(start);
    // The final line end closes the text; signing it would add an empty line.
    if (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r')
        body.remove_suffix(1);

    Input in(body);
    Sink out;
    rnp_op_sign_t op = nullptr;
    rnp_result_t r = rnp_op_sign_cleartext_create(&op, s.ffi(), in.get(), out.get());
    if (r == RNP_SUCCESS)
        r = rnp_op_sign_add_signature(op, key.get(), nullptr);
    if (r == RNP_SUCCESS)
        r = rnp_op_sign_set_hash(op, kHash);
    if (r == RNP_SUCCESS)
        r = rnp_op_sign_execute(op);
    if (op != nullptr)
        rnp_op_sign_destroy(op);
    rnp_key_lock(key.get());
    if (r == RNP_ERROR_BAD_PASSWORD)
        return PGP_ERR_BADPASS;
    if (r != RNP_SUCCESS)
        return PGP_ERR_FAIL;
    std::string result(text.substr(0, start));
    result += CleanArmour(out.bytes());
    const bool ok = Replace(data, result);
    WipeString(result);
    return ok ? MIX_OK : PGP_ERR_FAIL;
}

} // namespace
} // namespace outside::mix

using namespace outside::mix;

extern "C" {

int pgp_encrypt(int mode, BUFFER* data, BUFFER* key, BUFFER* signer, BUFFER* pass, const char* pubring,
                const char* secring)
{
    if (data == nullptr)
        return PGP_ERR_FAIL;
    QuietStderr quiet;
    if ((mode & PGP_CONVENTIONAL) != 0) {
        if (key == nullptr)
            return PGP_ERR_NOKEY;
        return EncryptConventional(mode, data, key);
    }
    if ((mode & PGP_ENCRYPT) != 0) {
        if (key == nullptr)
            return PGP_ERR_NOKEY;
        return EncryptToKeys(mode, data, key, signer, pass, pubring, secring);
    }
    return PGP_ERR_FAIL;
}

int pgp_decrypt(BUFFER* data, BUFFER* pass, BUFFER* sig, const char* pubring, const char* secring)
{
    if (data == nullptr)
        return PGP_DEC_UNREADABLE;
    QuietStderr quiet;
    return Decrypt(data, pass, sig, pubring, secring);
}

int pgp_mailenc(int mode, BUFFER* data, const char* signer, BUFFER* pass, const char* pubring, const char* secring)
{
    (void)pubring; // clear-signing needs only the secret key
    if (data == nullptr || (mode & PGP_SIGN) == 0 || (mode & (PGP_ENCRYPT | PGP_CONVENTIONAL)) != 0)
        return PGP_ERR_FAIL;
    QuietStderr quiet;
    return ClearSign(data, signer, pass, secring);
}

} // extern "C"