// OpenPGP for the library's callers, through RNP: conventional and public-key
// encryption, sign+encrypt, clear-signing and decryption. RNP itself is loaded
// at the first call (rnp_lazy.h).
#include "headerblock.h"
#include "internal.h"
#include "mixlib.h"
#include "rnp_lazy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace outside::mix {
namespace {

constexpr const char* kCipher = "AES256";
constexpr const char* kHash = "SHA256";
constexpr int kMaxPasswordAsks = 8;

// RNP prints its diagnostics on stdio's stderr whatever log descriptor it is
// given. The library must stay silent, so while it works that stream points
// at /dev/null; the descriptor 2 itself is left alone. One call at a time.
class QuietStderr {
public:
    QuietStderr() : lock_(Mutex())
    {
        static FILE* null_stream = std::fopen("/dev/null", "we");
        if (null_stream == nullptr)
            return;
        saved_ = stderr;
        stderr = null_stream;
    }
    ~QuietStderr()
    {
        if (saved_ == nullptr)
            return;
        std::fflush(stderr);
        stderr = saved_;
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    FILE* saved_ = nullptr;
};

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A string from RNP, released with rnp_buffer_destroy.
class RnpString {
public:
    ~RnpString() { rnp_buffer_destroy(p_); }
    char** out() { return &p_; }
    std::string_view view() const { return p_ != nullptr ? std::string_view(p_) : std::string_view(); }

private:
    char* p_ = nullptr;
};

class Key {
public:
    Key() = default;
    explicit Key(rnp_key_handle_t h) : h_(h) {}
    Key(Key&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Key& operator=(Key&& o) noexcept
    {
        std::swap(h_, o.h_);
        return *this;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { rnp_key_handle_destroy(h_); }
    rnp_key_handle_t get() const { return h_; }
    rnp_key_handle_t* out() { return &h_; }
    explicit operator bool() const { return h_ != nullptr; }

    bool Flag(rnp_result_t (*query)(rnp_key_handle_t, bool*)) const
    {
        bool v = false;
        return query(h_, &v) == RNP_SUCCESS && v;
    }
    // Usable now: a valid self-signature, not revoked, not expired.
    bool Usable() const { return Flag(rnp_key_is_valid) && !Flag(rnp_key_is_revoked) && !Flag(rnp_key_is_expired); }
    bool Allows(const char* usage) const
    {
        bool v = false;
        return rnp_key_allows_usage(h_, usage, &v) == RNP_SUCCESS && v;
    }
    std::string Text(rnp_result_t (*query)(rnp_key_handle_t, char**)) const
    {
        RnpString s;
        if (query(h_, s.out()) != RNP_SUCCESS)
            return {};
        return std::string(s.view());
    }

private:
    rnp_key_handle_t h_ = nullptr;
};

// Collects RNP's output into memory that is wiped afterwards.
class Sink {
public:
    Sink() { rnp_output_to_callback(&out_, &Sink::Write, nullptr, this); }
    ~Sink()
    {
        rnp_output_destroy(out_);
        WipeString(bytes_);
    }
    rnp_output_t get() const { return out_; }
    std::string& bytes() { return bytes_; }

private:
    static bool Write(void* ctx, const void* buf, size_t len)
    {
        static_cast<Sink*>(ctx)->bytes_.append(static_cast<const char*>(buf), len);
        return true;
    }
    rnp_output_t out_ = nullptr;
    std::string bytes_;
};

class Input {
public:
    explicit Input(std::string_view bytes)
    {
        // RNP refuses a memory input of no bytes; an empty stream is fine.
        if (bytes.empty())
            rnp_input_from_callback(&in_, &Input::Nothing, nullptr, nullptr);
        else
            rnp_input_from_memory(&in_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    }
    ~Input() { rnp_input_destroy(in_); }
    rnp_input_t get() const { return in_; }

private:
    static bool Nothing(void*, void*, size_t, size_t* read)
    {
        *read = 0;
        return true;
    }
    rnp_input_t in_ = nullptr;
};

// One RNP context with its keys and the pass phrase for this call.
class Session {
public:
    Session()
    {
        if (rnp_ffi_create(&ffi_, "GPG", "GPG") != RNP_SUCCESS) {
            ffi_ = nullptr;
            return;
        }
        log_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (log_ >= 0)
            rnp_ffi_set_log_fd(ffi_, log_);
        rnp_ffi_set_pass_provider(ffi_, &Session::Provide, this);
        // GnuPG still accepts SHA-1 self-signatures, and remailer keys use them.
        rnp_add_security_rule(ffi_, RNP_FEATURE_HASH_ALG, "SHA1", RNP_SECURITY_VERIFY_KEY | RNP_SECURITY_OVERRIDE, 0,
                              RNP_SECURITY_DEFAULT);
    }
    ~Session()
    {
        if (ffi_ != nullptr)
            rnp_ffi_destroy(ffi_);
        if (log_ >= 0)
            close(log_);
        WipeString(password_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return ffi_ != nullptr; }
    rnp_ffi_t ffi() const { return ffi_; }

    // false when the pass phrase cannot be handed to RNP (it holds a zero byte).
    bool SetPassword(const BUFFER* pass)
    {
        WipeString(password_);
        has_password_ = false;
        if (pass == nullptr)
            return true;
        const auto v = View(pass);
        if (v.find('\0') != std::string_view::npos)
            return false;
        password_.assign(v);
        has_password_ = true;
        return true;
    }
    const std::string& password() const { return password_; }

    enum class Load { kOk, kMissing, kBad };
    // Loads a keyring file, binary or armoured.
    Load LoadRing(const char* path, bool secret)
    {
        if (path == nullptr || *path == 0)
            return Load::kMissing;
        std::ifstream f(path, std::ios::binary);
        if (!f)
            return Load::kMissing;
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return Load::kBad;
        Input in(bytes);
        uint32_t flags = RNP_LOAD_SAVE_PUBLIC_KEYS;
        if (secret)
            flags |= RNP_LOAD_SAVE_SECRET_KEYS;
        const rnp_result_t r = rnp_load_keys(ffi_, "GPG", in.get(), flags);
        WipeString(bytes);
        return r == RNP_SUCCESS ? Load::kOk : Load::kBad;
    }

    // Every primary key, once.
    std::vector<Key> PrimaryKeys() const
    {
        std::vector<Key> keys;
        rnp_identifier_iterator_t it = nullptr;
        if (rnp_identifier_iterator_create(ffi_, &it, "fingerprint") != RNP_SUCCESS)
            return keys;
        std::set<std::string> seen;
        const char* id = nullptr;
        while (rnp_identifier_iterator_next(it, &id) == RNP_SUCCESS && id != nullptr) {
            if (!seen.insert(id).second)
                continue;
            Key k;
            if (rnp_locate_key(ffi_, "fingerprint", id, k.out()) != RNP_SUCCESS || !k)
                continue;
            if (!k.Flag(rnp_key_is_primary))
                continue;
            keys.push_back(std::move(k));
        }
        rnp_identifier_iterator_destroy(it);
        return keys;
    }

private:
    static bool Provide(rnp_ffi_t, void* ctx, rnp_key_handle_t, const char*, char buf[], size_t len)
    {
        auto* self = static_cast<Session*>(ctx);
        if (!self->has_password_ || ++self->asks_ > kMaxPasswordAsks)
            return false;
        if (self->password_.size() + 1 > len)
            return false;
        std::memcpy(buf, self->password_.c_str(), self->password_.size() + 1);
        return true;
    }

    rnp_ffi_t ffi_ = nullptr;
    int log_ = -1;
    std::string password_;
    bool has_password_ = false;
    int asks_ = 0;
};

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

// The key that does usage for one recipient or signer text; RSA keys first.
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

// The signer for pgp_mailenc: an address is looked for as "<address>" first.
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

// Armour as the library hands it out: LF line ends, and no armour header that
// names the software (a remailer's input must not tell who wrote it).
std::string CleanArmour(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    bool in_header = false;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t lf = in.find('\n', pos);
        const bool last = lf == std::string_view::npos;
        if (last)
            lf = in.size();
        std::string_view line = in.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = lf + 1;
        if (line.substr(0, 15) == "-----BEGIN PGP " && line != "-----BEGIN PGP SIGNED MESSAGE-----") {
            in_header = true;
        } else if (in_header) {
            if (line.empty()) {
                in_header = false;
            } else {
                const std::string lower = Lower(line);
                if (lower.rfind("version:", 0) == 0 || lower.rfind("comment:", 0) == 0)
                    continue;
            }
        }
        out.append(line);
        if (!last)
            out.push_back('\n');
    }
    if (!out.empty() && out.back() != '\n')
        out.push_back('\n');
    return out;
}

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

// Where an OpenPGP message starts in text or bytes, and what kind it is.
struct Found {
    int code = PGP_DEC_OK; // PGP_DEC_NOTPGP / PGP_DEC_NODATA / PGP_DEC_UNREADABLE when not a message
    std::string_view message;
};

Found FindMessage(std::string_view all)
{
    Found f;
    if (all.empty()) {
        f.code = PGP_DEC_NOTPGP;
        return f;
    }
    size_t pos = 0;
    while (pos < all.size()) {
        size_t lf = all.find('\n', pos);
        if (lf == std::string_view::npos)
            lf = all.size();
        const std::string_view line = all.substr(pos, lf - pos);
        if (line.substr(0, 15) == "-----BEGIN PGP ") {
            const bool message = line.substr(0, 26) == "-----BEGIN PGP MESSAGE----" ||
                line.substr(0, 34) == "-----BEGIN PGP SIGNED MESSAGE-----";
            if (!message) {
                const bool keys_or_signature = line.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0) == 0 ||
                    line.rfind("-----BEGIN PGP PRIVATE KEY BLOCK-----", 0) == 0 ||
                    line.rfind("-----BEGIN PGP SECRET KEY BLOCK-----", 0) == 0 ||
                    line.rfind("-----BEGIN PGP SIGNATURE-----", 0) == 0;
                f.code = keys_or_signature ? PGP_DEC_NODATA : PGP_DEC_UNREADABLE;
                return f;
            }
            const size_t end = all.find("-----END PGP ", lf);
            if (end == std::string_view::npos) {
                f.code = PGP_DEC_UNREADABLE;
                return f;
            }
            size_t stop = all.find('\n', end);
            stop = stop == std::string_view::npos ? all.size() : stop + 1;
            f.message = all.substr(pos, stop - pos);
            return f;
        }
        pos = lf + 1;
    }
    // RFC 4880 §4.2: a binary packet header has bit 7 set.
    const auto first = static_cast<unsigned char>(all[0]);
    if ((first & 0x80) == 0) {
        f.code = PGP_DEC_NOTPGP;
        return f;
    }
    const int tag = (first & 0x40) != 0 ? (first & 0x3F) : ((first >> 2) & 0x0F);
    switch (tag) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
    case 11:
    case 18:
    case 20: f.message = all; return f;
    case 5:
    case 6:
    case 7:
    case 13:
    case 14:
    case 17: f.code = PGP_DEC_NODATA; return f;
    default: f.code = PGP_DEC_NOTPGP; return f;
    }
}

// RFC 4880 §6.1: the armour checksum over the decoded bytes.
uint32_t Crc24(std::string_view bytes)
{
    uint32_t crc = 0xB704CEu;
    for (const char c : bytes) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000u)
                crc ^= 0x1864CFBu;
        }
    }
    return crc & 0xFFFFFFu;
}

