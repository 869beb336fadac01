#include "core/DataBuf.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/BlockCipher.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

namespace core {

namespace {

constexpr const char* InflateCaption = "Inflate Error";

// Owned temporary output of zlib, zeroed before it is freed: it may hold
// plaintext.
struct ScratchBytes {
    explicit ScratchBytes(size_t n) : size(n), data(new unsigned char[n]) {}
    ~ScratchBytes()
    {
        explicit_bzero(data, size);
        delete[] data;
    }
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    size_t size;
    unsigned char* data;
};

} // namespace

std::string ZlibErrorText(int code)
{
    switch (code) {
    case Z_STREAM_ERROR:
        return "Decompression Error: Z_STREAM_ERROR";
    case Z_MEM_ERROR:
        return "Decompression Error: Z_MEM_ERROR";
    case Z_BUF_ERROR:
        return "Decompression Error: Z_BUF_ERROR";
    case Z_VERSION_ERROR:
        return "Decompression Error: Z_VERSION_ERROR";
    default:
        return "Decompression Error: " + std::to_string(code);
    }
}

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
        explicit_bzero(bytes_, size_t(storedLength_) + 1);
    delete[] bytes_;
    bytes_ = nullptr;
}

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

bool TDataBuf::LoadFromFile(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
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

bool TDataBuf::SaveToFile(const std::string& fileName) const
{
    const size_t n = bytes_ ? size_t(storedLength_) : 0;
    return platform::WritePrivateFile(fileName, std::string_view(reinterpret_cast<const char*>(bytes_), n));
}

int TDataBuf::CompressBuf()
{
    z_stream zs{};
    uncompressedLength_ = storedLength_;
    int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        platform::CoreMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK);
        return rc;
    }
    const auto capacity = static_cast<size_t>(int64_t(double(storedLength_) * 1.2 + 16));
    ScratchBytes out(capacity);
    static unsigned char none = 0;
    zs.next_in = bytes_ ? bytes_ : &none;
    zs.avail_in = bytes_ ? uInt(storedLength_) : 0;
    zs.next_out = out.data;
    zs.avail_out = uInt(capacity);
    rc = deflate(&zs, Z_FINISH);
    const size_t produced = capacity - zs.avail_out;
    const int endRc = deflateEnd(&zs);
    if (rc == Z_STREAM_END)
        rc = endRc;
    else if (rc == Z_OK)
        rc = Z_BUF_ERROR; // the output did not hold the whole stream
    if (rc != Z_OK) {
        platform::CoreMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK);
        return rc;
    }
    ReplaceData(out.data, static_cast<int32_t>(produced));
    header_[3] = CodingZlib;
    return 0;
}

int TDataBuf::DecompressBuf()
{
    z_stream zs{};
    int rc = inflateInit2(&zs, 15);
    if (rc != Z_OK) {
        platform::ShowMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK, nullptr);
        return rc;
    }
    const size_t capacity = uncompressedLength_ > 0 ? size_t(uncompressedLength_) : 0;
    // One byte more than the capacity: zlib wants a real output pointer even
    // for an empty result.
    ScratchBytes out(capacity + 1);
    static unsigned char none = 0;
    zs.next_in = bytes_ ? bytes_ : &none;
    zs.avail_in = bytes_ ? uInt(storedLength_) : 0;
    zs.next_out = out.data;
    zs.avail_out = uInt(capacity);
    rc = inflate(&zs, Z_FINISH);
    const size_t produced = capacity - zs.avail_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        if (rc == Z_OK)
            rc = Z_BUF_ERROR;
        platform::ShowMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK, nullptr);
        return rc;
    }
    ReplaceData(out.data, static_cast<int32_t>(produced));
    header_[3] = CodingPlain;
    return 0;
}

int TDataBuf::EncipherBuf(std::string_view key)
{
    if (Coding() != CodingPlain)
        return 0;
    const int rc = EncryptBlock(bytes_, storedLength_, reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<int32_t>(key.size()));
    if (rc == 0)
        header_[3] = CodingEnciphered;
    return rc;
}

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
