// Type II packets: the payload of a message, the 20,480-byte packet and its armour.
#pragma once

#include "MixCrypto.h"
#include "MixFiles.h"

#include <optional>
#include <string>
#include <vector>

namespace outside::mix {

constexpr std::size_t kSlotSize = 512;
constexpr std::size_t kSlots = 20;
constexpr std::size_t kBodySize = 10240;
constexpr std::size_t kPacketSize = kSlots * kSlotSize + kBodySize;
constexpr std::size_t kChunkData = kBodySize - 4;
constexpr std::size_t kMaxChunks = 255;
constexpr std::size_t kMaxPayload = kMaxChunks * kChunkData;
constexpr std::size_t kMaxHops = 20;
constexpr std::size_t kFieldSize = 80;

// A message as the client was given it: header lines (folded lines kept whole), then the body.
struct ParsedMessage {
    std::vector<std::string> recipients;   // bare addresses of To: and Cc:
    std::vector<std::string> toValues;     // each To: value as written, unfolded and trimmed
    std::vector<std::string> ccRecipients; // bare addresses of Cc: alone
    std::optional<std::string> newsgroups; // the whole "Newsgroups: ..." line
    std::vector<std::string> headers;      // every other header line, continuations joined by LF
    std::optional<std::string> chain;      // value of a "Chain:" line
    std::string body;                      // LF line ends
    std::vector<std::string> warnings;
};

// Splits the file's text (LF or CR LF) into headers and body; client error when it has no recipient.
ParsedMessage ParseMessage(const std::string& text);

// The payload of the draft's payload format. A To: that holds a display name
// travels as the real client sends it: one destination field per To: value as
// written, every other header line (each line of a folded one) as a header
// field, the body alone as user data; "##" only for what fields cannot carry. newsGateway, when not empty, sends an article
// as mail to that address instead of "post:". compress allows gzip user data (a final hop with "C"),
// used only when it saves packets.
Bytes EncodePayload(const ParsedMessage& m, const std::string& newsGateway, bool compress);

// Every final-hop value that copies of one chunk share.
struct FinalPart {
    Digest packetId{};
    Digest messageId{};
    int chunk = 1;
    int chunks = 1;
};

// The plain body for one chunk: length, data, random padding.
Bytes PlainBody(const unsigned char* chunk, std::size_t count);

// Builds one packet that travels hops[0] .. hops.back(); today is the UTC day number.
Bytes BuildPacket(const std::vector<Remailer>& hops, const Bytes& plainBody, const FinalPart& final, long today);

// The mail body: "::", "Remailer-Type: Mixmaster 3.0", the armoured packet. LF line ends.
std::string Armour(const Bytes& packet);

} // namespace outside::mix