// The three bytes of the armour's checksum line ("=" and four Base64
// characters just before the end line); nothing when the block has none.
std::optional<uint32_t> ArmourChecksum(std::string_view block)
{
    const size_t end = block.rfind("\n-----END PGP ");
    if (end == std::string_view::npos || end == 0)
        return std::nullopt;
    const size_t from = block.rfind('\n', end - 1);
    if (from == std::string_view::npos)
        return std::nullopt;
    const std::string line = Trimmed(block.substr(from + 1, end - from - 1));
    if (line.size() != 5 || line[0] != '=')
        return std::nullopt;
    std::optional<uint32_t> sum;
    BUFFER* text = buf_new();
    BUFFER* bytes = buf_new();
    if (text != nullptr && bytes != nullptr && Assign(text, line.data() + 1, 4)) {
        decode(text, bytes);
        const auto crc = View(bytes);
        if (crc.size() == 3)
            sum = static_cast<uint32_t>(static_cast<unsigned char>(crc[0])) << 16 |
                static_cast<uint32_t>(static_cast<unsigned char>(crc[1])) << 8 | static_cast<unsigned char>(crc[2]);
    }
    buf_free(text);
    buf_free(bytes);
    return sum;
}

// false when an armoured message carries a checksum that does not match, so a
// damaged message is not taken for a wrong pass phrase. RNP takes the armour
// off but only warns of a checksum that does not match, so the check is ours.
bool ArmourChecksumMatches(std::string_view block)
{
    if (block.substr(0, 27) != "-----BEGIN PGP MESSAGE-----")
        return true;
    const std::optional<uint32_t> want = ArmourChecksum(block);
    if (!want)
        return true;
    Input in(block);
    Sink out;
    // Armour RNP cannot read is left to the decryption to refuse.
    if (rnp_dearmor(in.get(), out.get()) != RNP_SUCCESS)
        return true;
    return *want == Crc24(out.bytes());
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
