#include "MixPacket.h"

#include "MixError.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace outside::mix {

namespace {

// Rounds up: 10,236 bytes fit in one chunk, 10,237 need two. An empty payload still takes one.
std::size_t Chunks(std::size_t payload) { return payload == 0 ? 1 : (payload + kChunkData - 1) / kChunkData; }

// RFC 1952 gzip with the OS field set to Unix and no file name.
std::optional<Bytes> Gzip(const Bytes& data)
{
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    gz_header header{};
    header.os = 3;
    // zlib keeps this pointer and reads it during deflate, so header has to live until then.
    deflateSetHeader(&z, &header);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The buffer covers the bound for the whole input, so one call with Z_FINISH is enough.
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Header name of a line, lower case, without the colon; empty when it is no header line.
std::string HeaderName(const std::string& line)
{
    // At least one character must precede the colon, and none may be a blank, a control character
    // or above 126: "Subject: x" gives "subject", "My note: x" gives nothing.
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos)
        return "";
    for (std::size_t i = 0; i < colon; ++i)
        if (static_cast<unsigned char>(line[i]) <= ' ' || static_cast<unsigned char>(line[i]) >= 127)
            return "";
    return Lower(line.substr(0, colon));
}

std::string HeaderValue(const std::string& line) { return Trim(line.substr(line.find(':') + 1)); }

// "A <a@x>, \"B, C\" <b@y>, c@z" -> bare addresses.
std::vector<std::string> Addresses(const std::string& value)
{
    // A comma ends an address only outside quotes and angle brackets, so the one in "B, C" stays
    // in its piece. flush keeps what lies between the last '<' and '>', or the trimmed piece when
    // there is no such pair. Empty pieces are dropped: "a@x,,b@y" gives two addresses.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int angle = 0;
    auto flush = [&] {
        std::string a = Trim(cur);
        std::size_t lt = a.rfind('<'), gt = a.rfind('>');
        if (lt != std::string::npos && gt != std::string::npos && gt > lt)
            a = Trim(a.substr(lt + 1, gt - lt - 1));
        if (!a.empty())
            out.push_back(a);
        cur.clear();
    };
    for (char c : value) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && c == '<')
            ++angle;
        if (!quoted && c == '>' && angle > 0)
            --angle;
        if (c == ',' && !quoted && angle == 0) {
            flush();
            continue;
        }
        cur += c;
    }
    flush();
    return out;
}

// The field takes 80 bytes whatever the text: 7 characters are followed by 73 zeros. The length
// check comes first because kFieldSize - text.size() would wrap for a longer text.
void AppendField(Bytes& out, const std::string& text, const char* what)
{
    if (text.size() > kFieldSize)
        ClientError(std::string(what) + " longer than 80 characters: " + text);
    for (unsigned char c : text)
        if (c < 32 || c > 126)
            ClientError(std::string(what) + " holds a character that is not printable ASCII");
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), kFieldSize - text.size(), 0);
}

// Fills 7 bytes: "0000" with its zero end, then the day, low byte first. Day 20,000 is 0x4E20 and
// gives 0x20, 0x4E.
void PutTimestamp(unsigned char* p, long today)
{
    // Up to three days back blurs the origin; never ahead, remailers drop future stamps.
    long day = today - static_cast<long>(RandomBelow(4));
    std::memcpy(p, "0000", 5);
    p[5] = static_cast<unsigned char>(day & 0xFF);
    p[6] = static_cast<unsigned char>((day >> 8) & 0xFF);
}

Bytes KeyIdBytes(const Remailer& r)
{
    Bytes b(16);
    for (std::size_t i = 0; i < 16; ++i)
        b[i] = static_cast<unsigned char>(std::stoi(r.entry.keyId.substr(2 * i, 2), nullptr, 16));
    return b;
}

