// The one 32-bit xorshift generator: the same draws on every machine for a
// seed. The show's random source (display/random.cpp) is one; the
// screensaver keeps another for its cycling times, so that its draws never
// take from the show's.
#pragma once
#include <stdint.h>

namespace xorshift {

class Generator {
 public:
  // Scrambles the seed so nearby times of day give unrelated sequences; never zero.
  void Seed(uint32_t seed) {
    uint32_t x = seed + 0x9E3779B9u;
    x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
    x = (x ^ (x >> 13)) * 0xC2B2AE35u;
    x ^= x >> 16;
    state_ = x ? x : 0x6D2B79F5u;
  }

  // A uniform draw in 0..n-1: the short top range that would make low values
  // more likely is drawn again.
  uint16_t Draw(uint16_t n) {
    uint32_t bound = n;
    uint32_t threshold = (0u - bound) % bound;
    uint32_t r;
    do {
      r = Next();
    } while (r < threshold);
    return static_cast<uint16_t>(r % bound);
  }

  // Unseeded, as at program start.
  void Reset() { state_ = 0; }

 private:
  uint32_t Next() {
    uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return x;
  }

  uint32_t state_ = 0;
};

}  // namespace xorshift
