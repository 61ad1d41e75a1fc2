// What DRAWS.COM draws for each seed it is given, shared with the test on the host.
#pragma once
#include <stdint.h>

constexpr uint16_t DrawBounds[] = {10, 64, 65535, 3, 1, 1000, 80, 7};  // taken in turn
constexpr uint16_t DrawsPerSeed = 64;
constexpr uint8_t DrawSeedsMax = 8;

// The draws for a seed, as the show's random source gives them after SeedRandom.
template <typename Draw>
void DrawSequence(Draw draw, uint16_t* out) {
  for (uint16_t i = 0; i < DrawsPerSeed; ++i) out[i] = draw(DrawBounds[i % (sizeof DrawBounds / sizeof DrawBounds[0])]);
}
