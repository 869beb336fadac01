#include "pgpplugin/Pgp.h"

#include "core/Mixmaster.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Secrets.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace pgpplugin {

namespace {

void Box(const std::string& text, const char* caption) { platform::CoreMessageBox(text, caption, platform::MB_OK); }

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

// A library buffer that frees itself; null without the library.
struct Buffer {
    core::MixBuffer* b = core::MixBufNew();
    ~Buffer() { core::MixBufFree(b); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer() = default;
};

std::string_view Line(std::string_view text, size_t& pos)
{
    size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos)
        lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    pos = lf < text.size() ? lf + 1 : text.size();
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The end of a v4 key body's public fields, which start at offset 6 (after
// version, time, algorithm); false when they are malformed.
bool PublicFieldsEnd(std::string_view body, int algorithm, size_t& end)
{
    size_t pos = 6;
    std::string value;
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
    end = pos;
    return true;
}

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
            len = ((b - 192) << 8) + static_cast<unsigned char>(area[pos + 1]) + 192;
            head = 2;
        } else {
            if (pos + 5 > area.size())
                return false;
            len = Be32(area, pos + 1);
            head = 5;
        }
        if (len == 0 || area.size() - pos - head < len)
            return false;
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

QString UserIdText(std::string_view userId)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(QByteArrayView(userId.data(), static_cast<qsizetype>(userId.size())));
    if (!utf8.hasError())
        return text;
    return platform::ToWidgetText(userId);
}

