// Direct text output: the writer never clips, so text runs on in the buffer.
#include "display/display.h"
#include "platform/platform.h"

namespace {
// Writes character and attribute bytes straight into text memory, two per cell, at offsets from
// 1-based positions: column 3 of row 1 is offset 4. Position 0 is not valid input.
uint16_t CellOffset(uint16_t x, uint16_t y) { return (y - 1) * RowBytes + (x - 1) * 2; }
}  // namespace

void PutText(uint16_t x, uint16_t y, uint8_t attribute, const uint8_t* text) {
  uint16_t offset = CellOffset(x, y);
  // A 16-bit counter, since a byte could never exceed a length of 255 and the loop would not end.
  for (uint16_t i = 1; i <= text[0]; ++i) {
    TextPoke(offset, text[i]);
    TextPoke(offset + 1, attribute);
    offset += 2;
  }
}

void FillScreen(uint8_t attribute, uint8_t character) {
  for (uint16_t offset = 0; offset < ScreenRows * RowBytes; offset += 2) {
    TextPoke(offset, character);
    TextPoke(offset + 1, attribute);
  }
}

void FillAttributes(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute) {
  for (uint16_t y = y1; y <= y2; ++y) {
    for (uint16_t x = x1; x <= x2; ++x) TextPoke(CellOffset(x, y) + 1, attribute);
  }
}