// One 512-byte header section: key ID, RSA-wrapped session key, IV, encrypted part, padding.
void HeaderSection(const Remailer& r, unsigned char* part328, unsigned char* slot)
{
    // 24 bytes of key, then 8 of IV. RSA wraps the key alone; the IV stands in the slot
    // unencrypted, as the hop needs it to open the part.
    unsigned char session[24 + 8];
    RandomFill(session, sizeof session);
    RsaPublicKey key(r.key->n.data(), r.key->n.size(), r.key->e.data(), r.key->e.size());
    Bytes wrapped = key.Encrypt(session, 24);
    if (wrapped.size() != 128)
        ClientError("RSA result is not 128 bytes for remailer " + r.entry.name);
    Bytes id = KeyIdBytes(r);
    std::memcpy(slot, id.data(), 16);
    slot[16] = 128;
    std::memcpy(slot + 17, wrapped.data(), 128);
    std::memcpy(slot + 145, session + 24, 8);
    Des3CbcEncrypt(session, session + 24, part328, 328, slot + 153);
    // 16 + 1 + 128 + 8 + 328 = 481 bytes are in place; 31 more complete the 512.
    RandomFill(slot + 481, 31);
    Cleanse(session, sizeof session);
}

} // namespace

ParsedMessage ParseMessage(const std::string& raw)
{
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            text += raw[i];

    ParsedMessage m;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    bool sawEmpty = false;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (line.empty()) {
            sawEmpty = true;
            break;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += "\n" + line;
        else
            lines.push_back(line);
    }
    m.body = sawEmpty ? text.substr(pos) : std::string();

    for (const std::string& line : lines) {
        std::string name = HeaderName(line);
        if (name.empty())
            ClientError("malformed header line: " + line.substr(0, line.find('\n')));
        std::string unfolded = line;
        std::replace(unfolded.begin(), unfolded.end(), '\n', ' ');
        if (name == "to" || name == "cc") {
            for (const std::string& a : Addresses(HeaderValue(unfolded))) {
                m.recipients.push_back(a);
                if (name == "cc")
                    m.ccRecipients.push_back(a);
            }
            if (name == "to")
                m.toValues.push_back(HeaderValue(unfolded));
        } else if (name == "newsgroups") {
            m.newsgroups = line;
        } else if (name == "chain") {
            m.chain = HeaderValue(unfolded);
        } else if (name == "bcc") {
            m.warnings.push_back("Warning: Bcc: recipients are not sent through remailers");
        } else if (name == "from") {
            // The exit remailer sets the sender.
        } else {
            m.headers.push_back(line);
        }
    }
    if (m.recipients.empty() && !m.newsgroups)
        ClientError("the message has no recipients (To:, Cc: or Newsgroups:)");
    if (m.recipients.size() > 5)
        m.warnings.push_back("Warning: exit remailers deliver to at most 5 recipients");
    return m;
}

