// The drawing rules the artwork keeps: intro/art.cpp checks its blocks with
// them while the show is built, tests/art checks them on broken blocks.
#pragma once
#include <stdint.h>

#include "intro/intro.h"

constexpr uint8_t ArtTagRow = 8;         // a three-letter tag in brown on red
constexpr uint8_t ArtTagLetters = 3;
constexpr uint8_t ArtSignatureRow = 18;  // one word in red across both blocks

enum class ArtRule : uint8_t {
  None,
  StrayText,       // letters outside the tag and signature rows
  TextColour,      // a tag letter not brown on red, a signature letter not red
  StrayGlyph,      // a character outside the block-drawing set
  GlyphColour,     // a drawn cell in a colour the picture does not use
  SpaceColour,     // a blank neither in the ground's colour nor the picture's
  TagLength,       // the tag row does not hold three letters
  TagApart,        // the tag's letters do not stand together
  SignatureWords,  // the signature row does not read as one word
};

// The first broken rule and where; column -1 for a rule over a whole row.
struct ArtFault {
  ArtRule rule;
  bool right_block;
  int8_t row;
  int8_t column;
};

namespace art_rules {

constexpr bool IsDrawing(uint8_t c) {
  return c == 0xDB || c == 0xDC || c == 0xDD || c == 0xDE || c == 0xDF || c == 0xFE || c == 0xB0 ||
         c == 0xB1 || c == 0xB2;
}
constexpr bool IsText(uint8_t c) { return c > 0x20 && c < 0x7F; }
// Red, brown on red, yellow on red, yellow on brown; light green on brown
// (the glint) only in the right block.
constexpr bool IsPictureAttribute(uint8_t a, bool right) {
  return a == 0x04 || a == 0x46 || a == 0x4E || a == 0x6E || (right && a == 0x6A);
}

constexpr ArtRule CellFault(TextCell cell, int row, bool right) {
  const uint8_t c = cell.character, a = cell.attribute;
  if (IsText(c)) {
    if (row == ArtTagRow) return a == 0x46 ? ArtRule::None : ArtRule::TextColour;
    if (row == ArtSignatureRow) return a == 0x04 ? ArtRule::None : ArtRule::TextColour;
    return ArtRule::StrayText;
  }
  if (c == 0x20) return a == 0x0F || IsPictureAttribute(a, right) ? ArtRule::None : ArtRule::SpaceColour;
  if (!IsDrawing(c)) return ArtRule::StrayGlyph;
  return IsPictureAttribute(a, right) ? ArtRule::None : ArtRule::GlyphColour;
}

constexpr ArtRule TagFault(const TextCell (&row)[ArtColumns]) {
  int letters = 0, first = -1, last = -1;
  for (int c = 0; c < ArtColumns; ++c) {
    if (!IsText(row[c].character)) continue;
    ++letters;
    if (first < 0) first = c;
    last = c;
  }
  if (letters != ArtTagLetters) return ArtRule::TagLength;
  return last - first == ArtTagLetters - 1 ? ArtRule::None : ArtRule::TagApart;
}

constexpr ArtFault BlockFault(const ArtBlock& block, bool right) {
  for (int r = 0; r < ArtRows; ++r) {
    for (int c = 0; c < ArtColumns; ++c) {
      const ArtRule rule = CellFault(block.cells[r][c], r, right);
      if (rule != ArtRule::None) return {rule, right, int8_t(r), int8_t(c)};
    }
  }
  return {TagFault(block.cells[ArtTagRow]), right, int8_t(ArtTagRow), -1};
}

constexpr int SignatureWords(const ArtBlock& left, const ArtBlock& right) {
  int words = 0;
  bool in_word = false;
  for (int c = 0; c < 2 * ArtColumns; ++c) {
    const TextCell cell =
        c < ArtColumns ? left.cells[ArtSignatureRow][c] : right.cells[ArtSignatureRow][c - ArtColumns];
    if (IsText(cell.character) && !in_word) ++words;
    in_word = IsText(cell.character);
  }
  return words;
}

}  // namespace art_rules

// The first rule the two blocks break, rule None when they keep them all.
constexpr ArtFault CheckArt(const ArtBlock& left, const ArtBlock& right) {
  ArtFault fault = art_rules::BlockFault(left, false);
  if (fault.rule == ArtRule::None) fault = art_rules::BlockFault(right, true);
  if (fault.rule == ArtRule::None && art_rules::SignatureWords(left, right) != 1)
    fault = {ArtRule::SignatureWords, false, int8_t(ArtSignatureRow), -1};
  return fault;
}
