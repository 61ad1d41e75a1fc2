// Every column drips down from above the screen, leaving a trail that ends in black.
#include "intro/intro.h"
#include "platform/platform.h"

int8_t DripRow[ScreenColumns];

namespace {
struct Trail {
  uint8_t lag;  // rows above the head
  uint8_t attribute;
};
constexpr Trail DripTrail[] = {{0, 0x0E}, {1, 0x0C}, {2, 0x04}, {5, 0x08}, {9, 0x00}};

void PaintColumn(uint8_t column, int16_t head) {
  for (const Trail& t : DripTrail) {
    int16_t row = head - t.lag;
    if (row >= 0 && row < ScreenRows) TextPoke(row * RowBytes + column * 2 + 1, t.attribute);
  }
}
}  // namespace

void RunMelt() {
  for (uint8_t c = 0; c < ScreenColumns; ++c) DripRow[c] = static_cast<int8_t>(-(draw(10) + 1));
  for (uint8_t frame = 1; frame <= MeltFrames; ++frame) {
    for (uint8_t c = 0; c < ScreenColumns; ++c) {
      int16_t head = ++DripRow[c];
      if (head >= 0) PaintColumn(c, head);
    }
    WaitTicks(750);
  }
}
