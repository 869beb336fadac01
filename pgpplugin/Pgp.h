// A read-only view of OpenPGP keyrings: where they are, how a file (binary
// or ASCII-armoured) is cut into key blocks, and how keys, their IDs and user
// IDs are read and public and secret keys paired. It never writes a keyring;
// DumpKeys writes a new file of public key blocks for the library.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pgpplugin {

// --- packets ---

// The packet header at pos: 0 with tag and body length (pos after the
// header), -1 for a byte that starts no packet or too few bytes, -2 for a
// partial length. An old-format header of length type 3 runs to the end.
int ReadPacketHeader(std::string_view data, size_t& pos, int& tag, uint32_t& length);
// The body of length bytes at pos; false when fewer remain (pos unchanged).
bool PacketBody(std::string_view data, size_t& pos, uint32_t length, std::string& body);
// An old-format header for tags up to 15; a new-format one above, whose old
// form would read back as another packet.
std::string WritePacketHeader(int tag, size_t length);
// A binary keyring: the first byte has its high bit set.
bool IsBinaryPacket(std::string_view data);
// The first armour block's bytes: 1 decoded up to its END line, -1 without
// an END line (what was decoded is kept), 0 when there is no BEGIN line or
// the library's decoder is missing.
int ArmorDecode(std::string_view text, std::string& out);
// The MPI at pos: its value bytes (bit count as stored); false when short.
bool ReadMpi(std::string_view data, size_t& pos, std::string& value);
// The MPI with its bit count computed from the value (a first byte of 0
// counts all its 8 bits).
std::string WriteMpi(std::string_view value);
// Public-key MPIs of the algorithms that store nothing but MPIs; -1 for others.
int KeyAlgorithmMpiCount(int algorithm);
// SHA-1 through the crypto library's "SHA1" when it is loaded, else Qt's.
void Sha1Digest(const void* data, size_t length, unsigned char digest[20]);

// --- keyring files ---

struct TKeyring {
    std::string file;
    std::string data; // the packets (de-armoured)
    size_t pos = 0;
    int kind = 0; // 0 binary, 1 armour, -1 armour without END, 2 GnuPG keybox (no data)
};

// A GnuPG keybox ("pubring.kbx"), whose blobs are no OpenPGP packets.
bool IsKeybox(std::string_view data);
// The whole file: 0 read, -1 empty, -2 cannot be opened, -3 no library buffer.
int ReadKeyringFile(const std::string& file, std::string& bytes);
// 0 when the file was read; -2 when it cannot be opened, -3 without the library.
int KeyringOpen(const std::string& file, TKeyring& ring);
// The next key block (a key packet and the packets up to the next key),
// every packet with a header WritePacketHeader makes: 0, or -1 at the end.
int KeyringNextKey(TKeyring& ring, std::string& block);
void KeyringClose(TKeyring& ring);

// --- user IDs ---

// RFC 4880 §5.11: a user ID is UTF-8; one whose bytes are not valid UTF-8 is
// read as Windows-1252, as older programs wrote them.
QString UserIdText(std::string_view userId);
// The user ID as UTF-8 bytes by the same rule: the form it is matched in.
std::string UserIdUtf8(std::string_view userId);
// A message's 8-bit text (Windows-1252) as UTF-8, to match user IDs with.
std::string MessageTextUtf8(std::string_view text);

// --- keys ---

// What a key's own signatures say about it (RFC 4880 §5.2.1, §5.2.3.3,
// §5.2.3.6, §5.2.3.21). They are read, not verified: a forged one can only
// make a key look unusable, never make a bad key look good.
struct TKeyValidity {
    bool keyRevoked = false;
    int64_t expires = 0;             // seconds since 1970 when the key expires, 0 never
    std::vector<bool> userIdRevoked; // per user ID packet, in block order
    // Parts that can encrypt: the primary key and every subkey that may.
    struct Part {
        bool revoked = false;
        int64_t expires = 0;
    };
    std::vector<Part> encryptionParts;
};

class TPgpKey {
public:
    TPgpKey(std::string block, std::string fileName);

    // Computes the IDs from the key packet; false when none can be computed.
    bool ComputeKeyId();
    // The last 4 bytes of the key ID, 8 upper-case hex digits.
    const std::string& KeyIdText() const { return keyIdText_; }
    // The whole 64-bit key ID, 16 upper-case hex digits.
    const std::string& FullKeyId() const { return fullKeyId_; }
    bool HasSecretKey() const { return secret_ != nullptr; }
    TPgpKey* SecretKey() const { return secret_.get(); }
    void SetSecretKey(std::unique_ptr<TPgpKey> key) { secret_ = std::move(key); }
    // "RSA" when block byte 10 is 1, else "ERR" (v3 layout).
    std::string KeyAlgorithm() const;
    // Block bytes 11 and 12, big-endian (v3 layout).
    int KeyBits() const;
    const std::string& KeyFileName() const { return fileName_; }
    // 6 public, 5 secret, -1 other, from the first packet's tag.
    int KeyType() const;
    const std::vector<std::string>& CollectUserIds() const { return userIds_; }
    const std::string& Block() const { return block_; }
    // Read from the block at the first call (ComputeKeyId must have run);
    // signatures whose own life has ended by then count for nothing.
    const TKeyValidity& Validity() const;
    // "revoked" or "expired" when the key, or its user ID at userIdIndex,
    // cannot be used at now: to encrypt to (a key whose every encryption
    // part is revoked counts as revoked), or else to sign with; "" when it can.
    std::string Unusable(int userIdIndex, bool encrypt, int64_t now) const;

private:
    std::string block_;
    std::string fileName_;
    std::vector<std::string> userIds_;
    std::string keyIdText_;
    std::string fullKeyId_;
    std::unique_ptr<TPgpKey> secret_;
    mutable std::unique_ptr<TKeyValidity> validity_;
    TPgpKey* next_ = nullptr; // the next key of the database's list

    friend class TPgpDb;
};

class TPgpDb {
public:
    // LF-separated file lists; empty names are skipped. Public files first.
    TPgpDb(std::string_view publicFiles, std::string_view secretFiles);

    TPgpKey* FindKeyById(std::string_view keyIdText) const;
    TPgpKey* FirstKey() const;
    TPgpKey* NextKey(const TPgpKey* key) const;
    int Count() const { return static_cast<int>(keys_.size()); }
    // Every list key's block, back to back, in a file this call creates
    // (0600, never through a link); false when it cannot be written.
    bool DumpKeys(const std::string& file) const;

private:
    void AddFile(const std::string& file, bool secret);

    std::vector<std::unique_ptr<TPgpKey>> keys_;
    std::unordered_map<std::string, TPgpKey*> byId_;
};

// --- locators ---

// PGPPATH, else the program directory; "/" appended.
std::string PgpKeyDir();
std::string FindPublicKeyring();
std::string FindSecretKeyring();
std::string FindRemailerKeyring();

} // namespace pgpplugin
