// The artwork's three colours shuttle between their bounds while background and
// border strobe, one frame per retrace, until a keystroke waits.
#include "intro/intro.h"

CycleDelta CycleStep[CycleSlots];

namespace {
// A channel at either bound turns once; the step then wraps like the byte it is.
void StepChannel(uint8_t& value, int8_t& step, uint8_t low, uint8_t high) {
  if (value == low || value == high) step = static_cast<int8_t>(-step);
  value = static_cast<uint8_t>(value + step);
}

void StepSlot(uint8_t s) {
  DacColour& e = WorkPalette[CycleSlot[s]];
  CycleDelta& step = CycleStep[s];
  StepChannel(e.red, step.red, CycleLow[s].red, CycleHigh[s].red);
  StepChannel(e.green, step.green, CycleLow[s].green, CycleHigh[s].green);
  StepChannel(e.blue, step.blue, CycleLow[s].blue, CycleHigh[s].blue);
  SetDacColour(CycleSlot[s], e.red, e.green, e.blue);
}

void Strobe() {
  DrawStrobe([](uint8_t red, uint8_t green, uint8_t blue) { SetDacColour(0, red, green, blue); },
             [](uint8_t entry) { SetBorderColour(entry); });
}
}  // namespace

void StepCycleSlots() {
  for (uint8_t s = 0; s < CycleSlots; ++s) StepSlot(s);
}

// Handing CycleUntilKey Strobe itself, a function pointer, changes DRIP.COM at
// -Os; the lambda leaves its code as it was.
void RunColourCycle() {
  CycleUntilKey([] { Strobe(); });
}
