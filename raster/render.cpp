/*
 * Turns a text frame into a picture of colour indices plus a palette for them. Render sets the
 * palette through Recolour, fills the border, then walks the text scan line by scan line, writing
 * nine dots a cell. Dots hold indices rather than colours, so Recolour alone can change the look
 * of a picture already drawn.
 */
#include "raster/render.h"

#include <string.h>

namespace raster {

namespace {

Rgb8 Convert(const model::Rgb& c) { return Rgb8{Level8(c.red), Level8(c.green), Level8(c.blue)}; }

// The line-drawing range, whose ninth dot repeats the eighth so lines join.
bool Joins(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

}  // namespace

void Recolour(const model::Frame& frame, Picture& picture) {
  for (int c = 0; c < 16; ++c) picture.colours[c] = Convert(frame.colours[c]);
  picture.colours[BorderColour] = Convert(frame.border);
}

void Render(const model::Frame& frame, const Font& font, Picture& picture) {
  Recolour(frame, picture);

  uint8_t* dots = picture.dots.data();
  memset(dots, BorderColour, BorderSize * PictureWidth);
  memset(dots + (BorderSize + TextHeight) * PictureWidth, BorderColour, BorderSize * PictureWidth);
  for (int row = 0; row < ScreenRows; ++row) {
    for (int line = 0; line < CellHeight; ++line) {
      uint8_t* out = dots + (BorderSize + row * CellHeight + line) * PictureWidth;
      memset(out, BorderColour, BorderSize);
      memset(out + BorderSize + TextWidth, BorderColour, BorderSize);
      out += BorderSize;
      const uint8_t* cell = frame.text + row * RowBytes;
      for (int column = 0; column < ScreenColumns; ++column, cell += 2, out += CellWidth) {
        uint8_t character = cell[0];
        // Attribute 0x9E gives foreground 14 and background 1.
        uint8_t foreground = cell[1] & 0x0F;
        uint8_t background = (cell[1] >> 4) & 0x07;  // bit 7 blinks, it does not brighten
        unsigned bits = font.glyphs[character][line];
        bool cursor = frame.cursor_visible && row == frame.cursor_row && column == frame.cursor_column &&
                      line >= frame.cursor_start && line <= frame.cursor_end;
        if (cursor) bits = 0xFF;
        // Widens the eight dots to nine, bit 8 leftmost: 0xFF becomes 0x1FF in a joining character
        // or the cursor, but 0x1FE elsewhere, which leaves a background gap on the right.
        bits = bits << 1 | ((Joins(character) || cursor) ? bits & 1 : 0);
        for (int dot = 0; dot < CellWidth; ++dot) out[dot] = (bits >> (8 - dot)) & 1 ? foreground : background;
      }
    }
  }
}

}  // namespace raster
