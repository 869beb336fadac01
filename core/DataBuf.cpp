#include "core/DataBuf.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>
#include <string.h>
#include <sys/stat.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include "core/BlockCipher.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "platform/Secrets.h"

namespace core {

namespace {

constexpr const char* InflateCaption = "Inflate Error";

// Owned temporary bytes, zeroed before they are freed: they may hold
// plaintext.
struct ScratchBytes {
    explicit ScratchBytes(size_t n) : size(n), data(new unsigned char[n]) {}
    ~ScratchBytes()
    {
        platform::WipeBytes(data, size);
        delete[] data;
    }
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    size_t size;
    unsigned char* data;
};

// The thread's zlib streams, reset between uses instead of set up anew: the
// deflate state alone is some 400 KB. Their memory is zeroed after work on
// bytes marked for wiping.
class ZlibStreams {
public:
    // deflateEnd and inflateEnd call back into zfree, which uses the block lists; those members
    // still exist while this body runs.
    ~ZlibStreams()
    {
        if (deflateReady_)
            deflateEnd(&deflate_);
        if (inflateReady_)
            inflateEnd(&inflate_);
    }

    // Packs the input in one call, so out must have room for the whole stream. When setting up the
    // stream fails, produced is left untouched.
    int Deflate(const Bytef* in, size_t n, Bytef* out, size_t capacity, size_t& produced, bool wipe)
    {
        int rc = Z_OK;
        if (!deflateReady_) {
            deflate_ = z_stream{};
            // Must come before the init call, which already allocates through these callbacks.
            Track(deflate_, deflateBlocks_);
            rc = deflateInit2(&deflate_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
            if (rc != Z_OK)
                return rc;
            deflateReady_ = true;
        }
        deflate_.next_in = const_cast<Bytef*>(in);
        deflate_.avail_in = uInt(n);
        deflate_.next_out = out;
        deflate_.avail_out = uInt(capacity);
        rc = deflate(&deflate_, Z_FINISH);
        produced = capacity - deflate_.avail_out;
        // Reset on success and failure alike, so that the next call starts a new stream and not
        // the rest of this one.
        const int resetRc = deflateReset(&deflate_);
        if (wipe)
            WipeBuffers(deflateBlocks_);
        if (rc == Z_STREAM_END)
            return resetRc;
        return rc == Z_OK ? Z_BUF_ERROR : rc; // Z_OK: the output did not hold the whole stream
    }

    // Mirrors Deflate. Input cut short or an output that is too small does not reach Z_STREAM_END
    // and is reported as an error, even if some bytes were produced.
    int Inflate(const Bytef* in, size_t n, Bytef* out, size_t capacity, size_t& produced, bool wipe)
    {
        int rc = Z_OK;
        if (!inflateReady_) {
            inflate_ = z_stream{};
            Track(inflate_, inflateBlocks_);
            rc = inflateInit2(&inflate_, 15);
            if (rc != Z_OK)
                return rc;
            inflateReady_ = true;
        }
        inflate_.next_in = const_cast<Bytef*>(in);
        inflate_.avail_in = uInt(n);
        inflate_.next_out = out;
        inflate_.avail_out = uInt(capacity);
        rc = inflate(&inflate_, Z_FINISH);
        produced = capacity - inflate_.avail_out;
        inflateReset(&inflate_);
        if (wipe)
            WipeBuffers(inflateBlocks_);
        if (rc == Z_STREAM_END)
            return Z_OK;
        return rc == Z_OK ? Z_BUF_ERROR : rc;
    }

private:
    // The blocks zlib holds for one stream, with their sizes, because zfree is handed just an
    // address.
    struct Blocks {
        std::vector<std::pair<void*, size_t>> list; // the first is the stream's state
    };

    static void Track(z_stream& zs, Blocks& blocks)
    {
        zs.opaque = &blocks;
        zs.zalloc = [](voidpf opaque, uInt items, uInt size) -> voidpf {
            auto* b = static_cast<Blocks*>(opaque);
            const size_t n = size_t(items) * size;
            void* p = std::calloc(1, n);
            if (p)
                b->list.emplace_back(p, n);
            return p;
        };
        zs.zfree = [](voidpf opaque, voidpf address) {
            auto* b = static_cast<Blocks*>(opaque);
            for (auto it = b->list.begin(); it != b->list.end(); ++it) {
                if (it->first == address) {
                    platform::WipeBytes(it->first, it->second);
                    b->list.erase(it);
                    break;
                }
            }
            std::free(address);
        };
    }

    // Window and pending output may hold the data; after a reset zlib
    // treats the rest of its buffers as uninitialised, so zeros are fine.
    static void WipeBuffers(Blocks& blocks)
    {
        for (size_t i = 1; i < blocks.list.size(); ++i)
            platform::WipeBytes(blocks.list[i].first, blocks.list[i].second);
    }

    z_stream deflate_{};
    z_stream inflate_{};
    // Set after a successful init, so a failed one is tried again on the next call.
    bool deflateReady_ = false;
    bool inflateReady_ = false;
    // The streams point here through opaque, so the object must stay at its address once a stream
    // is set up.
    Blocks deflateBlocks_;
    Blocks inflateBlocks_;
};

ZlibStreams& Streams()
{
    thread_local ZlibStreams streams;
    return streams;
}

// Whole-buffer inflate, some 2.5 times zlib's speed; it keeps no window, so
// nothing of the data stays behind in it.
class FastInflater {
public:
    FastInflater() : decompressor_(libdeflate_alloc_decompressor()) {}
    ~FastInflater()
    {
        if (decompressor_)
            libdeflate_free_decompressor(decompressor_);
    }
    FastInflater(const FastInflater&) = delete;
    FastInflater& operator=(const FastInflater&) = delete;

