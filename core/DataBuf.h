// A byte buffer with its record header: what every database read and write
// passes through, compressed with zlib and optionally enciphered in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Record types and codings of the record header.
constexpr unsigned char RecordFolder = 1;
constexpr unsigned char RecordEntry = 2;
constexpr unsigned char CodingPlain = 0;
constexpr unsigned char CodingZlib = 1;
constexpr unsigned char CodingEnciphered = 2;

class TDataBuf {
public:
    TDataBuf() = default;
    TDataBuf(const void* bytes, int32_t length);
    ~TDataBuf();
    TDataBuf(const TDataBuf&) = delete;
    TDataBuf& operator=(const TDataBuf&) = delete;

    // New bytes (length + 1, NUL behind); null fills with '0'. Sets the wipe flag.
    void SetData(const void* bytes, int32_t length);
    // New bytes, keeping header, uncompressed length and wipe flag.
    void ReplaceData(const void* bytes, int32_t length);
    // Zero header and lengths; bytes zeroed first when the wipe flag is set.
    void Clear();

    bool IsEmpty() const { return storedLength_ == 0; }
    // The stored bytes, or an empty text when there are none.
    std::string Bytes() const;
    const unsigned char* Data() const { return bytes_; }
    unsigned char* Data() { return bytes_; }

    bool LoadFromFile(const std::string& fileName);
    bool SaveToFile(const std::string& fileName) const;

    // 0 or the zlib code (a box has been shown).
    int CompressBuf();
    int DecompressBuf();
    // 0 or the cipher's code; act only in coding 0 and 2 respectively.
    int EncipherBuf(std::string_view key);
    int DecipherBuf(std::string_view key);

    const unsigned char* Header() const { return header_; }
    unsigned char Type() const { return header_[0]; }
    unsigned char Coding() const { return header_[3]; }
    void SetHeader(unsigned char type, unsigned char coding);
    void SetHeaderBytes(const unsigned char header[4]);
    void SetCoding(unsigned char coding) { header_[3] = coding; }

    int32_t StoredLength() const { return storedLength_; }
    int32_t UncompressedLength() const { return uncompressedLength_; }
    void SetUncompressedLength(int32_t n) { uncompressedLength_ = n; }
    bool Wipe() const { return wipe_; }
    void SetWipe(bool wipe) { wipe_ = wipe; }

private:
    void ReleaseBytes(bool zeroFirst);
    void NewBytes(const void* bytes, int32_t length);

    unsigned char* bytes_ = nullptr;
    bool wipe_ = false;
    unsigned char header_[4] = {0, 0, 0, 0};
    int32_t storedLength_ = 0;
    int32_t uncompressedLength_ = 0;
};

// The box text of a zlib code.
std::string ZlibErrorText(int code);

// The zlib work of the store, with its parameters, on streams kept for the
// thread. DeflateBytes writes from out[at] on, growing out as needed. With
// wipe set, zlib's own copies of the bytes are zeroed afterwards. Both
// return 0 or the zlib code; they show no box.
int DeflateBytes(const void* bytes, size_t n, std::vector<unsigned char>& out, size_t at, size_t& produced, bool wipe);
int InflateBytes(const void* packed, size_t n, void* out, size_t capacity, size_t& produced, bool wipe);

} // namespace core
