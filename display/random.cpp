// A 32-bit xorshift generator: the same draws on every machine for a seed.
#include "display/display.h"

namespace {
uint32_t RandomState;
}

void SeedRandom(uint32_t seed) {
  // Scramble the seed so nearby times of day give unrelated sequences; never zero.
  uint32_t x = seed + 0x9E3779B9u;
  x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
  x = (x ^ (x >> 13)) * 0xC2B2AE35u;
  x ^= x >> 16;
  RandomState = x ? x : 0x6D2B79F5u;
}

namespace {
uint32_t NextRandom() {
  uint32_t x = RandomState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  RandomState = x;
  return x;
}
}  // namespace

uint16_t draw(uint16_t n) {
  // Reject the short top range that would make low values more likely.
  uint32_t bound = n;
  uint32_t threshold = (0u - bound) % bound;
  uint32_t r;
  do {
    r = NextRandom();
  } while (r < threshold);
  return static_cast<uint16_t>(r % bound);
}

void ResetRandomState() { RandomState = 0; }
