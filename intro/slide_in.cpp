// The left half slides down from the top while the right half rises from the bottom.
#include "intro/intro.h"
#include "platform/platform.h"

namespace {
// The halves stand side by side, meeting in the middle of the screen.
constexpr uint8_t LeftColumn = 2;
constexpr uint8_t RightColumn = LeftColumn + ArtColumns;
// The right half's top row enters at the bottom of the screen.
constexpr int16_t BottomRow = ScreenRows - 1;
static_assert(RightColumn == ScreenColumns / 2, "the halves meet in the middle of the screen");
// After the last frame the left half's top row and the right half's stand level.
static_assert(SlideFrames - 1 - ArtRows == BottomRow - (SlideFrames - 1), "the halves end level");

void CopyArtRow(const ArtBlock& block, uint8_t art_row, int16_t screen_row, uint8_t column) {
  TextCopy(screen_row * RowBytes + column * 2, block.cells[art_row], sizeof block.cells[art_row]);
}

void ZeroRows(int16_t first_row, int16_t count) {
  TextFill(first_row * RowBytes, 0, count * RowBytes);
}

// Step i of a frame past the art's last row wipes one more of the rows the
// half has moved off.
constexpr int16_t RowsMovedOff(uint8_t i) { return i - (ArtRows - 1); }

// Frame j shows the bottom j rows of the left half at the top of the screen.
void DrawLeftHalf(uint8_t j) {
  for (uint8_t i = 0; i < j; ++i) {
    if (i > ArtRows) {
      ZeroRows(0, RowsMovedOff(i));
    } else if (i < ArtRows) {
      CopyArtRow(LeftArt, ArtRows - 1 - i, j - 1 - i, LeftColumn);
    }
  }
}

// Frame j shows the right half's top row j rows above the bottom one.
void DrawRightHalf(uint8_t j) {
  for (uint8_t i = 0; i <= j; ++i) {
    if (i > ArtRows - 1) {
      ZeroRows(BottomRow + ArtRows - j, RowsMovedOff(i));
    } else {
      CopyArtRow(RightArt, i, BottomRow - j + i, RightColumn);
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
