// The 64-entry palette buffer and the fades that drive the DAC from it.
#pragma once
#include <stdint.h>

struct DacColour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

constexpr uint8_t PaletteEntries = 64;

extern DacColour WorkPalette[PaletteEntries];

void CapturePalette();
void ShowScaledPalette(uint8_t level);
void FadeUp(uint16_t delay);
void FadeDown(uint16_t delay);
void FadeTowardColour(uint16_t delay, DacColour target);
void FadeTowardPalette(uint16_t delay);
