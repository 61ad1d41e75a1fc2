// Blank the screen in the dark and give the artwork's three colours their start values.
#include "intro/intro.h"

void PreparePalette() {
  FillScreen(0x07, 0x20);
  CapturePalette();
  for (uint8_t i = 0; i < PaletteEntries; ++i) SavedPalette[i] = WorkPalette[i];
  FadeDown(0);
  for (uint8_t s = 0; s < CycleSlots; ++s) WorkPalette[CycleSlot[s]] = CycleColour[s];
  FadeUp(0);
}
