// How a Unicode character shows in one text cell: how many cells it takes
// on a terminal and which CP437 glyph stands for it.
#pragma once
#include <stdint.h>

// Takes two cells on a terminal (East Asian wide and emoji).
bool IsWide(char32_t c);
// Takes none: combining marks, joiners, variation selectors.
bool IsZeroWidth(char32_t c);
// The CP437 glyph for a character: its own where CP437 has it, else the
// nearest look-alike, else '?'.
uint8_t CellGlyph(char32_t c);
