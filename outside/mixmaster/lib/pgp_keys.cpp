// Finding keys: by user ID text or by a full 64-bit key ID, the part of the
// key that can do the job now, RSA keys first.
#include "pgp_keys.h"

namespace outside::mix::pgp {
namespace {

std::vector<Key> Subkeys(const Key& primary)
{
    std::vector<Key> subs;
    size_t n = 0;
    if (rnp_key_get_subkey_count(primary.get(), &n) != RNP_SUCCESS)
        return subs;
    for (size_t i = 0; i < n; ++i) {
        Key s;
        if (rnp_key_get_subkey_at(primary.get(), i, s.out()) == RNP_SUCCESS && s)
            subs.push_back(std::move(s));
    }
    return subs;
}

bool UserIdMatches(const Key& key, std::string_view needle_lower)
{
    size_t n = 0;
    if (rnp_key_get_uid_count(key.get(), &n) != RNP_SUCCESS)
        return false;
    for (size_t i = 0; i < n; ++i) {
        rnp_uid_handle_t uid = nullptr;
        bool revoked = false;
        if (rnp_key_get_uid_handle_at(key.get(), i, &uid) == RNP_SUCCESS) {
            rnp_uid_is_revoked(uid, &revoked);
            rnp_uid_handle_destroy(uid);
        }
        if (revoked)
            continue;
        RnpString text;
        if (rnp_key_get_uid_at(key.get(), i, text.out()) != RNP_SUCCESS)
            continue;
        if (Lower(text.view()).find(needle_lower) != std::string::npos)
            return true;
    }
    return false;
}

// "0x" and 16 hex digits: the key ID of the primary key or of a subkey.
bool IdMatches(const Key& primary, std::string_view hex_upper)
{
    if (primary.Text(rnp_key_get_keyid) == hex_upper)
        return true;
    for (const Key& s : Subkeys(primary))
        if (s.Text(rnp_key_get_keyid) == hex_upper)
            return true;
    return false;
}

// A line of "0x" and hex digits names a key by its ID and nothing else; only
// the full 64-bit ID is taken, since 32-bit IDs are cheap to collide.
bool IsKeyIdLine(std::string_view text)
{
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    for (const char c : text.substr(2))
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The upper-case ID of a key-ID line; empty when it is not exactly 16 digits.
std::string HexId(std::string_view text)
{
    if (!IsKeyIdLine(text) || text.size() != 18)
        return {};
    std::string hex;
    for (const char c : text.substr(2))
        hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return hex;
}

// The (sub)key of primary that can do usage now, primary first; for signing
// it must hold its secret part.
Key UsablePart(rnp_ffi_t ffi, const Key& primary, const char* usage, bool need_secret)
{
    auto fits = [&](const Key& k) {
        return k.Usable() && k.Allows(usage) && (!need_secret || k.Flag(rnp_key_have_secret));
    };
    auto copy = [&](const Key& k) {
        Key c;
        const std::string fpr = k.Text(rnp_key_get_fprint);
        rnp_locate_key(ffi, "fingerprint", fpr.c_str(), c.out());
        return c;
    };
    if (!primary.Usable())
        return {};
    if (fits(primary))
        return copy(primary);
    for (const Key& s : Subkeys(primary))
        if (fits(s))
            return copy(s);
    return {};
}

} // namespace

Key FindKey(Session& s, std::string_view who, const char* usage, bool need_secret)
{
    const bool by_id = IsKeyIdLine(who);
    const std::string hex = HexId(who);
    if (by_id && hex.empty())
        return {};
    const std::string needle = Lower(who);
    Key chosen;
    bool chosen_rsa = false;
    for (const Key& k : s.PrimaryKeys()) {
        const bool match = by_id ? IdMatches(k, hex) : UserIdMatches(k, needle);
        if (!match)
            continue;
        Key part = UsablePart(s.ffi(), k, usage, need_secret);
        if (!part)
            continue;
        const bool rsa = part.Text(rnp_key_get_alg) == "RSA";
        if (!chosen || (rsa && !chosen_rsa)) {
            chosen = std::move(part);
            chosen_rsa = rsa;
        }
        if (chosen_rsa)
            break;
    }
    return chosen;
}

Key FindSigner(Session& s, std::string_view who)
{
    if (who.find('<') == std::string_view::npos && !IsKeyIdLine(who)) {
        const std::string bracketed = "<" + std::string(who) + ">";
        if (Key k = FindKey(s, bracketed, "sign", true))
            return k;
    }
    return FindKey(s, who, "sign", true);
}

std::vector<std::string> RecipientLines(const BUFFER* b)
{
    std::vector<std::string> out;
    const auto all = View(b);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t lf = all.find('\n', pos);
        if (lf == std::string_view::npos)
            lf = all.size();
        std::string line = Trimmed(all.substr(pos, lf - pos));
        if (!line.empty())
            out.push_back(std::move(line));
        pos = lf + 1;
    }
    return out;
}

} // namespace outside::mix::pgp
