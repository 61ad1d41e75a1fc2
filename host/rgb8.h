// An 8-bit colour, as terminals and image files give them, and the VGA DAC's
// 6-bit levels (0..63) in 8 bits and back.
#pragma once
#include <stdint.h>

struct Rgb8 {
  uint8_t red, green, blue;
  bool operator==(const Rgb8&) const = default;
};

// A level on a scale of 0..from_max as the nearest on 0..to_max, a half
// rounding up; from_max * to_max must fit in 32 bits.
constexpr unsigned ScaleLevel(unsigned level, unsigned from_max, unsigned to_max) {
  return (level * to_max + from_max / 2) / from_max;
}

// A 6-bit DAC level as the nearest 8-bit one: 0 is 0, 63 is 255, 32 is 130.
constexpr uint8_t Level8(uint8_t level) { return static_cast<uint8_t>(ScaleLevel(level & 0x3F, 63, 255)); }

// An 8-bit level as the nearest 6-bit one; Level6(Level8(x)) == x.
constexpr uint8_t Level6(uint8_t value) { return static_cast<uint8_t>(ScaleLevel(value, 255, 63)); }