std::string UserIdUtf8(std::string_view userId)
{
    const QByteArray b = UserIdText(userId).toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string MessageTextUtf8(std::string_view text)
{
    const QByteArray b = platform::ToWidgetText(text).toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

int ReadPacketHeader(std::string_view data, size_t& pos, int& tag, uint32_t& length)
{
    if (pos >= data.size())
        return -1;
    const unsigned char first = static_cast<unsigned char>(data[pos]);
    size_t p = pos + 1;
    auto byte = [&](uint32_t& out) {
        if (p >= data.size())
            return false;
        out = static_cast<unsigned char>(data[p++]);
        return true;
    };
    auto be = [&](int n, uint32_t& out) {
        out = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b = 0;
            if (!byte(b))
                return false;
            out = (out << 8) | b;
        }
        return true;
    };
    if ((first & 0xC0) == 0x80) {
        tag = (first >> 2) & 0x0F;
        const int type = first & 3;
        if (type == 3) {
            length = static_cast<uint32_t>(data.size() - p);
        } else if (!be(type == 0 ? 1 : type == 1 ? 2 : 4, length)) {
            return -1;
        }
    } else if ((first & 0xC0) == 0xC0) {
        tag = first & 0x3F;
        uint32_t b = 0;
        if (!byte(b))
            return -1;
        if (b < 192) {
            length = b;
        } else if (b < 224) {
            uint32_t next = 0;
            if (!byte(next))
                return -1;
            length = ((b - 192) << 8) + next + 192;
        } else if (b == 255) {
            if (!be(4, length))
                return -1;
        } else {
            return -2;
        }
    } else {
        return -1;
    }
    pos = p;
    return 0;
}

bool PacketBody(std::string_view data, size_t& pos, uint32_t length, std::string& body)
{
    if (pos > data.size() || data.size() - pos < length) {
        body.clear();
        return false;
    }
    body.assign(data.substr(pos, length));
    pos += length;
    return true;
}

std::string WritePacketHeader(int tag, size_t length)
{
    auto be = [](size_t v, int n) {
        std::string out;
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    if (tag > 15) {
        std::string h(1, static_cast<char>(0xC0 | (tag & 0x3F)));
        if (length < 192)
            return h + static_cast<char>(length);
        if (length < 8384) {
            const size_t v = length - 192;
            return h + static_cast<char>((v >> 8) + 192) + static_cast<char>(v & 0xFF);
        }
        return h + '\xFF' + be(length, 4);
    }
    const char first = static_cast<char>(0x80 + tag * 4);
    auto in = [tag](std::initializer_list<int> tags) {
        for (int t : tags)
            if (t == tag)
                return true;
        return false;
    };
    if (length < 256 && !in({2, 5, 6, 7, 9, 14}))
        return std::string(1, first) + be(length, 1);
    if (length < 65536 && in({1, 2, 5, 6, 7, 14}))
        return std::string(1, static_cast<char>(first + 1)) + be(length, 2);
    return std::string(1, static_cast<char>(first + 2)) + be(length, 4);
}

bool IsBinaryPacket(std::string_view data) { return !data.empty() && (static_cast<unsigned char>(data[0]) & 0x80); }

int ArmorDecode(std::string_view text, std::string& out)
{
    out.clear();
    size_t pos = 0;
    bool begun = false;
    while (pos < text.size())
        if (platform::BeginsWith(Line(text, pos), "-----BEGIN PGP ")) {
            begun = true;
            break;
        }
    if (!begun)
        return 0;
    while (pos < text.size() && !Line(text, pos).empty()) {}
    Buffer in, decoded;
    if (in.b == nullptr || decoded.b == nullptr)
        return 0;
    if (core::MixBufAppend(in.b, text.data(), static_cast<int32_t>(text.size())) != 0)
        return 0;
    in.b->ptr = static_cast<int32_t>(pos);
    core::MixDecode(in.b, decoded.b);
    out = core::BufText(decoded.b);
    pos = static_cast<size_t>(in.b->ptr);
    size_t next = pos;
    std::string_view line = Line(text, next);
    if (line.size() == 5 && line[0] == '=') {
        pos = next;
        line = Line(text, next);
    }
    return platform::BeginsWith(line, "-----END PGP ") ? 1 : -1;
}

bool ReadMpi(std::string_view data, size_t& pos, std::string& value)
{
    if (pos + 2 > data.size())
        return false;
    const size_t bits = (static_cast<unsigned char>(data[pos]) << 8) | static_cast<unsigned char>(data[pos + 1]);
    const size_t bytes = (bits + 7) / 8;
    if (data.size() - pos - 2 < bytes)
        return false;
    value.assign(data.substr(pos + 2, bytes));
    pos += 2 + bytes;
    return true;
}

std::string WriteMpi(std::string_view value)
{
    size_t bits = value.size() * 8;
    if (!value.empty() && value[0] != 0)
        for (unsigned char top = static_cast<unsigned char>(value[0]); (top & 0x80) == 0; top <<= 1)
            --bits;
    std::string out{static_cast<char>((bits >> 8) & 0xFF), static_cast<char>(bits & 0xFF)};
    out.append(value);
    return out;
}

int KeyAlgorithmMpiCount(int algorithm)
{
    switch (algorithm) {
    case 1:
    case 2:
    case 3: return 2;
    case 16:
    case 20: return 3;
    case 17: return 4;
    default: return -1;
    }
}

void Sha1Digest(const void* data, size_t length, unsigned char digest[20])
{
    using Sha1Fn = unsigned char* (*)(const unsigned char*, size_t, unsigned char*);
    if (void* crypto = core::CryptoModule())
        if (auto fn = reinterpret_cast<Sha1Fn>(dlsym(crypto, "SHA1"))) {
            fn(static_cast<const unsigned char*>(data), length, digest);
            return;
        }
    // Without the crypto library every v4 key would share one empty ID.
    const QByteArray d = QCryptographicHash::hash(
        QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(length)), QCryptographicHash::Sha1);
    std::memcpy(digest, d.constData(), 20);
}

int ReadKeyringFile(const std::string& file, std::string& bytes)
{
    bytes.clear();
    Buffer b;
    if (b.b == nullptr)
        return -3;
    // A directory or a pipe under a keyring's name is no keyring.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -2;
    b.b->sensitive = 1; // secret rings pass through here
    const int r = core::BufReadFile(b.b, file, false);
    if (r == 0)
        bytes = core::BufText(b.b);
    return r == 1 ? 0 : r;
}

bool IsKeybox(std::string_view data)
{
    // The first blob of a keybox is its header: type 1, version 1, "KBXf".
    return data.size() >= 32 && data[4] == 1 && data[5] == 1 && data.substr(8, 4) == "KBXf";
}

int KeyringOpen(const std::string& file, TKeyring& ring)
{
    ring = TKeyring{};
    ring.file = file;
    std::string bytes;
    const int r = ReadKeyringFile(file, bytes);
    if (r < -1)
        return r;
    if (IsKeybox(bytes)) {
        ring.kind = 2;
        platform::BurnString(bytes);
    } else if (IsBinaryPacket(bytes)) {
        ring.data = std::move(bytes);
        ring.kind = 0;
    } else {
        ring.kind = ArmorDecode(bytes, ring.data);
        if (ring.kind == 0)
            ring.kind = -1;
    }
    return 0;
}

int KeyringNextKey(TKeyring& ring, std::string& block)
{
    block.clear();
    int packets = 0;
    bool second = false; // a packet after the key was read (appended or the next key)
    for (;;) {
        size_t pos = ring.pos;
        int tag = 0;
        uint32_t length = 0;
        if (ReadPacketHeader(ring.data, pos, tag, length) != 0)
            break;
        if (packets > 0) {
            second = true;
            if (tag == 5 || tag == 6)
                break; // the next key's packet stays for the next call
        }
        std::string body;
        if (!PacketBody(ring.data, pos, length, body)) {
            ring.pos = ring.data.size(); // a cut packet ends the keyring
            break;
        }
        ring.pos = pos;
        block += WritePacketHeader(tag, body.size());
        block += body;
        ++packets;
    }
    if (packets == 0 || !second) {
        // A lone packet at the end is no key; anything unreadable ends it.
        ring.pos = ring.data.size();
        block.clear();
        return -1;
    }
    return 0;
}

void KeyringClose(TKeyring& ring)
{
    platform::BurnString(ring.data);
    ring = TKeyring{};
}

TPgpKey::TPgpKey(std::string block, std::string fileName) : block_(std::move(block)), fileName_(std::move(fileName))
{
    size_t pos = 0;
    int tag = 0;
    uint32_t length = 0;
    while (ReadPacketHeader(block_, pos, tag, length) == 0) {
        std::string body;
        if (!PacketBody(block_, pos, length, body))
            break;
        if (tag == 13)
            userIds_.push_back(body.substr(0, body.find('\0')));
    }
}

bool TPgpKey::ComputeKeyId()
{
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
        if (hashed.size() > 0xFFFF)
            return false;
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

std::string TPgpKey::KeyAlgorithm() const { return block_.size() > 10 && block_[10] == 1 ? "RSA" : "ERR"; }

int TPgpKey::KeyBits() const
{
    if (block_.size() < 13)
        return 0;
    return (static_cast<unsigned char>(block_[11]) << 8) | static_cast<unsigned char>(block_[12]);
}

const TKeyValidity& TPgpKey::Validity() const
{
    if (validity_)
        return *validity_;
    auto v = std::make_unique<TKeyValidity>();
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
            subs.emplace_back();
            if (body.size() >= 6 && body[0] == 4) {
                subs.back().created = Be32(body, 1);
                subs.back().algorithm = static_cast<unsigned char>(body[5]);
            }
            continue;
        case 2: break;
        case 12: continue; // trust packets say nothing of the owner's will
        default: at = kOther; continue;
        }
        TSignature sig;
        if (!ReadSignature(body, now, sig) || sig.issuer.empty() || sig.issuer != self)
            continue;
        if (sig.type == 0x20 && at == kKey) {
            v->keyRevoked = true;
        } else if (sig.type >= 0x10 && sig.type <= 0x13 && at == kUserId && !sig.expired) {
            certified[static_cast<size_t>(userId)] = std::max(certified[static_cast<size_t>(userId)], sig.created);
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
    if (!encrypt || v.encryptionParts.empty())
        return {};
    bool revoked = false;
    for (const TKeyValidity::Part& part : v.encryptionParts) {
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

TPgpDb::TPgpDb(std::string_view publicFiles, std::string_view secretFiles)
{
    for (const bool secret : {false, true}) {
        const std::string_view files = secret ? secretFiles : publicFiles;
        size_t pos = 0;
        while (pos < files.size()) {
            const std::string name(Line(files, pos));
            if (!name.empty())
                AddFile(name, secret);
        }
    }
}

void TPgpDb::AddFile(const std::string& file, bool secret)
{
    TKeyring ring;
    const int opened = KeyringOpen(file, ring);
    if (opened == -3)
        return; // without the library no keyring can be read
    if (opened != 0) {
        Box("Unable to open the keyring '" + file + "'!", "PGP key Error");
        return;
    }
    if (ring.kind == 2) {
        Box("The keyring '" + file +
                "' is a GnuPG keybox, which cannot be read here. Export the keys into a "
                "keyring file:\n\n" +
                (secret ? "gpg --export-secret-keys > secring.pgp" : "gpg --export > pubring.pgp"),
            "PGP key Error");
        KeyringClose(ring);
        return;
    }
    bool noId = false;
    std::string block;
    while (KeyringNextKey(ring, block) == 0) {
        auto key = std::make_unique<TPgpKey>(std::move(block), file);
        const int type = key->KeyType();
        if (type != 5 && type != 6) {
            // A block that starts with no key packet has no key ID either.
            Box("The pgp key '' is corrupted. It \nidentifies itseld as neither a public nor secret key!",
                "PGP key Error");
            continue;
        }
        if (!key->ComputeKeyId()) {
            noId = true;
            continue;
        }
        const std::string& id = key->KeyIdText();
        TPgpKey* listed = FindKeyById(id);
        switch (type) {
        case 6:
            if (listed == nullptr) {
                if (!keys_.empty())
                    keys_.back()->next_ = key.get();
                byId_[id] = key.get();
                keys_.push_back(std::move(key));
            }
            break;
        case 5:
            if (listed == nullptr || listed->HasSecretKey())
                Box("Your pgp keyrings are out of sync. The secret \nkey, '" + id +
                        "', does not have a corresponding \npublic key!",
                    "PGP key Error");
            else
                listed->SetSecretKey(std::move(key));
            break;
        }
    }
    if (noId)
        Box("Some keys in the keyring '" + file + "' are of a kind that cannot be read and were left out.",
            "PGP key Error");
    KeyringClose(ring);
}

TPgpKey* TPgpDb::FindKeyById(std::string_view keyIdText) const
{
    const auto found = byId_.find(std::string(keyIdText));
    return found == byId_.end() ? nullptr : found->second;
}

TPgpKey* TPgpDb::FirstKey() const { return keys_.empty() ? nullptr : keys_.front().get(); }

TPgpKey* TPgpDb::NextKey(const TPgpKey* key) const { return key == nullptr ? nullptr : key->next_; }

bool TPgpDb::DumpKeys(const std::string& file) const
{
    const int fd = platform::OpenPrivateFile(file, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const auto& k : keys_) {
        const std::string& b = k->Block();
        size_t done = 0;
        while (ok && done < b.size()) {
            const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
            if (n <= 0)
                ok = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

std::string PgpKeyDir()
{
    const char* env = std::getenv("PGPPATH");
    std::string dir = env != nullptr && *env != 0 ? std::string(env) : core::ProgramDir();
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir;
}

std::string FindPublicKeyring()
{
    const std::string dir = PgpKeyDir();
    for (const char* name : {"pubring.pgp", "pubring.pkr"})
        if (platform::FileExists(dir + name))
            return dir + name;
    Box("Unable to locate public keyring!", "PGP Error");
    return {};
}

std::string FindSecretKeyring()
{
    const std::string dir = PgpKeyDir();
    for (const char* name : {"secring.pgp", "secring.skr"})
        if (platform::FileExists(dir + name))
            return dir + name;
    Box("Unable to locate secret keyring!", "PGP Error");
    return {};
}

std::string FindRemailerKeyring()
{
    const std::string dir = core::GetMixDir();
    if (dir.empty())
        return {};
    const std::string path = dir + "pubring.asc";
    return platform::FileExists(path) ? path : std::string();
}

} // namespace pgpplugin
