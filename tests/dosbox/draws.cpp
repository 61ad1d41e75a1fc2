// DRAWS.COM: the show's random source on DOS. For each seed given (hex, up to
// eight), DrawsPerSeed draws go to DRAWS.DAT, one 16-bit number each.
// Exit code 1 for a malformed or missing argument, 2 when the file could not be written.
#include <stdint.h>

#include "display/display.h"
#include "tests/dosbox/draws.h"
#include "tests/dosbox/helper.h"

namespace {
uint16_t Draws[DrawSeedsMax][DrawsPerSeed];
}

extern "C" uint8_t HelperMain() {
  CommandTail tail;
  ReadCommandTail(tail);
  uint8_t position = 0, digits, seeds = 0;
  uint32_t seed;
  while (NextHex(tail, position, seed, digits)) {
    if (digits > 8 || seeds == DrawSeedsMax) return 1;
    SeedRandom(seed);
    DrawSequence(draw, Draws[seeds++]);
  }
  if (seeds == 0) return 1;
  return WriteFile("DRAWS.DAT", Draws, static_cast<uint16_t>(seeds * sizeof Draws[0])) ? 0 : 2;
}
