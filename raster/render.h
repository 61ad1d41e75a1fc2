// A model frame as a VGA shows it: 720x400 dots of text inside the border.
#pragma once
#include <stdint.h>

#include <vector>

#include "host/rgb8.h"
#include "platform/model/machine.h"
#include "raster/font.h"

namespace raster {

constexpr int CellWidth = 9;
constexpr int CellHeight = GlyphHeight;
constexpr int TextWidth = ScreenColumns * CellWidth;  // 720
constexpr int TextHeight = ScreenRows * CellHeight;   // 400
constexpr int BorderSize = 16;               // overscan on every side
constexpr int PictureWidth = TextWidth + 2 * BorderSize;
constexpr int PictureHeight = TextHeight + 2 * BorderSize;
constexpr int BorderColour = 16;  // the colour index of the overscan
constexpr int PictureColours = 17;
// A VGA monitor spreads the 720x400 text over a 4:3 screen, so a dot shows
// this many times as wide as it is high.
constexpr double DotAspect = (4.0 / 3.0) / (static_cast<double>(TextWidth) / TextHeight);

// Every dot as one of 17 colours: the sixteen text colours and the border.
struct Picture {
  std::vector<uint8_t> dots = std::vector<uint8_t>(PictureWidth * PictureHeight);
  Rgb8 colours[PictureColours] = {};
  Rgb8 At(int x, int y) const { return colours[dots[y * PictureWidth + x]]; }
};

void Render(const model::Frame& frame, const Font& font, Picture& picture);
// Only the colours, for a frame whose text and cursor are those of the picture.
void Recolour(const model::Frame& frame, Picture& picture);

}  // namespace raster
