// Packets, armour, MPIs and user IDs as the keyring reader meets them.
#include "pgpplugin/Pgp.h"
#include "pgpplugin/PgpInternal.h"

#include "core/Mixmaster.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <dlfcn.h>

#include <cstring>

namespace pgpplugin {

using internal::Buffer;
using internal::Line;

// Strict UTF-8 is tried on the whole ID; if any sequence is invalid, the whole ID is read again
// through ToWidgetText, so one ID never mixes two decodings. ConvertInitialBom keeps a leading
// byte order mark as a character instead of dropping it.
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

// Unlike UserIdUtf8, this does not try UTF-8 first: the bytes go through ToWidgetText even where
// they would also pass as UTF-8.
std::string MessageTextUtf8(std::string_view text)
{
    const QByteArray b = platform::ToWidgetText(text).toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Returns 0 with pos at the first body byte, -1 for truncated data or a first byte without its top
// bit, and -2 for a partial body length. On failure pos stays put, because reading advances the
// copy p, but tag may already have been set.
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
    // The old format has four tag bits and a length type in the low two: 0x99 gives tag 6 and type
    // 1, so two length bytes follow.
    if ((first & 0xC0) == 0x80) {
        tag = (first >> 2) & 0x0F;
        const int type = first & 3;
        // Type 3 carries no length, so the body is taken to run to the end of data.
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
            // The offset of 192 continues where the one-byte form stops: bytes 193 and 16 give 256
            // + 16 + 192 = 464.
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

// The length is compared with what is left, not added to pos first, so a huge length cannot wrap
// around. On failure body is emptied and pos stays where it was.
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
    // The old format has room for tags up to 15 only, so higher ones need the new format.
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
    // The listed tags never get a one-byte length: tag 6 with 100 body bytes is written as 0x99
    // 0x00 0x64. Tag 9 is missing from the next list too, so it goes straight to four bytes.
    if (length < 256 && !in({2, 5, 6, 7, 9, 14}))
        return std::string(1, first) + be(length, 1);
    if (length < 65536 && in({1, 2, 5, 6, 7, 14}))
        return std::string(1, static_cast<char>(first + 1)) + be(length, 2);
    return std::string(1, static_cast<char>(first + 2)) + be(length, 4);
}

bool IsBinaryPacket(std::string_view data) { return !data.empty() && (static_cast<unsigned char>(data[0]) & 0x80); }

// Returns 1 when the END line follows the data, -1 when it does not, and 0 when no BEGIN line is
// found or a buffer fails. With -1, out still holds what was decoded.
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
    // The whole text was appended, not just the data part, so pos is valid as an offset in the
    // buffer and ptr can be used as an offset in text afterwards.
    in.b->ptr = static_cast<int32_t>(pos);
    core::MixDecode(in.b, decoded.b);
    out = core::BufText(decoded.b);
    pos = static_cast<size_t>(in.b->ptr);
    size_t next = pos;
    std::string_view line = Line(text, next);
    // A line such as "=aB3d" is the armour checksum; it is stepped over to reach the END line.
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
    // The stored length counts bits, so it is rounded up: 9 bits take 2 bytes, 0 bits take none.
    const size_t bytes = (bits + 7) / 8;
    if (data.size() - pos - 2 < bytes)
        return false;
    value.assign(data.substr(pos + 2, bytes));
    pos += 2 + bytes;
    return true;
}

// Inverse of ReadMpi. The bytes 01 00 have seven leading zero bits, so 16 - 7 = 9 is written in
// front of them.
std::string WriteMpi(std::string_view value)
{
    size_t bits = value.size() * 8;
    // A zero first byte must not enter the loop, since shifting zero never brings up the top bit.
    if (!value.empty() && value[0] != 0)
        for (unsigned char top = static_cast<unsigned char>(value[0]); (top & 0x80) == 0; top <<= 1)
            --bits;
    std::string out{static_cast<char>((bits >> 8) & 0xFF), static_cast<char>(bits & 0xFF)};
    out.append(value);
    return out;
}

// RSA has n and e, Elgamal p, g and y, DSA p, q, g and y; -1 marks an algorithm whose public
// numbers cannot be counted here.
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

} // namespace pgpplugin
