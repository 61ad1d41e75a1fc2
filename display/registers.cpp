// One register sequence or one BIOS call each; no state, no checks.
#include "display/display.h"
#include "platform/platform.h"
#include "platform/vga.h"

namespace {
using vga::DacDataPort;
using vga::DacReadIndexPort;
using vga::DacWriteIndexPort;
using vga::InputStatusPort;
using vga::VerticalRetraceBit;
}  // namespace

// Turns the display calls into port writes and BIOS calls. The DAC takes an index, then red, green
// and blue through one data port, so those accesses must stay together and in order. Positions and
// cursor shapes are converted here to what the BIOS expects.
void SetDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  PortOut(DacWriteIndexPort, index);
  PortOut(DacDataPort, red);
  PortOut(DacDataPort, green);
  PortOut(DacDataPort, blue);
}

void GetDacColour(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  PortOut(DacReadIndexPort, index);
  red = PortIn(DacDataPort);
  green = PortIn(DacDataPort);
  blue = PortIn(DacDataPort);
}

// Waits for a retrace to begin, then to end; called during one, it returns at the end of that same
// retrace.
void WaitRetrace() {
  while (!(PortIn(InputStatusPort) & VerticalRetraceBit)) {
  }
  while (PortIn(InputStatusPort) & VerticalRetraceBit) {
  }
}

void WaitTicks(uint16_t count) {
  // Widened before multiplying: 10000 ticks are 100000 microseconds, passed as high word 1 and low
  // word 34464.
  uint32_t microseconds = static_cast<uint32_t>(count) * 10;
  BiosWait(static_cast<uint16_t>(microseconds >> 16), static_cast<uint16_t>(microseconds));
}

bool KeyWaiting() { return BiosKeyWaiting(); }

void TakeKey() { BiosReadKey(); }

void SetBorderColour(uint8_t colour) { BiosSetBorderColour(colour); }

void SetCursorShape(uint8_t start, uint8_t end) {
  if (start == 0 && end == 0) {
    BiosSetCursorShape(vga::CursorOffBit, vga::CursorOffBit);
  } else {
    BiosSetCursorShape(start, end);
  }
}

void ShowCursor() { SetCursorShape(13, 14); }

void HideCursor() { SetCursorShape(0, 0); }

// The BIOS call takes row before column, both counted from 0.
void MoveCursor(uint8_t x, uint8_t y) { BiosSetCursorPosition(y - 1, x - 1); }
