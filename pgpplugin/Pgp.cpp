// Keys: their IDs, algorithm and size, and what their own signatures say
// about their use.
#include "pgpplugin/Pgp.h"

#include <cstring>
#include <ctime>

namespace pgpplugin {

namespace {

// Parses the packets of one key block to find its user IDs, its key ID and whether the key can
// still be used. The constructor collects the user IDs. ComputeKeyId derives the IDs from the
// first packet and has to run before Validity, which matches signature issuers against the key ID
// and caches its findings. Unusable turns those findings into a word for the user. The free
// functions cut key bodies, signatures and subpackets into fields, checking lengths as they go.
std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The end of a v4 key body's public fields, which start at offset 6 (after
// version, time, algorithm); false when they are malformed.
bool PublicFieldsEnd(std::string_view body, int algorithm, size_t& end)
{
    size_t pos = 6;
    std::string value;
    // Steps over a curve OID, a length byte and that many bytes. 0 and 0xFF are reserved lengths.
    // An OID of 8 bytes at offset 6 moves pos to 15.
    auto oid = [&] {
        if (pos >= body.size())
            return false;
        const size_t n = static_cast<unsigned char>(body[pos]);
        if (n == 0 || n == 0xFF || pos + 1 + n > body.size())
            return false;
        pos += 1 + n;
        return true;
    };
    switch (algorithm) {
    case 18: // ECDH: OID, point, KDF parameters
        if (!oid() || !ReadMpi(body, pos, value) || pos >= body.size())
            return false;
        {
            const size_t n = static_cast<unsigned char>(body[pos]);
            if (pos + 1 + n > body.size())
                return false;
            pos += 1 + n;
        }
        break;
    case 19: // ECDSA
    case 22: // EdDSA
        if (!oid() || !ReadMpi(body, pos, value))
            return false;
        break;
    default: {
        const int count = KeyAlgorithmMpiCount(algorithm);
        if (count < 0)
            return false;
        for (int i = 0; i < count; ++i)
            if (!ReadMpi(body, pos, value))
                return false;
    }
    }
    // Set only on success; what follows in a secret key packet is the secret part, which must stay
    // out of the fingerprint.
    end = pos;
    return true;
}

// Checks no bounds: the caller makes sure that four bytes exist at the offset.
uint32_t Be32(std::string_view b, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The fields of a signature packet that say what a key's owner declared.
struct TSignature {
    int type = -1;
    int64_t created = 0;
    int64_t keyExpires = 0; // seconds after the key's creation, 0 none
    bool expired = false;   // the signature's own life is over
    int keyFlags = -1;      // -1 without the key-flags subpacket
    std::string issuer;     // 8 bytes, empty when not named
};

// RFC 4880 §5.2.3.1: the subpackets of one area; false when malformed.
bool ReadSubpackets(std::string_view area, TSignature& sig, int64_t& sigExpires, bool hashed)
{
    size_t pos = 0;
    while (pos < area.size()) {
        const unsigned char b = static_cast<unsigned char>(area[pos]);
        size_t len = 0, head = 0;
        if (b < 192) {
            len = b;
            head = 1;
        } else if (b < 255) {
            if (pos + 1 >= area.size())
                return false;
            // Two-byte form: bytes 193 and 5 give (1 << 8) + 5 + 192 = 453. Unlike in packet
            // headers, first bytes 224 to 254 belong to this form too.
            len = ((b - 192) << 8) + static_cast<unsigned char>(area[pos + 1]) + 192;
            head = 2;
        } else {
            if (pos + 5 > area.size())
                return false;
            len = Be32(area, pos + 1);
            head = 5;
        }
        // The length counts the type byte, so 0 is malformed and the data is one byte shorter. The
        // checks above keep pos + head within the area, so the subtraction cannot wrap.
        if (len == 0 || area.size() - pos - head < len)
            return false;
        // The top bit is only the "critical" mark and is not part of the type.
        const int kind = static_cast<unsigned char>(area[pos + head]) & 0x7F;
        const std::string_view data = area.substr(pos + head + 1, len - 1);
        // Outside the hashed area only the issuer is taken: the rest is unprotected.
        if (kind == 16 && data.size() == 8)
            sig.issuer = std::string(data);
        else if (kind == 33 && data.size() == 21 && data[0] == 4 && sig.issuer.empty())
            sig.issuer = std::string(data.substr(13)); // §12.2: a v4 key ID ends its fingerprint
        else if (hashed && kind == 2 && data.size() == 4)
            sig.created = Be32(data, 0);
        else if (hashed && kind == 3 && data.size() == 4)
            sigExpires = Be32(data, 0);
        else if (hashed && kind == 9 && data.size() == 4)
            sig.keyExpires = Be32(data, 0);
        else if (hashed && kind == 27 && !data.empty())
            sig.keyFlags = static_cast<unsigned char>(data[0]);
        pos += head + len;
    }
    return true;
}

// RFC 4880 §5.2.2 (v3) and §5.2.3 (v4); false for anything else.
bool ReadSignature(std::string_view body, int64_t now, TSignature& sig)
{
    // A v3 signature has fixed offsets and no subpackets, so keyExpires, expired and keyFlags keep
    // their defaults.
    if (body.size() >= 19 && body[0] == 3 && body[1] == 5) {
        sig.type = static_cast<unsigned char>(body[2]);
        sig.created = Be32(body, 3);
        sig.issuer = std::string(body.substr(7, 8));
        return true;
    }
    if (body.size() < 6 || body[0] != 4)
        return false;
    sig.type = static_cast<unsigned char>(body[1]);
    const size_t hashedLen = (static_cast<unsigned char>(body[4]) << 8) | static_cast<unsigned char>(body[5]);
    // 8 is the six bytes before the hashed area plus the two length bytes after it, which are read
    // next.
    if (body.size() < 8 + hashedLen)
        return false;
    const size_t unhashedAt = 6 + hashedLen;
    const size_t unhashedLen = (static_cast<unsigned char>(body[unhashedAt]) << 8) |
        static_cast<unsigned char>(body[unhashedAt + 1]);
    if (body.size() - unhashedAt - 2 < unhashedLen)
        return false;
    int64_t sigExpires = 0;
    if (!ReadSubpackets(body.substr(6, hashedLen), sig, sigExpires, true) ||
        !ReadSubpackets(body.substr(unhashedAt + 2, unhashedLen), sig, sigExpires, false))
        return false;
    // Worked out after both areas are read, since subpackets come in any order. The lifetime
    // counts from the signature's creation: made at 1000 with 500 to live, it is expired from 1500
    // on.
    sig.expired = sigExpires > 0 && sig.created + sigExpires <= now;
    return true;
}

// Algorithms that encrypt (RFC 4880 §9.1, RFC 6637): RSA, RSA encrypt-only,
// Elgamal, ECDH.
bool EncryptingAlgorithm(int algorithm)
{
    return algorithm == 1 || algorithm == 2 || algorithm == 16 || algorithm == 18;
}

} // namespace

TPgpKey::TPgpKey(std::string block, std::string fileName) : block_(std::move(block)), fileName_(std::move(fileName))
{
    size_t pos = 0;
    int tag = 0;
    uint32_t length = 0;
    while (ReadPacketHeader(block_, pos, tag, length) == 0) {
        std::string body;
        if (!PacketBody(block_, pos, length, body))
            break;
        // User IDs are kept in packet order, duplicates included, so an index here fits
        // TKeyValidity::userIdRevoked. Each is cut at its first NUL byte.
        if (tag == 13)
            userIds_.push_back(body.substr(0, body.find('\0')));
    }
}

bool TPgpKey::ComputeKeyId()
{
    // Cleared first, so a failure leaves both IDs empty rather than stale.
    keyIdText_.clear();
    fullKeyId_.clear();
    size_t pos = 0;
    int tag = 0;
    uint32_t length = 0;
    std::string body;
    if (ReadPacketHeader(block_, pos, tag, length) != 0 || !PacketBody(block_, pos, length, body) || body.empty())
        return false;
    const int version = static_cast<unsigned char>(body[0]);
    std::string id;
    if (version == 2 || version == 3) {
        // The modulus of a v3 key follows version, time, days and algorithm, 1 + 4 + 2 + 1 bytes.
        // The key ID is its last 8 bytes; no hash is involved.
        size_t p = 8;
        std::string modulus;
        if (body.size() < 10 || (body[8] == 0 && body[9] == 0) || !ReadMpi(body, p, modulus) || modulus.size() < 8)
            return false;
        id = modulus.substr(modulus.size() - 8);
    } else if (version == 4) {
        if (body.size() < 6)
            return false;
        const int algorithm = static_cast<unsigned char>(body[5]);
        std::string hashed;
        if (algorithm == 1 || algorithm == 16 || algorithm == 17) {
            hashed = body.substr(0, 6);
            size_t p = 6;
            std::string value;
            for (int i = 0; i < KeyAlgorithmMpiCount(algorithm); ++i) {
                if (!ReadMpi(body, p, value))
                    return false;
                // Writing each number anew takes its bit count from the value, so an odd stored
                // count does not change the key ID.
                hashed += WriteMpi(value);
            }
        } else {
            size_t end = 0;
            if (PublicFieldsEnd(body, algorithm, end))
                hashed = body.substr(0, end);
            else if (tag == 6)
                hashed = body; // a public packet is all public fields
            else
                return false;
        }
        // The frame below has just two bytes for the length.
        if (hashed.size() > 0xFFFF)
            return false;
        // The v4 fingerprint is SHA-1 over 0x99, the length and the public fields. An RSA key of
        // 2048 bits with a three-byte exponent has 6 + 258 + 5 = 269 bytes, framed as 99 01 0D.
        // The key ID is the last 8 of the 20 digest bytes.
        std::string framed = {'\x99', static_cast<char>(hashed.size() >> 8), static_cast<char>(hashed.size() & 0xFF)};
        framed += hashed;
        unsigned char digest[20];
        Sha1Digest(framed.data(), framed.size(), digest);
        id.assign(reinterpret_cast<char*>(digest) + 12, 8);
    } else {
        return false;
    }
    fullKeyId_ = Hex(id);
    keyIdText_ = fullKeyId_.substr(8);
    return true;
}

// Behind a three-byte packet header, block byte 10 is body byte 7, the algorithm of a v3 key.
std::string TPgpKey::KeyAlgorithm() const { return block_.size() > 10 && block_[10] == 1 ? "RSA" : "ERR"; }

int TPgpKey::KeyBits() const
{
    if (block_.size() < 13)
        return 0;
    // The bit count stored with the v3 modulus: bytes 04 00 give 1024.
    return (static_cast<unsigned char>(block_[11]) << 8) | static_cast<unsigned char>(block_[12]);
}

const TKeyValidity& TPgpKey::Validity() const
{
    // The first answer is kept for the object's life, so a call made before ComputeKeyId would fix
    // a result in which no signature matched.
    if (validity_)
        return *validity_;
    auto v = std::make_unique<TKeyValidity>();
    // The key ID back as 8 raw bytes, the form in which signatures name their issuer.
    const std::string self = [this] {
        std::string id;
        for (size_t i = 0; i + 1 < fullKeyId_.size(); i += 2)
            id.push_back(static_cast<char>(std::stoi(fullKeyId_.substr(i, 2), nullptr, 16)));
        return id;
    }();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Where a signature stands: after the key, a user ID, another packet, a subkey.
    enum { kKey, kUserId, kOther, kSubkey } at = kKey;
    int64_t created = 0;
    int64_t latestSelf = -1; // the newest self-certification: it gives the key's life
    int primaryFlags = -1;
    bool primaryEncrypts = false;
    int userId = -1;
    std::vector<int64_t> certified, revokedAt;
    struct Sub {
        int64_t created = 0, bound = -1, expires = 0;
        int flags = -1, algorithm = 0;
        bool revoked = false;
    };
    std::vector<Sub> subs;
    size_t pos = 0;
    int tag = 0;
    uint32_t length = 0;
    std::string body;
    bool first = true, v4 = false;
    while (ReadPacketHeader(block_, pos, tag, length) == 0 && PacketBody(block_, pos, length, body)) {
        if (first) {
            first = false;
            if (body.size() < 8)
                break;
            created = Be32(body, 1);
            const int version = static_cast<unsigned char>(body[0]);
            v4 = version == 4;
            // Version 4 has no days field, so its algorithm byte comes two bytes earlier than in
            // v3.
            const int algorithm = static_cast<unsigned char>(body[version == 4 ? 5 : 7]);
            primaryEncrypts = EncryptingAlgorithm(algorithm);
            if (version != 4) {
                // RFC 4880 §5.5.2: a v3 key carries its life in days.
                const int days = (static_cast<unsigned char>(body[5]) << 8) | static_cast<unsigned char>(body[6]);
                if (days > 0)
                    v->expires = created + int64_t(days) * 86400;
            }
            continue;
        }
        switch (tag) {
        case 13:
            at = kUserId;
            ++userId;
            certified.push_back(-1);
            revokedAt.push_back(-1);
            continue;
        case 14:
        case 7:
            at = kSubkey;
            // Added even when the body is too short to read, so that subs.back() below always
            // means the subkey just passed.
            subs.emplace_back();
            if (body.size() >= 6 && body[0] == 4) {
                subs.back().created = Be32(body, 1);
                subs.back().algorithm = static_cast<unsigned char>(body[5]);
            }
            continue;
        case 2: break;
        case 12: continue; // trust packets say nothing of the owner's will
        // Signatures after such a packet, a user attribute for instance, must not be credited to
        // the user ID before it.
        default: at = kOther; continue;
        }
        TSignature sig;
        // Only the key's own signatures count; certifications by other keys are skipped here.
        if (!ReadSignature(body, now, sig) || sig.issuer.empty() || sig.issuer != self)
            continue;
        if (sig.type == 0x20 && at == kKey) {
            v->keyRevoked = true;
        } else if (sig.type >= 0x10 && sig.type <= 0x13 && at == kUserId && !sig.expired) {
            certified[static_cast<size_t>(userId)] = std::max(certified[static_cast<size_t>(userId)], sig.created);
            // The newest certification over all user IDs decides, and of two equally new ones the
            // later in the block. Without an expiry it sets a v4 key back to "never", even if an
            // older one gave a date.
            if (sig.created >= latestSelf) {
                latestSelf = sig.created;
                if (v4)
                    v->expires = sig.keyExpires > 0 ? created + sig.keyExpires : 0;
                primaryFlags = sig.keyFlags;
            }
        } else if (sig.type == 0x30 && at == kUserId) {
            revokedAt[static_cast<size_t>(userId)] = std::max(revokedAt[static_cast<size_t>(userId)], sig.created);
        } else if (sig.type == 0x18 && at == kSubkey && !sig.expired && sig.created >= subs.back().bound) {
            subs.back().bound = sig.created;
            subs.back().expires = sig.keyExpires > 0 ? subs.back().created + sig.keyExpires : 0;
            subs.back().flags = sig.keyFlags;
        } else if (sig.type == 0x28 && at == kSubkey) {
            subs.back().revoked = true;
        }
    }
    // A user ID certified again after its revocation is good: certified at 300 and revoked at 200
    // is not revoked. Equal times count as revoked.
    for (size_t i = 0; i < certified.size(); ++i)
        v->userIdRevoked.push_back(revokedAt[i] >= 0 && revokedAt[i] >= certified[i]);
    // RFC 4880 §5.2.3.21: key flags, where given, say what a key may do.
    if (primaryFlags >= 0 ? (primaryFlags & 0x0C) != 0 : primaryEncrypts)
        v->encryptionParts.push_back({false, v->expires});
    for (const Sub& sub : subs)
        if (sub.bound >= 0 && (sub.flags >= 0 ? (sub.flags & 0x0C) != 0 : EncryptingAlgorithm(sub.algorithm)))
            v->encryptionParts.push_back({sub.revoked, sub.expires});
    validity_ = std::move(v);
    return *validity_;
}

std::string TPgpKey::Unusable(int userIdIndex, bool encrypt, int64_t now) const
{
    const TKeyValidity& v = Validity();
    if (v.keyRevoked)
        return "revoked";
    if (v.expires > 0 && v.expires <= now)
        return "expired";
    if (userIdIndex >= 0 && static_cast<size_t>(userIdIndex) < v.userIdRevoked.size() &&
        v.userIdRevoked[static_cast<size_t>(userIdIndex)])
        return "revoked";
    // For signing, the checks above are all there is. A key without any recorded encryption part
    // gets "" as well.
    if (!encrypt || v.encryptionParts.empty())
        return {};
    bool revoked = false;
    for (const TKeyValidity::Part& part : v.encryptionParts) {
        // One part that is neither revoked nor expired is enough. If none is left, a single
        // revoked part makes the answer "revoked", even when the others merely expired.
        if (!part.revoked && (part.expires == 0 || part.expires > now))
            return {};
        revoked = revoked || part.revoked;
    }
    return revoked ? "revoked" : "expired";
}

int TPgpKey::KeyType() const
{
    size_t pos = 0;
    int tag = 0;
    uint32_t length = 0;
    if (ReadPacketHeader(block_, pos, tag, length) != 0)
        return -1;
    return tag == 6 ? 6 : tag == 5 ? 5 : -1;
}

} // namespace pgpplugin
