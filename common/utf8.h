// The one UTF-8 decoder: strict (no overlong forms, surrogates or code points
// past U+10FFFF), constexpr and freestanding, so that the artwork can be
// decoded while DRIP.COM is compiled and the host's parsers share its rules.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace utf8 {

enum class Status : uint8_t {
  Ok,
  Invalid,    // not UTF-8: `length` bytes (at least one) make up the bad part
  Truncated,  // the bytes end inside a character: `length` is all there is
};

struct Decoded {
  char32_t character;  // U+FFFD unless Ok
  size_t length;       // bytes used
  Status status;
};

constexpr char32_t Replacement = 0xFFFD;

// Decodes the character at the start of bytes[0, size). A bad sequence is cut
// where it first goes wrong, so that what follows is read afresh.
template <typename Byte>
constexpr Decoded Decode(const Byte* bytes, size_t size) {
  if (size == 0) return {Replacement, 0, Status::Truncated};
  const uint8_t lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {lead, 1, Status::Ok};
  size_t length = 0;
  char32_t c = 0;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range, narrower after some leads
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // shorter forms exist
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // shorter forms exist
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {Replacement, 1, Status::Invalid};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= size) return {Replacement, i, Status::Truncated};
    const uint8_t next = static_cast<uint8_t>(bytes[i]);
    if (next < low || next > high) return {Replacement, i, Status::Invalid};
    low = 0x80, high = 0xBF;
    c = c << 6 | (next & 0x3F);
  }
  return {c, length, Status::Ok};
}

// Writes the UTF-8 form of a character (U+10FFFF at most) into `out`; returns
// its length, 1 to 4.
constexpr size_t Encode(char32_t c, char (&out)[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  size_t length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  constexpr uint8_t Lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = length - 1; i > 0; --i, c >>= 6) out[i] = static_cast<char>(0x80 | (c & 0x3F));
  out[0] = static_cast<char>(Lead[length] | c);
  return length;
}

// True when all of bytes[0, size) is UTF-8.
template <typename Byte>
constexpr bool IsValid(const Byte* bytes, size_t size) {
  for (size_t at = 0; at < size;) {
    Decoded d = Decode(bytes + at, size - at);
    if (d.status != Status::Ok) return false;
    at += d.length;
  }
  return true;
}

}  // namespace utf8
