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
  uint8_t red = static_cast<uint8_t>(draw(64));
  uint8_t green = static_cast<uint8_t>(draw(64));
  uint8_t blue = static_cast<uint8_t>(draw(64));
  SetDacColour(0, red, green, blue);
  SetBorderColour(static_cast<uint8_t>(draw(64)));
}
}  // namespace

void StepCycleSlots() {
  for (uint8_t s = 0; s < CycleSlots; ++s) StepSlot(s);
}

void RunColourCycle() {
  for (uint8_t s = 0; s < CycleSlots; ++s) CycleStep[s] = CycleStart[s];
  do {
    StepCycleSlots();
    Strobe();
    WaitRetrace();
  } while (!KeyWaiting());
}
