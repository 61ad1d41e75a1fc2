// An 8-bit colour, as terminals and image files give them, and the VGA DAC's
// 6-bit levels (0..63) in 8 bits and back.
#pragma once
#include <stdint.h>

struct Rgb8 {
  uint8_t red, green, blue;
  bool operator==(const Rgb8&) const = default;
};

// A 6-bit DAC level as the nearest 8-bit one: 0 is 0, 63 is 255, 32 is 130.
constexpr uint8_t Level8(uint8_t level) { return static_cast<uint8_t>(((level & 0x3F) * 255 + 31) / 63); }

// An 8-bit level as the nearest 6-bit one; Level6(Level8(x)) == x.
constexpr uint8_t Level6(uint8_t value) { return static_cast<uint8_t>((value * 63 + 127) / 255); }
