/*
 * Turns the character cells of a frame into UTF-8 text, either the whole screen with colour
 * escapes or a single row without them. Both walk two-byte cells, the character code first and its
 * attribute second.
 */
#include "tests/support/screen.h"

#include <stdint.h>

#include "display/display.h"
#include "host/cp437.h"
#include "host/rgb8.h"

namespace {

void AppendColour(std::string& out, int plane, const model::Rgb& c) {
  out += ";" + std::to_string(plane) + ";2;" + std::to_string(Level8(c.red)) + ";" +
         std::to_string(Level8(c.green)) + ";" + std::to_string(Level8(c.blue));
}

}  // namespace

std::string RenderAnsi(const model::Frame& frame) {
  std::string out;
  for (int row = 0; row < ScreenRows; ++row) {
    int last = -1;  // attribute of the previous cell; escapes only where it changes
    for (int column = 0; column < ScreenColumns; ++column) {
      const uint8_t* cell = frame.text + (row * ScreenColumns + column) * 2;
      // Bit 7 is blink, not intensity, so the ground has eight colours.
      int attribute = cell[1] & 0x7F;
      // Attribute 0x1E, for example, selects colour 14 for the character and colour 1 for the
      // ground.
      if (attribute != last) {
        out += "\x1b[0";
        AppendColour(out, 38, frame.colours[attribute & 0x0F]);
        AppendColour(out, 48, frame.colours[attribute >> 4]);
        out += "m";
        last = attribute;
      }
      AppendUtf8(out, Cp437ToUnicode(cell[0]));
    }
    // Resetting before the newline keeps the ground colour from running into the next line.
    out += "\x1b[0m\n";
  }
  return out;
}

// The row is not checked, so it must lie within 0 to ScreenRows - 1.
std::string ScreenRow(const model::Frame& frame, int row) {
  std::string out;
  for (int column = 0; column < ScreenColumns; ++column)
    AppendUtf8(out, Cp437ToUnicode(frame.text[(row * ScreenColumns + column) * 2]));
  return out;
}
