// The palette buffer and its fades; none waits for the retrace.
#include "display/palette.h"

#include "display/display.h"

// Drives the DAC through fades built around one shared buffer, which they read but never change.
// The buffer must hold the wanted colours first, from CapturePalette or another writer. Three
// fades compute each DAC value from it, while FadeTowardPalette uses it as the goal and reads the
// current colours back from the DAC.
DacColour WorkPalette[PaletteEntries];

namespace {
uint8_t Scaled(uint8_t level, uint8_t channel) { return static_cast<uint8_t>(level * channel / 63); }

uint8_t Toward(uint8_t current, uint8_t target) {
  if (target < current) return current - 1;
  if (target > current) return current + 1;
  return current;
}

// The sum is 16 bits wide so it cannot wrap before the comparison. With target 63, stored 10 at
// step 5 gives 15; a stored value already above the target becomes the target at step 0.
uint8_t Capped(uint8_t stored, uint8_t step, uint8_t target) {
  uint16_t raised = stored + step;
  return raised < target ? static_cast<uint8_t>(raised) : target;
}
}  // namespace

void CapturePalette() {
  for (uint8_t i = 0; i < PaletteEntries; ++i) {
    DacColour& c = WorkPalette[i];
    GetDacColour(i, c.red, c.green, c.blue);
  }
}

void ShowScaledPalette(uint8_t level) {
  for (uint8_t i = 0; i < PaletteEntries; ++i) {
    const DacColour& c = WorkPalette[i];
    SetDacColour(i, Scaled(level, c.red), Scaled(level, c.green), Scaled(level, c.blue));
  }
}

void FadeUp(uint16_t delay) {
  for (uint8_t level = 0; level <= 63; ++level) {
    ShowScaledPalette(level);
    WaitTicks(delay);
  }
}

void FadeDown(uint16_t delay) {
  // Signed, because the loop ends when level reaches -1; an unsigned level would never fail the
  // test.
  for (int8_t level = 63; level >= 0; --level) {
    ShowScaledPalette(static_cast<uint8_t>(level));
    WaitTicks(delay);
  }
}

void FadeTowardColour(uint16_t delay, DacColour target) {
  for (uint8_t step = 0; step <= 63; ++step) {
    for (uint8_t i = 0; i < PaletteEntries; ++i) {
      const DacColour& c = WorkPalette[i];
      SetDacColour(i, Capped(c.red, step, target.red), Capped(c.green, step, target.green),
                   Capped(c.blue, step, target.blue));
    }
    if (delay != 0) WaitTicks(delay);
  }
}

void FadeTowardPalette(uint16_t delay) {
  // Channels move one level per pass, so 0 to 63 takes 63 passes, within the limit of 64.
  for (uint8_t pass = 1; pass <= 64; ++pass) {
    bool done = true;
    for (uint8_t i = 0; i < PaletteEntries; ++i) {
      const DacColour& want = WorkPalette[i];
      uint8_t red, green, blue;
      GetDacColour(i, red, green, blue);
      red = Toward(red, want.red);
      green = Toward(green, want.green);
      blue = Toward(blue, want.blue);
      SetDacColour(i, red, green, blue);
      done = done && red == want.red && green == want.green && blue == want.blue;
    }
    WaitTicks(delay);
    if (done) return;
  }
}