    bool Inflate(const void* in, size_t n, void* out, size_t capacity, size_t& produced)
    {
        return decompressor_ &&
            libdeflate_zlib_decompress(decompressor_, in, n, out, capacity, &produced) == LIBDEFLATE_SUCCESS;
    }

private:
    libdeflate_decompressor* decompressor_;
};

FastInflater& Inflater()
{
    thread_local FastInflater inflater;
    return inflater;
}

// The output of CompressBuf, kept for the thread.
std::vector<unsigned char>& DeflateScratch()
{
    thread_local std::vector<unsigned char> scratch;
    return scratch;
}

// A fifth more than the input plus 16, cut to a whole number: 1000 gives 1216, and 0 gives 16,
// enough for the 8-byte stream of an empty input.
size_t DeflateCapacity(size_t n) { return static_cast<size_t>(int64_t(double(n) * 1.2 + 16)); }

} // namespace

std::string ZlibErrorText(int code)
{
    switch (code) {
    case Z_STREAM_ERROR: return "Decompression Error: Z_STREAM_ERROR";
    case Z_MEM_ERROR: return "Decompression Error: Z_MEM_ERROR";
    case Z_BUF_ERROR: return "Decompression Error: Z_BUF_ERROR";
    case Z_VERSION_ERROR: return "Decompression Error: Z_VERSION_ERROR";
    default: return "Decompression Error: " + std::to_string(code);
    }
}

// Null leaves the buffer empty here, whereas SetData would fill it with '0'.
TDataBuf::TDataBuf(const void* bytes, int32_t length)
{
    if (bytes)
        SetData(bytes, length);
}

TDataBuf::~TDataBuf() { Clear(); }

void TDataBuf::ReleaseBytes(bool zeroFirst)
{
    if (!bytes_)
        return;
    if (zeroFirst)
        platform::WipeBytes(bytes_, size_t(storedLength_) + 1);
    delete[] bytes_;
    bytes_ = nullptr;
}

// Overwrites bytes_ without freeing it; callers release first. A negative length counts as 0 and
// still gets a one-byte block for the NUL.
void TDataBuf::NewBytes(const void* bytes, int32_t length)
{
    if (length < 0)
        length = 0;
    bytes_ = new unsigned char[size_t(length) + 1];
    if (bytes)
        std::memcpy(bytes_, bytes, size_t(length));
    else
        std::memset(bytes_, '0', size_t(length));
    bytes_[length] = 0;
    storedLength_ = length;
}

// The source must not lie inside this buffer, whose block is released before the copy.
void TDataBuf::SetData(const void* bytes, int32_t length)
{
    Clear();
    NewBytes(bytes, length);
    uncompressedLength_ = storedLength_;
    wipe_ = true;
}

void TDataBuf::ReplaceData(const void* bytes, int32_t length)
{
    // The old bytes may be plaintext (after compression): zero them when the
    // buffer is marked for wiping.
    ReleaseBytes(wipe_);
    NewBytes(bytes, length);
}

void TDataBuf::Clear()
{
    std::memset(header_, 0, sizeof header_);
    ReleaseBytes(wipe_);
    // After the release, which needs the length for zeroing. The wipe flag itself survives.
    storedLength_ = 0;
    uncompressedLength_ = 0;
}

std::string TDataBuf::Bytes() const
{
    if (!bytes_)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes_), size_t(storedLength_));
}

void TDataBuf::SetHeader(unsigned char type, unsigned char coding)
{
    header_[0] = type;
    header_[1] = 0;
    header_[2] = 0;
    header_[3] = coding;
}

void TDataBuf::SetHeaderBytes(const unsigned char header[4]) { std::memcpy(header_, header, 4); }

