// The show's random source.
#include "common/xorshift.h"
#include "display/display.h"

namespace {
xorshift::Generator Random;
}

void SeedRandom(uint32_t seed) { Random.Seed(seed); }

// Needs SeedRandom first, as an unseeded generator yields only zeros; n must not be 0.
uint16_t draw(uint16_t n) { return Random.Draw(n); }

void ResetRandomState() { Random.Reset(); }
