/*
 * Decides by fixed ranges how many cells a character takes, and by lookup which glyph fills them;
 * the terminal skips zero-width characters before asking for a glyph, because CellGlyph would
 * return one for them too.
 */
#include "host/text_width.h"

#include "host/cp437.h"

bool IsWide(char32_t c) {
  // U+303F is a half-width filler inside a wide range, so it keeps one cell.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsZeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x20D0 && c <= 0x20FF) || c == 0xFEFF;
}

namespace {

// Characters CP437 lacks that text often holds, shown by their nearest glyph.
int FallbackGlyph(char32_t c) {
  switch (c) {
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: return '\'';
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: return '"';
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return '-';
    case 0x2026: return '.';
    case 0x00D7: return 'x';
    case 0x256D: return 0xDA;  // rounded corners as square ones
    case 0x256E: return 0xBF;
    case 0x256F: return 0xD9;
    case 0x2570: return 0xC0;
    case 0x2022: return 0x07;
    default: return '?';
  }
}


}  // namespace

uint8_t CellGlyph(char32_t c) {
  int code = UnicodeToCp437(c);
  // A negative code means CP437 lacks the character: U+2026 then shows as a single '.', which
  // keeps it one cell wide.
  return static_cast<uint8_t>(code < 0 ? FallbackGlyph(c) : code);
}
