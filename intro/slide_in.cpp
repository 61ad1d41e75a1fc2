// The left half slides down from the top while the right half rises from the bottom.
#include "intro/intro.h"
#include "platform/platform.h"

namespace {
constexpr uint8_t LeftColumn = 2;
constexpr uint8_t RightColumn = 40;

void CopyArtRow(const ArtBlock& block, uint8_t art_row, int16_t screen_row, uint8_t column) {
  TextCopy(screen_row * RowBytes + column * 2, block.cells[art_row], sizeof block.cells[art_row]);
}

void ZeroRows(int16_t first_row, int16_t count) {
  TextFill(first_row * RowBytes, 0, count * RowBytes);
}

void DrawLeftHalf(uint8_t j) {
  for (uint8_t i = 0; i < j; ++i) {
    if (i > ArtRows) {
      ZeroRows(0, i - 19);
    } else if (i < ArtRows) {
      CopyArtRow(LeftArt, ArtRows - 1 - i, j - 1 - i, LeftColumn);
    }
  }
}

void DrawRightHalf(uint8_t j) {
  for (uint8_t i = 0; i <= j; ++i) {
    if (i > ArtRows - 1) {
      ZeroRows(44 - j, i - 19);
    } else {
      CopyArtRow(RightArt, i, 24 - j + i, RightColumn);
    }
  }
}
}  // namespace

void RunSlideIn() {
  for (uint8_t j = 0; j < SlideFrames; ++j) {
    DrawLeftHalf(j);
    DrawRightHalf(j);
    WaitRetrace();
  }
}
