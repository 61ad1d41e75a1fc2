// The show: its phases in order, the state they share and their constant data.
#pragma once
#include <stdint.h>

#include "display/display.h"
#include "display/palette.h"

// Runs the whole show and ends the program with exit code 0.
[[noreturn]] void RunIntro();

// The phases, in the order RunShowWith calls them. The opening hides the
// cursor, seeds the random source from the time of day, then melts, prepares
// the palette and slides the artwork in.
void RunOpening();
void RunMelt();
void PreparePalette();
void RunSlideIn();
void RunColourCycle();
[[noreturn]] void RunClosing();

// The whole show with its colour cycling and closing given: RunIntro gives
// the show's own, the host's gentle show its gentler ones. Template arguments,
// so that DRIP.COM's calls stay direct.
template <void (*ColourCycle)(), void (*Closing)()>
[[noreturn]] void RunShowWith() {
  RunOpening();
  ColourCycle();
  Closing();
  __builtin_unreachable();
}

// Zeroes every variable of the show, as at program start (the host runs many shows).
void ResetShowState();

extern DacColour SavedPalette[PaletteEntries];

// Melt.
constexpr uint8_t MeltFrames = 45;
extern int8_t DripRow[ScreenColumns];

// Artwork: two blocks of 20 rows x 38 cells that meet in the middle.
constexpr uint8_t ArtRows = 20;
constexpr uint8_t ArtColumns = 38;
struct ArtBlock {
  TextCell cells[ArtRows][ArtColumns];
};
extern const ArtBlock LeftArt;
extern const ArtBlock RightArt;
constexpr uint8_t SlideFrames = 23;

// Colour cycling, slots 1..3 stored at indices 0..2.
constexpr uint8_t CycleSlots = 3;
struct CycleDelta {
  int8_t red;
  int8_t green;
  int8_t blue;
};
extern const uint8_t CycleSlot[CycleSlots];
extern const DacColour CycleLow[CycleSlots];
extern const DacColour CycleHigh[CycleSlots];
extern const CycleDelta CycleStart[CycleSlots];
extern const DacColour CycleColour[CycleSlots];  // what PreparePalette puts in each slot
extern CycleDelta CycleStep[CycleSlots];

// One frame's step of the three cycled entries, written to the DAC.
void StepCycleSlots();

// One frame's strobe, drawn from the random source in the show's order: the
// background's red, green and blue, handed to `background(red, green, blue)`,
// then the DAC entry the border shows, handed to `border(entry)`.
template <class Background, class Border>
void DrawStrobe(Background background, Border border) {
  uint8_t red = static_cast<uint8_t>(draw(64));
  uint8_t green = static_cast<uint8_t>(draw(64));
  uint8_t blue = static_cast<uint8_t>(draw(64));
  background(red, green, blue);
  border(static_cast<uint8_t>(draw(64)));
}

// The colour cycling, one frame a retrace until a keystroke waits: each frame
// steps the artwork's colours, then `show_strobe` draws the frame's strobe
// (DrawStrobe) and shows it.
template <class ShowStrobe>
void CycleUntilKey(ShowStrobe show_strobe) {
  for (uint8_t s = 0; s < CycleSlots; ++s) CycleStep[s] = CycleStart[s];
  do {
    StepCycleSlots();
    show_strobe();
    WaitRetrace();
  } while (!KeyWaiting());
}

// The closing flashes to the user's light red.
constexpr uint8_t FlashEntry = 60;

// The closing after its fades: credits, cleared rows, cursor, exit.
[[noreturn]] void HandBackScreen();

// The closing with its two fades given: `flash(colour)` takes every entry to
// that colour, `fade_back()` from there to WorkPalette, the user's palette again.
template <class Flash, class FadeBack>
[[noreturn]] void CloseWith(Flash flash, FadeBack fade_back) {
  if (KeyWaiting()) TakeKey();
  flash(SavedPalette[FlashEntry]);
  SetBorderColour(0);
  for (uint8_t i = 0; i < PaletteEntries; ++i) WorkPalette[i] = SavedPalette[i];
  fade_back();
  HandBackScreen();
}

// Closing credits, length-prefixed.
extern const uint8_t CreditLine1[];
extern const uint8_t CreditLine2[];
