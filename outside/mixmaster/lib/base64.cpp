// Base64 (RFC 4648 §4) for armour bodies: encode in place, decode line by line.
#include "mixlib.h"
#include "internal.h"

#include <string>

namespace outside::mix {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A Base64 line: alphabet characters, at most two '=' at the end only, then
// optional trailing blanks. An armour checksum line ("=XXXX") is not one.
bool IsBase64Line(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  size_t data = 0;
  while (data < line.size() && Value(static_cast<unsigned char>(line[data])) >= 0) ++data;
  if (data == 0) return false;
  const size_t pad = line.size() - data;
  if (pad > 2) return false;
  for (size_t i = data; i < line.size(); ++i)
    if (line[i] != '=') return false;
  return true;
}

}  // namespace
}  // namespace outside::mix

using namespace outside::mix;

extern "C" {

int encode(BUFFER *b, int width) {
  if (b == nullptr || width < 0) return -1;
  const auto in = View(b);
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4 + (width > 0 ? in.size() / static_cast<size_t>(width) + 2 : 0));
  int column = 0;
  auto put = [&](char c) {
    out.push_back(c);
    if (width > 0 && ++column == width) {
      out.push_back('\n');
      column = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    put(kAlphabet[v >> 18 & 63]);
    put(kAlphabet[v >> 12 & 63]);
    put(kAlphabet[v >> 6 & 63]);
    put(kAlphabet[v & 63]);
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    put(kAlphabet[v >> 18 & 63]);
    put(kAlphabet[v >> 12 & 63]);
    put(i + 1 < in.size() ? kAlphabet[v >> 6 & 63] : '=');
    put('=');
  }
  if (width > 0 && column > 0) out.push_back('\n');
  const bool ok = Assign(b, out.data(), out.size());
  if (b->sensitive) WipeString(out);
  return ok ? 0 : -1;
}

int decode(BUFFER *in, BUFFER *out) {
  if (in == nullptr || out == nullptr || in == out) return -1;
  const auto all = View(in);
  size_t pos = in->ptr < 0 ? 0 : static_cast<size_t>(in->ptr);
  if (pos > all.size()) pos = all.size();
  std::string bytes;
  unsigned acc = 0;
  int bits = 0;
  while (pos < all.size()) {
    const size_t lf = all.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? all.size() : lf;
    std::string_view line = all.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsBase64Line(line)) break;
    for (const char c : line) {
      const int v = Value(static_cast<unsigned char>(c));
      if (v < 0) {
        // Padding ends a group; the bits left over belong to nothing.
        if (c == '=') acc = 0, bits = 0;
        continue;
      }
      acc = (acc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes.push_back(static_cast<char>(acc >> bits & 0xFF));
      }
    }
    pos = lf == std::string_view::npos ? all.size() : lf + 1;
  }
  in->ptr = static_cast<int32_t>(pos);
  const bool ok = Assign(out, bytes.data(), bytes.size());
  if (in->sensitive || out->sensitive) WipeString(bytes);
  return ok ? 0 : -1;
}

}  // extern "C"