Bytes EncodePayload(const ParsedMessage& m, const std::string& newsGateway, bool compress)
{
    // Fields carry printable ASCII of at most 80 characters; anything else travels as an RFC 2822 block.
    auto fits = [](const std::string& line) {
        return line.size() <= kFieldSize &&
            std::all_of(line.begin(), line.end(), [](unsigned char c) { return c >= 32 && c <= 126; });
    };
    // The real client's form keeps the To: the user wrote, display names and all.
    const bool named = std::any_of(m.toValues.begin(), m.toValues.end(),
                                   [](const std::string& v) { return v.find('<') != std::string::npos; });
    const bool asWritten = named && std::all_of(m.toValues.begin(), m.toValues.end(), fits);
    std::vector<std::string> dest = asWritten ? m.toValues : m.recipients;
    if (asWritten)
        dest.insert(dest.end(), m.ccRecipients.begin(), m.ccRecipients.end());
    if (m.newsgroups)
        dest.push_back(newsGateway.empty() ? "post:" : newsGateway);
    // In that form a folded line is sent line by line, its continuations as fields of their own.
    std::vector<std::string> lines;
    for (const std::string& h : m.headers) {
        if (!asWritten) {
            lines.push_back(h);
            continue;
        }
        std::size_t start = 0;
        for (std::size_t nl; (nl = h.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(h.substr(start, nl - start));
        lines.push_back(h.substr(start));
    }
    bool layoutB = lines.size() + (m.newsgroups ? 1 : 0) > 255;
    for (const std::string& h : lines)
        if (!fits(h))
            layoutB = true;
    if (m.newsgroups && !fits(*m.newsgroups))
        layoutB = true;
    // A body that looks like gzip data or starts with the line "##" would be taken for one.
    if (m.body.rfind("\x1f\x8b", 0) == 0 || m.body == "##" || m.body.rfind("##\r", 0) == 0 ||
        m.body.rfind("##\n", 0) == 0)
        layoutB = true;
    if (dest.size() > 255)
        ClientError("too many recipients");

    Bytes out, user;
    out.push_back(static_cast<unsigned char>(dest.size()));
    for (const std::string& d : dest)
        AppendField(out, d, "recipient");
    if (!layoutB) {
        std::vector<std::string> all = lines;
        if (m.newsgroups)
            all.insert(all.begin(), *m.newsgroups);
        out.push_back(static_cast<unsigned char>(all.size()));
        for (const std::string& h : all)
            AppendField(out, h, "header line");
        user.assign(m.body.begin(), m.body.end());
    } else {
        out.push_back(0);
        // Exits take "##" as the marker only as a whole line.
        const std::string mark = "##\r\n";
        user.assign(mark.begin(), mark.end());
        auto put = [&user](const std::string& line) {
            user.insert(user.end(), line.begin(), line.end());
            user.push_back('\n');
        };
        if (m.newsgroups)
            put(*m.newsgroups);
        for (const std::string& h : m.headers)
            put(h);
        user.push_back('\n');
        user.insert(user.end(), m.body.begin(), m.body.end());
    }
    if (compress) {
        auto packed = Gzip(user);
        if (packed && Chunks(out.size() + packed->size()) < Chunks(out.size() + user.size())) {
            Cleanse(user.data(), user.size());
            user = std::move(*packed);
        }
    }
    out.insert(out.end(), user.begin(), user.end());
    Cleanse(user.data(), user.size());
    if (out.size() > kMaxPayload)
        ClientError("message too large: " + std::to_string(out.size()) + " bytes of payload, at most " +
                    std::to_string(kMaxPayload));
    return out;
}

// Starting from random bytes leaves padding wherever the data does not reach. The length goes low
// byte first: 10,236 is 0x27FC and gives FC 27 00 00. count must not exceed kChunkData, or the
// copy runs past the end.
Bytes PlainBody(const unsigned char* chunk, std::size_t count)
{
    Bytes body = RandomBytes(kBodySize);
    body[0] = static_cast<unsigned char>(count & 0xFF);
    body[1] = static_cast<unsigned char>((count >> 8) & 0xFF);
    body[2] = static_cast<unsigned char>((count >> 16) & 0xFF);
    body[3] = static_cast<unsigned char>((count >> 24) & 0xFF);
    if (count)
        std::memcpy(body.data() + 4, chunk, count);
    return body;
}

// Lays the final hop's encryption first and the first hop's last, so that each hop can remove its
// own. plainBody must hold kBodySize bytes, and every hop needs a key. Session keys are drawn anew
// in each call, so copies made from one FinalPart share its IDs but not their encryption.
Bytes BuildPacket(const std::vector<Remailer>& hops, const Bytes& plainBody, const FinalPart& final, long today)
{
    if (hops.empty() || hops.size() > kMaxHops)
        ClientError("a chain has 1 to 20 remailers");
    Bytes packet(kPacketSize);
    unsigned char* slots = packet.data();
    unsigned char* body = packet.data() + kSlots * kSlotSize;
    std::memcpy(body, plainBody.data(), kBodySize);
    unsigned char part[328];

    // The packet as the final hop receives it.
    {
        unsigned char key[24 + 8];
        RandomFill(key, sizeof key);
        RandomFill(part, sizeof part);
        std::memcpy(part, final.packetId.data(), 16);
        std::memcpy(part + 16, key, 24);
        std::size_t off;
        // Type 1 carries no chunk numbers; type 2 adds two bytes and moves the later fields from
        // 41 to 43.
        if (final.chunks == 1) {
            part[40] = 1;
            off = 41;
        } else {
            part[40] = 2;
            part[41] = static_cast<unsigned char>(final.chunk);
            part[42] = static_cast<unsigned char>(final.chunks);
            off = 43;
        }
        std::memcpy(part + off, final.messageId.data(), 16);
        std::memcpy(part + off + 16, key + 24, 8);
        PutTimestamp(part + off + 24, today);
        // The digest covers every field before it: 16 + 24 + 1 + 16 + 8 + 7 = 72 bytes for a
        // single chunk, 74 otherwise.
        Digest d = Md5(part, off + 31);
        std::memcpy(part + off + 31, d.data(), 16);
        HeaderSection(hops.back(), part, slots);
        RandomFill(slots + kSlotSize, (kSlots - 1) * kSlotSize); // ignored by a final hop
        Des3CbcEncrypt(key, key + 24, body, kBodySize, body);
        Cleanse(key, sizeof key);
    }

    // Wrap for the hops before it, last first.
    for (std::size_t i = hops.size() - 1; i-- > 0;) {
        // With three hops the loop handles 1, then 0; with one hop it does not run.
        unsigned char key[24];
        RandomFill(key, sizeof key);
        RandomFill(part, sizeof part);
        RandomFill(part, 16); // fresh packet ID
        std::memcpy(part + 16, key, 24);
        part[40] = 0;
        // 19 IVs of 8 bytes reach from 41 to 192, so the address starts at 193, the timestamp at
        // 273 and the digest at 280.
        const unsigned char* iv = part + 41; // 19 IVs from the random fill
        const std::string& next = hops[i + 1].entry.address;
        if (next.size() > kFieldSize)
            ClientError("remailer address longer than 80 characters: " + next);
        std::memset(part + 193, 0, kFieldSize);
        std::memcpy(part + 193, next.data(), next.size());
        PutTimestamp(part + 273, today);
        Digest d = Md5(part, 280);
        std::memcpy(part + 280, d.data(), 16);
        // Slots move down one place; the old slot 20 falls off, as the receiving hop refills it.
        std::memmove(slots + kSlotSize, slots, (kSlots - 1) * kSlotSize);
        for (std::size_t j = 1; j < kSlots; ++j)
            Des3CbcEncrypt(key, iv + 8 * (j - 1), slots + j * kSlotSize, kSlotSize, slots + j * kSlotSize);
        // The IV of slot 20 serves the body as well.
        Des3CbcEncrypt(key, iv + 8 * 18, body, kBodySize, body);
        // Slot 0 is free only now that its old content has moved to slot 1.
        HeaderSection(hops[i], part, slots);
        Cleanse(key, sizeof key);
    }
    Cleanse(part, sizeof part);
    return packet;
}

// The digest is over the packet's bytes, not the base64 text. 20,480 bytes give 27,308 characters:
// 682 lines of 40 and one of 28.
std::string Armour(const Bytes& packet)
{
    Digest d = Md5(packet.data(), packet.size());
    std::string b64 = Base64Encode(packet.data(), packet.size());
    std::string out = "::\nRemailer-Type: Mixmaster 3.0\n\n-----BEGIN REMAILER MESSAGE-----\n";
    out += std::to_string(packet.size()) + "\n" + Base64Encode(d.data(), d.size()) + "\n";
    for (std::size_t i = 0; i < b64.size(); i += 40)
        out += b64.substr(i, 40) + "\n";
    out += "-----END REMAILER MESSAGE-----\n";
    return out;
}

} // namespace outside::mix