// Needs a complete read before it touches the buffer, so a failure leaves the earlier contents in
// place.
bool TDataBuf::LoadFromFile(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The length must fit int32_t with one byte left for the NUL: 2147483646 bytes pass,
    // 2147483647 do not.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= INT32_MAX) {
        ::close(fd);
        return false;
    }
    ScratchBytes content(size_t(st.st_size) + 1);
    size_t done = 0;
    while (done < size_t(st.st_size)) {
        const ssize_t r = ::read(fd, content.data + done, size_t(st.st_size) - done);
        if (r < 0 && errno == EINTR)
            continue;
        // End of file or a real error. A file that shrank since fstat then fails the length check
        // below.
        if (r <= 0)
            break;
        done += size_t(r);
    }
    ::close(fd);
    if (done != size_t(st.st_size))
        return false;
    SetData(content.data, static_cast<int32_t>(done));
    return true;
}

// Writes the stored bytes in their present coding, without the header; no bytes give an empty
// file.
bool TDataBuf::SaveToFile(const std::string& fileName) const
{
    const size_t n = bytes_ ? size_t(storedLength_) : 0;
    return platform::WritePrivateFile(fileName, std::string_view(reinterpret_cast<const char*>(bytes_), n));
}

int DeflateBytes(const void* bytes, size_t n, std::vector<unsigned char>& out, size_t at, size_t& produced, bool wipe)
{
    static const unsigned char none = 0;
    const size_t capacity = DeflateCapacity(n);
    if (out.size() < at + capacity)
        out.resize(at + capacity);
    return Streams().Deflate(bytes ? static_cast<const Bytef*>(bytes) : &none, bytes ? n : 0, out.data() + at, capacity,
                             produced, wipe);
}

int InflateBytes(const void* packed, size_t n, void* out, size_t capacity, size_t& produced, bool wipe)
{
    static const unsigned char none = 0;
    if (packed && Inflater().Inflate(packed, n, out, capacity, produced))
        return Z_OK;
    // Damaged or odd input: zlib decides, so the error codes stay zlib's.
    return Streams().Inflate(packed ? static_cast<const Bytef*>(packed) : &none, packed ? n : 0,
                             static_cast<Bytef*>(out), capacity, produced, wipe);
}

int TDataBuf::CompressBuf()
{
    uncompressedLength_ = storedLength_;
    std::vector<unsigned char>& out = DeflateScratch();
    size_t produced = 0;
    const int rc = DeflateBytes(bytes_, bytes_ ? size_t(storedLength_) : 0, out, 0, produced, wipe_);
    if (rc != Z_OK) {
        if (wipe_)
            platform::WipeBytes(out.data(), out.size());
        platform::CoreMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK);
        return rc;
    }
    ReplaceData(out.data(), static_cast<int32_t>(produced));
    if (wipe_)
        platform::WipeBytes(out.data(), produced);
    header_[3] = CodingZlib;
    return 0;
}

int TDataBuf::DecompressBuf()
{
    const size_t capacity = uncompressedLength_ > 0 ? size_t(uncompressedLength_) : 0;
    // Inflated straight into the new bytes; one more for the NUL, which also
    // gives zlib a real pointer for an empty result.
    auto* out = new unsigned char[capacity + 1];
    size_t produced = 0;
    const int rc = InflateBytes(bytes_, bytes_ ? size_t(storedLength_) : 0, out, capacity, produced, wipe_);
    if (rc != Z_OK) {
        platform::WipeBytes(out, capacity + 1);
        delete[] out;
        platform::ShowMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK, nullptr);
        return rc;
    }
    ReleaseBytes(wipe_);
    bytes_ = out;
    bytes_[produced] = 0;
    storedLength_ = static_cast<int32_t>(produced);
    header_[3] = CodingPlain;
    return 0;
}

// Returns 0 without doing anything for other codings, so 0 alone does not mean the bytes are
// enciphered; Coding() tells.
int TDataBuf::EncipherBuf(std::string_view key)
{
    if (Coding() != CodingPlain)
        return 0;
    const int rc = EncryptBlock(bytes_, storedLength_, reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<int32_t>(key.size()));
    // The coding changes on success alone, since a failed call leaves the old block in place.
    if (rc == 0)
        header_[3] = CodingEnciphered;
    return rc;
}

// The counterpart of EncipherBuf, with the same meaning of 0; plain or packed bytes are left
// alone.
int TDataBuf::DecipherBuf(std::string_view key)
{
    if (Coding() != CodingEnciphered)
        return 0;
    const int rc = DecryptBlock(bytes_, storedLength_, reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<int32_t>(key.size()));
    if (rc == 0)
        header_[3] = CodingPlain;
    return rc;
}

} // namespace core
