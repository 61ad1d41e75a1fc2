// The show: one straight pass through the phases, then exit from the closing.
#include "intro/intro.h"
#include "platform/platform.h"

DacColour SavedPalette[PaletteEntries];

void RunIntro() { RunShowWith<RunColourCycle, RunClosing>(); }

void RunOpening() {
  HideCursor();
  SeedRandom(TimeOfDay());
  RunMelt();
  PreparePalette();
  RunSlideIn();
}

void ResetShowState() {
  __builtin_memset(WorkPalette, 0, sizeof WorkPalette);
  __builtin_memset(SavedPalette, 0, sizeof SavedPalette);
  __builtin_memset(DripRow, 0, sizeof DripRow);
  __builtin_memset(CycleStep, 0, sizeof CycleStep);
  ResetRandomState();
}
