// One register sequence or one BIOS call each; no state, no checks.
#include "display/display.h"
#include "platform/platform.h"

namespace {
constexpr uint16_t DacReadIndex = 0x3C7;
constexpr uint16_t DacWriteIndex = 0x3C8;
constexpr uint16_t DacData = 0x3C9;
constexpr uint16_t InputStatus = 0x3DA;
constexpr uint8_t RetraceBit = 0x08;
constexpr uint8_t CursorHidden = 0x20;
}  // namespace

void SetDacColour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  PortOut(DacWriteIndex, index);
  PortOut(DacData, red);
  PortOut(DacData, green);
  PortOut(DacData, blue);
}

void GetDacColour(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  PortOut(DacReadIndex, index);
  red = PortIn(DacData);
  green = PortIn(DacData);
  blue = PortIn(DacData);
}

void WaitRetrace() {
  while (!(PortIn(InputStatus) & RetraceBit)) {
  }
  while (PortIn(InputStatus) & RetraceBit) {
  }
}

void WaitTicks(uint16_t count) {
  uint32_t microseconds = static_cast<uint32_t>(count) * 10;
  BiosWait(static_cast<uint16_t>(microseconds >> 16), static_cast<uint16_t>(microseconds));
}

bool KeyWaiting() { return BiosKeyWaiting(); }

void TakeKey() { BiosReadKey(); }

void SetBorderColour(uint8_t colour) { BiosSetBorderColour(colour); }

void SetCursorShape(uint8_t start, uint8_t end) {
  if (start == 0 && end == 0) {
    BiosSetCursorShape(CursorHidden, CursorHidden);
  } else {
    BiosSetCursorShape(start, end);
  }
}

void ShowCursor() { SetCursorShape(13, 14); }

void HideCursor() { SetCursorShape(0, 0); }

void MoveCursor(uint8_t x, uint8_t y) { BiosSetCursorPosition(y - 1, x - 1); }
