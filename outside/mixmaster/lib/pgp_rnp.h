// RNP's handles for one call of the library's OpenPGP functions: the context
// with its keys and pass phrase, keys, inputs and outputs in memory, and the
// muted stderr. RNP itself is loaded at the first call (rnp_lazy.h).
#pragma once

#include "internal.h"
#include "mixlib.h"
#include "rnp_lazy.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace outside::mix::pgp {

inline constexpr int kMaxPasswordAsks = 8;

// RNP prints its diagnostics on stdio's stderr whatever log descriptor it is
// given. The library must stay silent, so while it works that stream points
// at /dev/null; the descriptor 2 itself is left alone. One call at a time.
class QuietStderr {
public:
    QuietStderr() : lock_(Mutex())
    {
        static FILE* null_stream = std::fopen("/dev/null", "we");
        if (null_stream == nullptr)
            return;
        saved_ = stderr;
        stderr = null_stream;
    }
    ~QuietStderr()
    {
        if (saved_ == nullptr)
            return;
        std::fflush(stderr);
        stderr = saved_;
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    FILE* saved_ = nullptr;
};

inline std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A string from RNP, released with rnp_buffer_destroy.
class RnpString {
public:
    ~RnpString() { rnp_buffer_destroy(p_); }
    char** out() { return &p_; }
    std::string_view view() const { return p_ != nullptr ? std::string_view(p_) : std::string_view(); }

private:
    char* p_ = nullptr;
};

class Key {
public:
    Key() = default;
    explicit Key(rnp_key_handle_t h) : h_(h) {}
    Key(Key&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Key& operator=(Key&& o) noexcept
    {
        std::swap(h_, o.h_);
        return *this;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { rnp_key_handle_destroy(h_); }
    rnp_key_handle_t get() const { return h_; }
    rnp_key_handle_t* out() { return &h_; }
    explicit operator bool() const { return h_ != nullptr; }

    bool Flag(rnp_result_t (*query)(rnp_key_handle_t, bool*)) const
    {
        bool v = false;
        return query(h_, &v) == RNP_SUCCESS && v;
    }
    // Usable now: a valid self-signature, not revoked, not expired.
    bool Usable() const { return Flag(rnp_key_is_valid) && !Flag(rnp_key_is_revoked) && !Flag(rnp_key_is_expired); }
    bool Allows(const char* usage) const
    {
        bool v = false;
        return rnp_key_allows_usage(h_, usage, &v) == RNP_SUCCESS && v;
    }
    std::string Text(rnp_result_t (*query)(rnp_key_handle_t, char**)) const
    {
        RnpString s;
        if (query(h_, s.out()) != RNP_SUCCESS)
            return {};
        return std::string(s.view());
    }

private:
    rnp_key_handle_t h_ = nullptr;
};

// Collects RNP's output into memory that is wiped afterwards.
class Sink {
public:
    Sink() { rnp_output_to_callback(&out_, &Sink::Write, nullptr, this); }
    ~Sink()
    {
        rnp_output_destroy(out_);
        WipeString(bytes_);
    }
    rnp_output_t get() const { return out_; }
    std::string& bytes() { return bytes_; }

private:
    static bool Write(void* ctx, const void* buf, size_t len)
    {
        static_cast<Sink*>(ctx)->bytes_.append(static_cast<const char*>(buf), len);
        return true;
    }
    rnp_output_t out_ = nullptr;
    std::string bytes_;
};

class Input {
public:
    explicit Input(std::string_view bytes)
    {
        // RNP refuses a memory input of no bytes; an empty stream is fine.
        if (bytes.empty())
            rnp_input_from_callback(&in_, &Input::Nothing, nullptr, nullptr);
        else
            rnp_input_from_memory(&in_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
    }
    ~Input() { rnp_input_destroy(in_); }
    rnp_input_t get() const { return in_; }

private:
    static bool Nothing(void*, void*, size_t, size_t* read)
    {
        *read = 0;
        return true;
    }
    rnp_input_t in_ = nullptr;
};

// One RNP context with its keys and the pass phrase for this call.
class Session {
public:
    Session()
    {
        if (rnp_ffi_create(&ffi_, "GPG", "GPG") != RNP_SUCCESS) {
            ffi_ = nullptr;
            return;
        }
        log_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (log_ >= 0)
            rnp_ffi_set_log_fd(ffi_, log_);
        rnp_ffi_set_pass_provider(ffi_, &Session::Provide, this);
        // GnuPG still accepts SHA-1 self-signatures, and remailer keys use them.
        rnp_add_security_rule(ffi_, RNP_FEATURE_HASH_ALG, "SHA1", RNP_SECURITY_VERIFY_KEY | RNP_SECURITY_OVERRIDE, 0,
                              RNP_SECURITY_DEFAULT);
    }
    ~Session()
    {
        if (ffi_ != nullptr)
            rnp_ffi_destroy(ffi_);
        if (log_ >= 0)
            close(log_);
        WipeString(password_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return ffi_ != nullptr; }
    rnp_ffi_t ffi() const { return ffi_; }

    // false when the pass phrase cannot be handed to RNP (it holds a zero byte).
    bool SetPassword(const BUFFER* pass)
    {
        WipeString(password_);
        has_password_ = false;
        if (pass == nullptr)
            return true;
        const auto v = View(pass);
        if (v.find('\0') != std::string_view::npos)
            return false;
        password_.assign(v);
        has_password_ = true;
        return true;
    }
    const std::string& password() const { return password_; }

    enum class Load { kOk, kMissing, kBad };
    // Loads a keyring file, binary or armoured.
    Load LoadRing(const char* path, bool secret)
    {
        if (path == nullptr || *path == 0)
            return Load::kMissing;
        std::ifstream f(path, std::ios::binary);
        if (!f)
            return Load::kMissing;
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return Load::kBad;
        Input in(bytes);
        uint32_t flags = RNP_LOAD_SAVE_PUBLIC_KEYS;
        if (secret)
            flags |= RNP_LOAD_SAVE_SECRET_KEYS;
        const rnp_result_t r = rnp_load_keys(ffi_, "GPG", in.get(), flags);
        WipeString(bytes);
        return r == RNP_SUCCESS ? Load::kOk : Load::kBad;
    }

    // Every primary key, once.
    std::vector<Key> PrimaryKeys() const
    {
        std::vector<Key> keys;
        rnp_identifier_iterator_t it = nullptr;
        if (rnp_identifier_iterator_create(ffi_, &it, "fingerprint") != RNP_SUCCESS)
            return keys;
        std::set<std::string> seen;
        const char* id = nullptr;
        while (rnp_identifier_iterator_next(it, &id) == RNP_SUCCESS && id != nullptr) {
            if (!seen.insert(id).second)
                continue;
            Key k;
            if (rnp_locate_key(ffi_, "fingerprint", id, k.out()) != RNP_SUCCESS || !k)
                continue;
            if (!k.Flag(rnp_key_is_primary))
                continue;
            keys.push_back(std::move(k));
        }
        rnp_identifier_iterator_destroy(it);
        return keys;
    }

private:
    static bool Provide(rnp_ffi_t, void* ctx, rnp_key_handle_t, const char*, char buf[], size_t len)
    {
        auto* self = static_cast<Session*>(ctx);
        if (!self->has_password_ || ++self->asks_ > kMaxPasswordAsks)
            return false;
        if (self->password_.size() + 1 > len)
            return false;
        std::memcpy(buf, self->password_.c_str(), self->password_.size() + 1);
        return true;
    }

    rnp_ffi_t ffi_ = nullptr;
    int log_ = -1;
    std::string password_;
    bool has_password_ = false;
    int asks_ = 0;
};

} // namespace outside::mix::pgp
