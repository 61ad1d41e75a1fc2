// The show: its phases in order, the state they share and their constant data.
#pragma once
#include <stdint.h>

#include "display/display.h"
#include "display/palette.h"

// Runs the whole show and ends the program with exit code 0.
[[noreturn]] void RunIntro();

// The phases, in the order RunIntro calls them.
void RunMelt();
void PreparePalette();
void RunSlideIn();
void RunColourCycle();
[[noreturn]] void RunClosing();

// Pieces of the phases that the host's gentle show shares with them.
void StepCycleSlots();          // one frame's step of the three cycled entries, written to the DAC
[[noreturn]] void HandBackScreen();  // the closing after its fades: credits, cleared rows, cursor, exit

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

// Closing credits, length-prefixed.
extern const uint8_t CreditLine1[];
extern const uint8_t CreditLine2[];
