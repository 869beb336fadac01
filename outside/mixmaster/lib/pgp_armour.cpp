#include "pgp_armour.h"

#include "internal.h"
#include "pgp_rnp.h"

#include <cstdint>
#include <optional>

namespace outside::mix::pgp {
namespace {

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

} // namespace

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

} // namespace outside::mix::pgp
