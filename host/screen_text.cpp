/*
 * Fills one caller-owned 80x25 cell buffer from differing sources. Files and tmux captures are
 * printed on the text terminal, the first flowing and the second as a grid, while console dumps
 * are copied cell by cell. Failures return false with the reason in error.
 */
#include "host/screen_text.h"

#include <string.h>

#include "common/utf8.h"
#include "host/cp437.h"
#include "host/read_file.h"
#include "host/sauce.h"
#include "host/text_terminal.h"

void ClearScreenText(uint8_t cells[ScreenTextBytes]) {
  for (int i = 0; i < ScreenTextBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
}

bool ParseScreenText(std::string_view bytes, uint8_t cells[ScreenTextBytes], std::string& error,
                     const Rgb8* palette) {
  bytes = WithoutSauce(bytes);
  // Plain ASCII counts as UTF-8; a single invalid byte makes the whole input CP437.
  TextEncoding encoding = utf8::IsValid(bytes.data(), bytes.size()) ? TextEncoding::Utf8 : TextEncoding::Cp437;
  return PrintOnTextTerminal(bytes, encoding, TextLayout::Flowing, palette, cells, error);
}

bool LoadScreenFile(const std::string& path, uint8_t cells[ScreenTextBytes], std::string& error) {
  ClearScreenText(cells);
  std::string bytes;
  if (!ReadWholeFile(path, MaxScreenTextBytes, "a screen", bytes, error)) return false;
  std::string why;
  if (!ParseScreenText(bytes, cells, why)) {
    error = path + ": " + why;
    // The failed parse has already copied out what it printed, so blank the cells again.
    ClearScreenText(cells);
    return false;
  }
  return true;
}

bool ParseTmuxCapture(std::string_view bytes, uint8_t cells[ScreenTextBytes], std::string& error,
                      const Rgb8* palette) {
  return PrintOnTextTerminal(bytes, TextEncoding::Utf8, TextLayout::Grid, palette, cells, error);
}

bool ParseVcsa(std::string_view vcsa, std::string_view unicode, uint8_t cells[ScreenTextBytes],
               std::string& error) {
  ClearScreenText(cells);
  if (vcsa.size() < 4) {
    error = "console contents too short";
    return false;
  }
  size_t rows = static_cast<uint8_t>(vcsa[0]), columns = static_cast<uint8_t>(vcsa[1]);
  if (vcsa.size() < 4 + rows * columns * 2) {
    error = "console contents shorter than the console";
    return false;
  }
  // A Unicode dump that is too short is ignored whole, and the vcsa bytes serve as characters.
  bool have_unicode = unicode.size() >= rows * columns * 4;
  for (size_t r = 0; r < rows && r < ScreenRows; ++r) {
    for (size_t c = 0; c < columns && c < ScreenColumns; ++c) {
      // The source is indexed by the console's own width: with 132 columns, row 1 starts at i =
      // 132 but at cell 80.
      size_t i = r * columns + c;
      uint8_t character = static_cast<uint8_t>(vcsa[4 + i * 2]);
      // Drops bit 7, so 9Fh is stored as 1Fh.
      uint8_t attribute = static_cast<uint8_t>(vcsa[4 + i * 2 + 1]) & 0x7F;
      if (have_unicode) {
        uint32_t u;
        memcpy(&u, unicode.data() + i * 4, 4);
        int code = UnicodeToCp437(u);
        if (code >= 0) character = static_cast<uint8_t>(code);
      }
      uint8_t* cell = cells + (r * ScreenColumns + c) * 2;
      cell[0] = character;
      cell[1] = attribute;
    }
  }
  return true;
}
